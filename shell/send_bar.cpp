#include "shell/send_bar.h"

#include <algorithm>

#include "shell/status_bar.h"

namespace velmora {

namespace {

// The bar counts in thousandths, so a picture of any size fits an int.
constexpr int kSteps = 1000;

}  // namespace

SendBar::SendBar(StatusBar& bar, int paneIndex)
    : QProgressBar(&bar), bar_(bar), paneIndex_(paneIndex) {
  setObjectName("sendBar");
  setRange(0, kSteps);
  setTextVisible(false);
  setFocusPolicy(Qt::NoFocus);
  // Hover tips belong to the pane under it.
  setAttribute(Qt::WA_TransparentForMouseEvents);
  hide();
}

void SendBar::ShowProgress(const UploadProgress& progress) {
  if (progress.total <= kSendBarFrom) {
    Clear();
    return;
  }
  const std::int64_t sent = std::clamp<std::int64_t>(progress.sent, 0, progress.total);
  setValue(static_cast<int>(sent * kSteps / progress.total));
  PlaceInPane();
  show();
  raise();
}

void SendBar::Clear() {
  hide();
  reset();
}

void SendBar::PlaceInPane() {
  // Inside the pane's one-pixel border, under its text.
  const QRect pane = bar_.PaneRect(paneIndex_);
  if (pane.isEmpty()) return;
  setGeometry(pane.left() + 2, pane.bottom() - 1 - kSendBarHeight, pane.width() - 4,
              kSendBarHeight);
}

}  // namespace velmora
