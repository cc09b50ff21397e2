// Dropped paths reach the upload as the very bytes of the file names, and
// each path reaches the worker whole: a name that is no UTF-8, and a name
// holding CR LF, are uploaded like any other.
#include <gtest/gtest.h>

#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "shell/drop_rules.h"
#include "shell/main_window.h"
#include "shell/report_list.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

TEST(DroppedNames, TheBytesOfTheNameNotItsDisplay) {
  QMimeData data;
  data.setData("text/uri-list",
               "file:///tmp/pic%FF.png\r\nfile:///tmp/two%0D%0Alines.png\r\n"
               "file:///tmp/%E5%9B%BE%20100%25.png\r\n");
  const QList<QUrl> files = DroppedLocalFiles(data);
  ASSERT_EQ(files.size(), 3);
  EXPECT_EQ(DroppedPaths(files),
            (TextList{"/tmp/pic\xff.png", "/tmp/two\r\nlines.png", "/tmp/\xe5\x9b\xbe 100%.png"}));
  EXPECT_EQ(DroppedText({files[0]}), Text("/tmp/pic\xff.png"));
}

class DroppedNamesWindow : public ::testing::Test {
 protected:
  DroppedNamesWindow()
      : window([this](ByteView bytes, const SendProgress&, const StillWanted&) {
          std::lock_guard lock(mutex_);
          posted_.emplace_back(bytes.begin(), bytes.end());
          return UploadOutcome{"https://pictures.example/large/x.png"};
        }) {}

  DroppedFilesScope dropped;
  TempDir files;
  std::mutex mutex_;
  std::vector<std::string> posted_;
  MainWindow window;
};

TEST_F(DroppedNamesWindow, OddNamesAreUploadedAndKeptWhole) {
  const std::string odd = "pic\xff.png", twoLines = "two\r\nlines.png";
  for (const std::string& name : {odd, twoLines}) {
    std::ofstream(files.path() / name, std::ios::binary) << "bytes of " << name;
  }
  const Text oddPath((files.path() / odd).string()),
      twoLinesPath((files.path() / twoLines).string());
  window.OnPathsDropped({oddPath, twoLinesPath});
  ASSERT_TRUE(RunEventsUntil([&] { return window.Worker().Idle(); }));

  EXPECT_EQ(posted_, (std::vector<std::string>{"bytes of " + odd, "bytes of " + twoLines}));
  ASSERT_EQ(window.FileList().rowCount(), 2);
  // The records keep the bytes whole, for whatever is done with the files
  // later.
  ASSERT_EQ(window.Records().size(), 2u);
  const auto raw = [&](int row, int column) {
    const UploadRecord& record = window.Records().all().at(static_cast<std::size_t>(row));
    return (column == 0 ? record.name : record.path).str();
  };
  EXPECT_EQ(raw(0, 0), odd);
  EXPECT_EQ(raw(0, 1), oddPath.str());
  EXPECT_EQ(raw(1, 0), twoLines);
  EXPECT_EQ(raw(1, 1), twoLinesPath.str());
  // Shown as well as the toolkit can: the odd byte as a replacement mark.
  EXPECT_EQ(window.FileList().item(0, 0)->text(), QString::fromUtf8("pic\xef\xbf\xbd.png"));
}

}  // namespace
}  // namespace velmora::testing
