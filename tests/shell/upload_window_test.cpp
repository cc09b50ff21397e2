// Drops onto the window with the real host behind it: what the workers list,
// in which order, and what the status pane and the message box show.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <atomic>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>

#include "http/http_request.h"
#include "shell/main_window.h"
#include "shell/report_list.h"
#include "shell/status_bar.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/host_process.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

// The bytes each upload was given, in the order the workers posted them.
class PostedBytes {
 public:
  PictureUploader Uploader() {
    return [this](ByteView bytes, const SendProgress&, const StillWanted&) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        posted_.emplace_back(bytes.begin(), bytes.end());
      }
      return UploadWithOutcome(bytes, EndpointFromEnvironment());
    };
  }
  std::vector<ByteSet> Posted() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_;
  }

 private:
  std::mutex mutex_;
  std::vector<ByteSet> posted_;
};

class UploadWindow : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = new velmora::testing::HostProcess();
    setenv("VELMORA_UPLOAD_HOST", host_->uploadHost().c_str(), 1);
    setenv("VELMORA_PICTURE_HOST", host_->pictureHost().c_str(), 1);
    setenv("VELMORA_CA_FILE", host_->caFile().c_str(), 1);
  }
  static void TearDownTestSuite() {
    delete host_;
    host_ = nullptr;
  }

  void SetUp() override { window.show(); }
  void TearDown() override {
    // No worker may outlive its window's test.
    EXPECT_TRUE(RunEventsUntil([&] {
      if (QMessageBox* box = OpenMessageBox()) box->button(QMessageBox::Ok)->click();
      return window.Worker().Idle();
    }));
  }

  std::filesystem::path Picture(const std::string& name, int seed) {
    const std::filesystem::path path = files.path() / name;
    WriteFile(path, DistinctPng(seed));
    return path;
  }
  static Text Dropped(const std::vector<std::filesystem::path>& paths) {
    if (paths.size() == 1) return PathText(paths.front());
    Text text;
    for (const auto& path : paths) text += PathText(path) + "\r\n";
    return text;
  }
  bool WaitForWorkers() {
    return RunEventsUntil([&] { return window.Worker().Idle(); });
  }
  Text Status() const { return window.Bar().Pane(1).text; }
  std::vector<Text> FileNames() const { return Column(window.FileList(), 0); }
  std::vector<Text> FilePaths() const { return Column(window.FileList(), 1); }
  std::vector<Text> Links() const { return Column(window.LinkList(), 0); }
  static std::vector<Text> Column(const ReportList& list, int column) {
    std::vector<Text> texts;
    for (int row = 0; row < list.rowCount(); ++row) texts.push_back(list.RowText(row, column));
    return texts;
  }
  static ByteSet Fetch(const Text& link) {
    HttpExchange exchange;
    return HttpRequest(link, 0, exchange);
  }
  static ByteSet Bytes(const QByteArray& bytes) { return ByteSet(bytes.begin(), bytes.end()); }

  // Every listed file sits next to its own link: file row k was listed in
  // the same step as link row n-1-k, and that link serves the file's bytes.
  void ExpectEachFileWithItsOwnLink() {
    const std::vector<Text> names = FileNames(), paths = FilePaths(), links = Links();
    ASSERT_EQ(names.size(), links.size());
    const Text prefix = LinkPrefix(EndpointFromEnvironment());
    for (size_t k = 0; k < names.size(); ++k) {
      SCOPED_TRACE(paths[k].str());
      EXPECT_EQ(names[k], Text(std::filesystem::path(paths[k].str()).filename().string()));
      const Text& link = links[links.size() - 1 - k];
      EXPECT_EQ(link.str().rfind(prefix.str(), 0), 0u) << link.str();
      EXPECT_GT(link.size(), prefix.size());
      std::ifstream in(paths[k].str(), std::ios::binary);
      const ByteSet onDisk((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      EXPECT_EQ(Fetch(link), onDisk);
    }
  }

  static velmora::testing::HostProcess* host_;
  velmora::testing::DroppedFilesScope dropped;
  velmora::testing::TempDir files;
  PostedBytes record;
  MainWindow window{record.Uploader()};
};

velmora::testing::HostProcess* UploadWindow::host_ = nullptr;

TEST_F(UploadWindow, OnePictureIsListedWithItsLink) {
  const auto picture = Picture("one.png", 1);
  window.OnFilesDropped(Dropped({picture}));
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(FileNames(), (std::vector<Text>{"one.png"}));
  EXPECT_EQ(FilePaths(), (std::vector<Text>{PathText(picture)}));
  ASSERT_EQ(Links().size(), 1u);
  ExpectEachFileWithItsOwnLink();
  EXPECT_EQ(Status(), Text("状态：上传完成"));
  EXPECT_EQ(window.Bar().PaneCount(), 2);
  EXPECT_EQ(window.Bar().RightEdges(), (std::vector<int>{600, 730}));
  EXPECT_EQ(OpenMessageBox(), nullptr);
}

TEST_F(UploadWindow, TwoPicturesNewestLinkOnTopOldestFileOnTop) {
  const auto first = Picture("first.gif", 2);  // the host knows pictures by content
  const auto second = Picture("second.png", 3);
  window.OnFilesDropped(Dropped({first, second}));
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(FileNames(), (std::vector<Text>{"first.gif", "second.png"}));
  ASSERT_EQ(Links().size(), 2u);
  EXPECT_EQ(Fetch(Links()[0]), Bytes(DistinctPng(3)));
  EXPECT_EQ(Fetch(Links()[1]), Bytes(DistinctPng(2)));
  EXPECT_EQ(Status(), Text("状态：上传完成"));
}

TEST_F(UploadWindow, SecondFileNoPictureStopsTheBatchAtTheMessage) {
  const auto first = Picture("a.png", 4);
  const auto second = Picture("b.txt", 5);
  const auto third = Picture("c.png", 6);
  window.OnFilesDropped(Dropped({first, second, third}));
  ASSERT_TRUE(RunEventsUntil([] { return OpenMessageBox() != nullptr; }));
  QMessageBox& box = *OpenMessageBox();
  EXPECT_EQ(box.text(), QString::fromUtf8("您拖入的不是图片！"));
  EXPECT_EQ(box.windowTitle(), QString::fromUtf8("信息："));
  EXPECT_EQ(box.icon(), QMessageBox::Information);
  EXPECT_EQ(box.buttons().size(), 1);
  ASSERT_NE(box.button(QMessageBox::Ok), nullptr);
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
  EXPECT_EQ(box.parentWidget(), nullptr);
  EXPECT_EQ(box.windowModality(), Qt::NonModal);
  EXPECT_FALSE(window.Worker().Idle());  // waiting for the box
  box.button(QMessageBox::Ok)->click();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(FileNames(), (std::vector<Text>{"a.png"}));
  EXPECT_EQ(record.Posted(), (std::vector<ByteSet>{Bytes(DistinctPng(4))}));  // c.png never read
  EXPECT_EQ(Status(), Text("状态：上传中止"));
  ExpectEachFileWithItsOwnLink();
}

TEST_F(UploadWindow, FirstPathNoPictureSaysTheBatchStopped) {
  window.OnFilesDropped(Dropped({Picture("notes.txt", 7), Picture("d.png", 8)}));
  ASSERT_TRUE(RunEventsUntil([] { return OpenMessageBox() != nullptr; }));
  EXPECT_EQ(Status(), Text("状态：上传中止"));  // already while the box is open
  OpenMessageBox()->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Status(), Text("状态：上传中止"));
  EXPECT_TRUE(FileNames().empty());
  EXPECT_TRUE(Links().empty());
  EXPECT_TRUE(record.Posted().empty());
}

