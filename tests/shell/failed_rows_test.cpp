// The window never shows a failed upload as a link: each failed file gets
// its two rows at the usual places, the link row saying "上传失败：" and why,
// marked as failed for whatever is done with the rows later; a click on it
// copies and fetches nothing; the status pane counts the batch's failures.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QMessageBox>
#include <QThreadPool>
#include <QWindow>
#include <mutex>

#include "shell/failure_words.h"
#include "shell/link_click.h"
#include "shell/main_window.h"
#include "shell/preview_box.h"
#include "shell/report_list.h"
#include "shell/status_bar.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/loopback_port.h"
#include "tests/support/temp_dir.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

class FailedRows : public ::testing::Test {
 protected:
  explicit FailedRows(PictureUploader upload) : window(std::move(upload)) {}
  void SetUp() override { window.show(); }
  void TearDown() override {
    EXPECT_TRUE(RunEventsUntil([&] {
      if (QMessageBox* box = OpenMessageBox()) box->button(QMessageBox::Ok)->click();
      return window.Worker().Idle();
    }));
  }
  Text Picture(const std::string& name, int seed) {
    const auto path = files.path() / name;
    WriteFile(path, DistinctPng(seed));
    return PathText(path);
  }
  void Drop(const TextList& paths) {
    window.OnPathsDropped(paths);
    ASSERT_TRUE(RunEventsUntil([&] { return window.Worker().Idle(); }));
  }
  Text Status() const { return window.Bar().Pane(1).text; }
  // The whole wording of a status too wide for the designed pane.
  Text StatusTip() const { return window.Bar().Pane(1).tip; }
  Text Link(int row) const { return window.LinkList().RowText(row); }

  DroppedFilesScope dropped;
  TempDir files;
  MainWindow window;
};

// The upload host is down: every picture fails with the same cause.
class HostStopped : public FailedRows {
 protected:
  HostStopped()
      : FailedRows([endpoint = UploadEndpoint{Text("127.0.0.1:" + std::to_string(UnusedPort())),
                                              "pictures.example"}](
                       ByteView bytes, const SendProgress&, const StillWanted&) {
          return UploadWithOutcome(bytes, endpoint);
        }) {}
};

TEST_F(HostStopped, FailedRowsAndTheCountInTheStatus) {
  Drop({Picture("a.png", 1), Picture("b.png", 2)});
  EXPECT_EQ(window.FileList().rowCount(), 2);
  ASSERT_EQ(window.LinkList().rowCount(), 2);
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(Link(row), Text("上传失败：连接被拒绝"));
    EXPECT_TRUE(RowFailed(window, window.LinkList(), row));
    EXPECT_TRUE(RowFailed(window, window.FileList(), row));
  }
  EXPECT_EQ(window.FileList().RowText(0), Text("a.png"));
  EXPECT_EQ(Status(), Text("状态：完成，失败 2 个"));
  EXPECT_EQ(StatusTip(), Text("状态：上传完成，失败 2 个"));

  // The count is the batch's own: a next batch starts again from none.
  Drop({Picture("c.png", 3)});
  EXPECT_EQ(Status(), Text("状态：完成，失败 1 个"));
  EXPECT_EQ(StatusTip(), Text("状态：上传完成，失败 1 个"));
}

TEST_F(HostStopped, AClickOnAFailedRowCopiesAndFetchesNothing) {
  Drop({Picture("a.png", 1)});
  QGuiApplication::clipboard()->setText("kept");
  int applied = 0;
  QObject::connect(&window.Preview(), &PreviewBox::pictureApplied, [&] { ++applied; });
  const bool hadPicture = window.Preview().HasPicture();
  // Clicked as the user clicks it: the window's own handler decides.
  ReportList& links = window.LinkList();
  const QPoint onRow = links.visualRect(links.model()->index(0, 0)).center();
  SendMouse(*links.viewport(), QEvent::MouseButtonPress, Qt::LeftButton, onRow);
  SendMouse(*links.viewport(), QEvent::MouseButtonRelease, Qt::LeftButton, onRow);
  EXPECT_EQ(links.SelectedRow(), 0);
  PreviewFetchPool().waitForDone();
  QCoreApplication::processEvents();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), "kept");
  EXPECT_EQ(applied, 0);
  EXPECT_EQ(window.Preview().HasPicture(), hadPicture);
}

