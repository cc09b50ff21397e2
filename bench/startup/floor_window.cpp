// The floor: the least a Qt 6 Widgets program does to show a window of the
// same size. Reports like velmora does under VELMORA_EXIT_WHEN_SHOWN: one
// line "shown rss_kb=N" after the first expose, then it quits. Built a
// second time with FLOOR_WITH_CURL, it also loads and initialises libcurl
// before the window: what it would cost velmora to do so at start-up rather
// than at its first transfer.
// It reports through velmora's own probe, so that both are measured alike.
#include <QApplication>
#include <QWidget>

#include "shell/shown_probe.h"

#ifdef FLOOR_WITH_CURL
#include <curl/curl.h>
#endif

int main(int argc, char** argv) {
#ifdef FLOOR_WITH_CURL
  curl_global_init(CURL_GLOBAL_DEFAULT);
#endif
  QApplication app(argc, argv);
  QWidget window;
  window.setWindowTitle("floor");
  window.setFixedSize(732, 395);
  velmora::QuitWhenShown(window);
  window.show();
  return app.exec();
}
