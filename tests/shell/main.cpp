// The shell tests need one QApplication for the whole program; they run on
// the offscreen platform unless the caller picked another.
#include <gtest/gtest.h>

#include <QApplication>
#include <QThreadPool>

#include "shell/link_click.h"

int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen"
                                                                   : qgetenv("QT_QPA_PLATFORM"));
  QApplication app(argc, argv);
  testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  // A preview fetch still under way would race the process's tear-down of
  // the libraries it uses; the boxes are gone, so it ends at its next look.
  velmora::PreviewFetchPool().waitForDone();
  return result;
}
