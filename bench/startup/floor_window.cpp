// The floor: the least a Qt 6 Widgets program does to show a window of the
// same size. Reports like velmora does under VELMORA_EXIT_WHEN_SHOWN: one
// line "shown rss_kb=N" after the first expose, then it quits. Built a
// second time with FLOOR_WITH_CURL, it also loads and initialises libcurl
// as velmora's start-up must, which shows how much of the gap is curl's.
#include <cstdio>
#include <fstream>
#include <string>

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#ifdef FLOOR_WITH_CURL
#include <curl/curl.h>
#endif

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
 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* window = qobject_cast<QWindow*>(watched);
    if (event->type() == QEvent::Expose && window && window->isExposed() && !reported_) {
      reported_ = true;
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

int main(int argc, char** argv) {
#ifdef FLOOR_WITH_CURL
  curl_global_init(CURL_GLOBAL_DEFAULT);
#endif
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("floor");
  window.setFixedSize(732, 395);
  window.winId();
  ShownProbe probe;
  window.windowHandle()->installEventFilter(&probe);
  window.show();
  return app.exec();
}
