#include "shell/not_picture_box.h"

#include <QAbstractButton>
#include <QMessageBox>
#include <QWidget>
#include <QWindow>

#include "shell/translated.h"
#include "shell/window_design.h"

namespace velmora {

void OpenNotPictureBox(QWidget& window, std::function<void()> dismissed) {
  auto* box = new QMessageBox(QMessageBox::Information, Tr(design::kNotPictureTitle),
                              Tr(design::kNotPictureMessage), QMessageBox::Ok, nullptr);
  box->button(QMessageBox::Ok)->setText(Tr(design::kNotPictureButton));
  // QMessageBox makes itself application-modal; this one must not block
  // the window, which keeps taking clicks and drops while it is open.
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box, &QMessageBox::finished, box,
                   [dismissed = std::move(dismissed)] { dismissed(); });
  // A transient of the main window, not its child: the box keeps no owner
  // widget (closing the window still ends the program at once), but window
  // managers keep a transient above the window it belongs to.
  box->winId();
  window.winId();
  if (box->windowHandle() && window.windowHandle()) {
    box->windowHandle()->setTransientParent(window.windowHandle());
  }
  box->show();
}

}  // namespace velmora
