#include "shell/shown_probe.h"

#include <cstdio>
#include <fstream>
#include <string>

#include <QCoreApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

namespace velmora {

namespace {

long ResidentKilobytes() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

class ShownProbe final : public QObject {
 public:
  using QObject::QObject;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (event->type() == QEvent::Expose && window && window->isExposed() && !reported_) {
      reported_ = true;
      // Let the first paint and whatever the expose queued finish, so the
      // figure is that of the idle window.
      QTimer::singleShot(0, this, [] {
        std::printf("shown rss_kb=%ld\n", ResidentKilobytes());
        std::fflush(stdout);
        QCoreApplication::quit();
      });
    }
    return QObject::eventFilter(watched, event);
  }

 private:
  bool reported_ = false;
};

}  // namespace

void QuitWhenShown(QWidget& window) {
  window.winId();
  window.windowHandle()->installEventFilter(new ShownProbe(&window));
}

}  // namespace velmora
