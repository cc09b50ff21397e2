// Capture to link: "截图上传" in the list menu and Ctrl+Shift+A. The window
// steps out of the picture, the screenshot is taken (screen_capture.h), and
// the picture goes up on the worker like a pasted one, behind any batch
// already waiting; its link is copied once it is there.
#include <QAction>
#include <QClipboard>
#include <QGuiApplication>
#include <QKeySequence>
#include <QMenu>
#include <ctime>

#include "shell/batch_run.h"
#include "shell/capture_words.h"
#include "shell/main_window.h"
#include "shell/qt_text.h"
#include "shell/translated.h"
#include "shell/window_design.h"
#include "upload/screenshot_name.h"

namespace velmora {

void MainWindow::BuildCaptureItem() {
  captureItem_ = listMenu_->addAction(Tr(design::kCaptureItemText));
  // Shown in the menu; the key itself is read by keyPressEvent, as the
  // window's other keys are.
  captureItem_->setShortcut(QKeySequence(QString::fromUtf8(design::kCaptureShortcut)));
  captureItem_->setShortcutContext(Qt::WidgetShortcut);
  // Queued: the menu closes first, so it is not in the picture.
  connect(
      captureItem_, &QAction::triggered, this, [this] { OnCaptureRequested(); },
      Qt::QueuedConnection);
}

void MainWindow::OnCaptureRequested(CaptureKind kind) {
  if (capture_) return;
  CaptureSettings settings = captureSettings_;
  settings.kind = kind;
  capture_ = new ScreenCapture(settings, this);
  connect(capture_, &ScreenCapture::finished, this, &MainWindow::OnCaptureFinished);
  hiddenForCapture_ = isVisible();
  if (hiddenForCapture_) hide();
  capture_->Start();
}

void MainWindow::OnCaptureFinished(const CaptureOutcome& outcome) {
  if (capture_) capture_->deleteLater();
  capture_ = nullptr;
  if (hiddenForCapture_) {
    hiddenForCapture_ = false;
    show();
    raise();
    activateWindow();
  }
  switch (outcome.status) {
    case CaptureOutcome::Status::Cancelled:
      ShowStatusText(Text(design::kCaptureCancelled), {Text(design::kCaptureCancelled)});
      return;
    case CaptureOutcome::Status::Failed:
      ShowStatusText(Text(design::kCaptureFailed), {Text(design::kCaptureFailed)});
      ShowProgressTip(FromQString(CaptureProblemForWindow(outcome)));
      return;
    case CaptureOutcome::Status::Taken:
      break;
  }
  ByteSet png(outcome.png.begin(), outcome.png.end());
  BatchRun::Options options;
  options.captured = true;
  // Kept in case the upload fails: the screen is gone by the time the
  // user tries again.
  options.pastedBytes = png;
  std::vector<UploadItem> items;
  items.push_back(UploadItem::Picture(ScreenshotName(std::time(nullptr)), std::move(png)));
  StartBatch(std::move(items), std::move(options));
}

void MainWindow::OnCaptureUploaded(const Text& link) {
  QGuiApplication::clipboard()->setText(ToQString(link));
  if (notifier_ && !isActiveWindow()) notifier_->NotifyCaptureUploaded(ToQString(link));
}

}  // namespace velmora