TEST_F(UploadWindow, EmptyDropIsDoneAtOnce) {
  window.OnFilesDropped("");
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Status(), Text("状态：上传完成"));
  EXPECT_TRUE(FileNames().empty());
  EXPECT_TRUE(Links().empty());
}

TEST_F(UploadWindow, ExtensionsAreComparedInAnyLetterCase) {
  struct Case {
    const char* name;
    bool picture;
  };
  int seed = 20;
  for (const Case& c :
       {Case{"IMG_0001.JPG", true}, Case{"photo.jpeg", true}, Case{"modern.webp", true},
        Case{"plain.bmp", true}, Case{"photo.jpg", true}, Case{"scan.tiff", false}}) {
    SCOPED_TRACE(c.name);
    const size_t before = FileNames().size();
    window.OnFilesDropped(Dropped({Picture(c.name, seed++)}));
    ASSERT_TRUE(RunEventsUntil([&] { return window.Worker().Idle() || OpenMessageBox(); }));
    if (QMessageBox* box = OpenMessageBox()) {
      EXPECT_FALSE(c.picture);
      box->button(QMessageBox::Ok)->click();
    } else {
      EXPECT_TRUE(c.picture);
    }
    ASSERT_TRUE(WaitForWorkers());
    EXPECT_EQ(FileNames().size(), before + (c.picture ? 1 : 0));
  }
}