// Outcomes handed out in turn, whatever the bytes.
class Scripted : public FailedRows {
 protected:
  Scripted()
      : FailedRows([this](ByteView, const SendProgress&, const StillWanted&) { return Next(); }) {}
  UploadOutcome Next() {
    std::lock_guard lock(mutex_);
    return script_.at(next_++);
  }
  std::mutex mutex_;
  std::size_t next_ = 0;
  std::vector<UploadOutcome> script_ = {
      UploadOutcome{"https://pictures.example/large/good.png"},
      UploadOutcome{"https://pictures.example/large/", UploadFailure::HttpStatus, 413},
      UploadOutcome{"https://pictures.example/large/", UploadFailure::Redirected, 307},
      UploadOutcome{"https://pictures.example/large/", UploadFailure::NoIdentifier, 200},
      UploadOutcome{"", UploadFailure::FileTooLarge},
      UploadOutcome{"", UploadFailure::FileChanged},
  };
};

// Both lists stay paired: file row i (counted from the top) and link row i
// counted from the bottom are the same file.
TEST_F(Scripted, EachFailureIsWordedAndTheListsStayPaired) {
  Drop({Picture("good.png", 1), Picture("big.png", 2), Picture("moved.png", 3),
        Picture("odd.png", 4), Picture("huge.png", 5), Picture("cut.png", 6)});
  const std::vector<Text> expected = {"https://pictures.example/large/good.png",
                                      "上传失败：HTTP 413 文件超过服务器限制",
                                      "上传失败：HTTP 307 重定向（未跟随）",
                                      "上传失败：回复中没有可用的图片标识",
                                      "上传失败：文件太大",
                                      "上传失败：上传时文件被改动"};
  ASSERT_EQ(window.LinkList().rowCount(), 6);
  for (int k = 0; k < 6; ++k) {
    EXPECT_EQ(Link(5 - k), expected[static_cast<std::size_t>(k)]) << k;
    EXPECT_EQ(RowFailed(window, window.LinkList(), 5 - k), k != 0) << k;
    EXPECT_EQ(RowFailed(window, window.FileList(), k), k != 0) << k;
  }
  EXPECT_EQ(window.FileList().RowText(1), Text("big.png"));
  EXPECT_EQ(Status(), Text("状态：完成，失败 5 个"));
  EXPECT_EQ(StatusTip(), Text("状态：上传完成，失败 5 个"));
}

// A host that answers "." or ".." or an identifier too long to be one is
// told apart from one that answers none.
TEST(FailureWords, IdentifiersThatAreNoPictureNames) {
  EXPECT_EQ(FailedRowText(UploadOutcome{"https://pictures.example/large/",
                                        UploadFailure::IdentifierIsDots, 200}),
            Text("上传失败：图片标识是 . 或 ..，不是图片"));
  EXPECT_EQ(FailedRowText(UploadOutcome{"https://pictures.example/large/",
                                        UploadFailure::IdentifierTooLong, 200}),
            Text("上传失败：图片标识超过 1024 字节"));
}

// A batch without failures keeps the plain text.
TEST_F(Scripted, NoFailureNoCount) {
  Drop({Picture("good.png", 1)});
  EXPECT_EQ(Status(), Text("状态：上传完成"));
  EXPECT_FALSE(RowFailed(window, window.LinkList(), 0));
}

// The refusal box: Chinese button, no owner and no modality, but a
// transient of the main window, which window managers keep it above.
TEST_F(Scripted, TheRefusalBoxStaysAboveTheWindowAndStopsTheStatus) {
  window.OnPathsDropped({Picture("good.png", 1), Picture("notes.txt", 2)});
  ASSERT_TRUE(RunEventsUntil([] { return OpenMessageBox() != nullptr; }));
  QMessageBox& box = *OpenMessageBox();
  EXPECT_EQ(box.button(QMessageBox::Ok)->text(), QString::fromUtf8("确定"));
  EXPECT_EQ(box.parentWidget(), nullptr);
  EXPECT_EQ(box.windowModality(), Qt::NonModal);
  ASSERT_NE(box.windowHandle(), nullptr);
  EXPECT_EQ(box.windowHandle()->transientParent(), window.windowHandle());
  EXPECT_EQ(Status(), Text("状态：上传中止"));
  box.button(QMessageBox::Ok)->click();
}

}  // namespace
}  // namespace velmora::testing
