// The shared list of dropped paths.
#include "shell/dropped_files.h"

#include <gtest/gtest.h>

#include "shell/main_window.h"
#include "tests/shell/window_test_support.h"

namespace velmora::testing {
namespace {

TEST(DroppedFiles, EmptyAtStartThenEachDropReplacesTheWholeList) {
  DroppedFilesScope scope;
  EXPECT_TRUE(DroppedFiles().empty());
  MainWindow window;
  // Paths that are no pictures end each worker at its first file.
  window.OnFilesDropped("/nonexistent/one.txt\r\n/nonexistent/two.txt\r\n");
  EXPECT_EQ(DroppedFiles(), (TextList{"/nonexistent/one.txt", "/nonexistent/two.txt"}));
  window.OnFilesDropped("/nonexistent/three.txt");
  EXPECT_EQ(DroppedFiles(), (TextList{"/nonexistent/three.txt"}));
  window.OnFilesDropped("");
  EXPECT_TRUE(DroppedFiles().empty());
  // Let the workers finish: dismiss their messages as they come.
  ASSERT_TRUE(RunEventsUntil([&] {
    if (QMessageBox* box = OpenMessageBox()) box->button(QMessageBox::Ok)->click();
    return window.Worker().Idle();
  }));
}

TEST(DroppedFiles, ReleaseLeavesNothingBehind) {
  CreateDroppedFiles();
  ReplaceDroppedFiles({"a", "", "c"});
  EXPECT_EQ(DroppedFiles().size(), 3u);
  ReleaseDroppedFiles();
  EXPECT_TRUE(DroppedFiles().empty());
}

}  // namespace
}  // namespace velmora::testing
