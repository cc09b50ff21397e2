#include "shell/not_picture_box.h"

#include <QMessageBox>

#include "shell/window_design.h"

namespace velmora {

void OpenNotPictureBox(std::function<void()> dismissed) {
  auto* box = new QMessageBox(QMessageBox::Information, QString::fromUtf8(design::kNotPictureTitle),
                              QString::fromUtf8(design::kNotPictureMessage), QMessageBox::Ok, nullptr);
  // QMessageBox makes itself application-modal; this one must not block
  // the window, which keeps taking clicks and drops while it is open.
  box->setWindowModality(Qt::NonModal);
  box->setAttribute(Qt::WA_DeleteOnClose);
  QObject::connect(box, &QMessageBox::finished, box, [dismissed = std::move(dismissed)] { dismissed(); });
  box->show();
}

}  // namespace velmora