TEST_F(UploadWindow, DropDuringARunningBatchListsEveryPictureOnce) {
  std::vector<std::filesystem::path> batchA, batchB;
  for (int k = 0; k < 4; ++k) batchA.push_back(Picture("a" + std::to_string(k) + ".png", 40 + k));
  for (int k = 0; k < 2; ++k) batchB.push_back(Picture("b" + std::to_string(k) + ".png", 50 + k));
  window.OnFilesDropped(Dropped(batchA));
  // The second drop comes while the first worker is still at work.
  ASSERT_TRUE(RunEventsUntil([&] { return Status() == Text("状态：正在上传..."); }));
  window.OnFilesDropped(Dropped(batchB));
  ASSERT_TRUE(WaitForWorkers());

  const std::vector<Text> paths = FilePaths();
  const std::multiset<Text> listed(paths.begin(), paths.end());
  std::multiset<Text> expected;
  for (const auto& path : batchA) expected.insert(PathText(path));
  for (const auto& path : batchB) expected.insert(PathText(path));
  EXPECT_EQ(listed, expected);
  EXPECT_EQ(record.Posted().size(), 6u);
  ExpectEachFileWithItsOwnLink();
}

TEST_F(UploadWindow, DropWhileTheMessageIsOpenWaitsForItsTurn) {
  const auto before = Picture("before.png", 60);
  const auto refused = Picture("refused.doc", 61);
  const auto skipped = Picture("skipped.png", 62);
  const auto later = Picture("later.png", 63);
  window.OnFilesDropped(Dropped({before, refused, skipped}));
  ASSERT_TRUE(RunEventsUntil([] { return OpenMessageBox() != nullptr; }));

  // The window stays usable: a new drop is taken at once, and goes up on
  // the window's one worker once the box has let the refused batch end.
  window.OnFilesDropped(Dropped({later}));
  EXPECT_FALSE(window.Worker().Idle());
  QApplication::processEvents();
  EXPECT_NE(OpenMessageBox(), nullptr);
  EXPECT_EQ(FileNames(), std::vector<Text>{"before.png"});
  EXPECT_EQ(Status(), Text("状态：上传中止"));

  OpenMessageBox()->button(QMessageBox::Ok)->click();
  ASSERT_TRUE(WaitForWorkers());
  EXPECT_EQ(Status(), Text("状态：上传完成"));
  EXPECT_EQ(FileNames(), (std::vector<Text>{"before.png", "later.png"}));
  EXPECT_EQ(record.Posted().size(), 2u);
  ExpectEachFileWithItsOwnLink();
}

}  // namespace
}  // namespace velmora::testing
