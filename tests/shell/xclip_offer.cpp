#include "tests/shell/xclip_offer.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMimeData>
#include <QWidget>

#include "tests/shell/window_test_support.h"

namespace velmora::testing {

bool XclipOffer::Offer(const char* type, const QByteArray& bytes,
                       const std::filesystem::path& folder) {
  const std::filesystem::path file = folder / "offered";
  WriteFile(file, bytes);
  xclip_ = std::make_unique<QProcess>();
  // -quiet keeps xclip in the foreground, so the test can end it.
  xclip_->start("xclip", {"-quiet", "-selection", "clipboard", "-t", type, "-i",
                          QString::fromStdString(file.string())});
  if (!xclip_->waitForStarted()) return false;
  return RunEventsUntil([&] {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr && data->hasFormat(type);
  });
}

void XclipOffer::Withdraw() {
  if (xclip_ == nullptr) return;
  xclip_->kill();
  xclip_->waitForFinished();
  xclip_.reset();
  // xclip took the clipboard at the server's current time, later than any
  // event this process has seen, and X ignores a claim stamped earlier than
  // the last one. A property change on a window of ours brings a fresh time
  // stamp, so later tests can copy again.
  QWidget stamp;
  stamp.show();
  stamp.setWindowTitle("time stamp");
  QGuiApplication::sync();
  QCoreApplication::processEvents();
}

}  // namespace velmora::testing
