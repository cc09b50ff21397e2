// Ctrl+V and Ctrl+O on the window with the real host behind it: a pasted
// picture is a batch of one listed as clipboard-YYYYMMDD-HHMMSS.png with no
// path, pasted file URLs and chosen files are handled as a drop of them.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QPointer>
#include <QRegularExpression>
#include <QUrl>
#include <memory>

#include "http/http_request.h"
#include "shell/dropped_files.h"
#include "shell/main_window.h"
#include "shell/report_list.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/host_process.h"
#include "tests/support/temp_dir.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

ByteSet Bytes(const QByteArray& bytes) { return ByteSet(bytes.begin(), bytes.end()); }

class WindowInput : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { host_ = std::make_unique<HostProcess>(); }
  static void TearDownTestSuite() { host_.reset(); }

  void SetUp() override {
    window_ = std::make_unique<MainWindow>(Services());
    window_->show();
    window_->FileList().setFocus();
  }
  void TearDown() override {
    EXPECT_TRUE(RunEventsUntil([&] { return window_->Worker().Idle(); }));
  }
  static WindowServices Services() {
    WindowServices services;
    const UploadEndpoint endpoint{Text(host_->uploadHost()), Text(host_->pictureHost())};
    services.upload = [endpoint](ByteView bytes, const SendProgress& progress, const StillWanted&) {
      return UploadWithOutcome(bytes, endpoint, nullptr, progress);
    };
    return services;
  }
  // A key as the user presses it, arriving at the list that has the focus.
  void Press(int key, Qt::KeyboardModifiers modifiers) {
    QKeyEvent press(QEvent::KeyPress, key, modifiers);
    QApplication::sendEvent(&window_->FileList(), &press);
  }
  Text Picture(const std::string& name, int seed) {
    const fs::path path = files_.path() / name;
    WriteFile(path, DistinctPng(seed));
    return PathText(path);
  }
  bool Settle() {
    return RunEventsUntil([&] { return window_->Worker().Idle(); });
  }
  ByteSet Fetch(const Text& link) {
    setenv("VELMORA_CA_FILE", host_->caFile().c_str(), 1);
    HttpExchange exchange;
    return HttpRequest(link, 0, exchange);
  }
  // Every file row with the bytes its own link serves.
  void ExpectFilesWithTheirLinks(const std::vector<ByteSet>& contents) {
    const ReportList& links = window_->LinkList();
    ASSERT_EQ(links.rowCount(), static_cast<int>(contents.size()));
    for (std::size_t k = 0; k < contents.size(); ++k) {
      EXPECT_FALSE(RowFailed(*window_, links, links.rowCount() - 1 - static_cast<int>(k)));
      EXPECT_EQ(Fetch(links.RowText(links.rowCount() - 1 - static_cast<int>(k))), contents[k]) << k;
    }
  }

  static inline std::unique_ptr<HostProcess> host_;
  DroppedFilesScope dropped_;
  TempDir files_;
  std::unique_ptr<MainWindow> window_;
};

TEST_F(WindowInput, CtrlVWithAPictureUploadsItAsABatchOfOne) {
  ReplaceDroppedFiles({"/earlier/drop.png"});
  auto* data = new QMimeData;
  data->setData("image/png", DistinctPng(11));
  QApplication::clipboard()->setMimeData(data);
  Press(Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(Settle());

  ASSERT_EQ(window_->FileList().rowCount(), 1);
  EXPECT_TRUE(QRegularExpression("^clipboard-\\d{8}-\\d{6}\\.png$")
                  .match(QString::fromStdString(window_->FileList().RowText(0).str()))
                  .hasMatch())
      << window_->FileList().RowText(0).str();
  EXPECT_EQ(window_->FileList().RowText(0, 1), Text());
  ExpectFilesWithTheirLinks({Bytes(DistinctPng(11))});
  // A paste of a picture is no drop: the dropped list stays as it was.
  EXPECT_EQ(DroppedFiles(), TextList{"/earlier/drop.png"});
}

TEST_F(WindowInput, CtrlVWithFileUrlsIsADropOfThoseFiles) {
  const Text a = Picture("a.png", 12), b = Picture("海边 b.png", 13);
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(a.str())),
                 QUrl::fromLocalFile(QString::fromStdString(b.str()))});
  QApplication::clipboard()->setMimeData(data);
  Press(Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(DroppedFiles(), (TextList{a, b}));
  EXPECT_EQ(window_->FileList().RowText(1), Text("海边 b.png"));
  EXPECT_EQ(window_->FileList().RowText(1, 1), b);
  ExpectFilesWithTheirLinks({Bytes(DistinctPng(12)), Bytes(DistinctPng(13))});
}

TEST_F(WindowInput, CtrlVWithTextDoesNothing) {
  QApplication::clipboard()->setText("file:///tmp/a.png");
  Press(Qt::Key_V, Qt::ControlModifier);
  EXPECT_FALSE(window_->Worker().AnyAdded());
  EXPECT_EQ(window_->FileList().rowCount(), 0);
}

TEST_F(WindowInput, CtrlOHandsTheChosenFilesOnAsADrop) {
  const Text a = Picture("one.png", 14), b = Picture("two.jpg", 15);
  Press(Qt::Key_O, Qt::ControlModifier);
  QPointer<QFileDialog> dialog = window_->findChild<QFileDialog*>();
  ASSERT_FALSE(dialog.isNull());
  EXPECT_TRUE(dialog->isVisible());
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setDirectory(QString::fromStdString(files_.path().string()));
  auto* nameField = dialog->findChild<QLineEdit*>("fileNameEdit");
  ASSERT_NE(nameField, nullptr);
  nameField->setText("\"one.png\" \"two.jpg\"");
  QMetaObject::invokeMethod(dialog.data(), "accept", Qt::DirectConnection);
  ASSERT_TRUE(Settle());
  EXPECT_EQ(DroppedFiles(), (TextList{a, b}));
  ExpectFilesWithTheirLinks({Bytes(DistinctPng(14)), Bytes(DistinctPng(15))});
}

TEST_F(WindowInput, CancellingTheChooserUploadsNothing) {
  QPointer<QFileDialog> dialog = window_->OnOpenRequested();
  ASSERT_FALSE(dialog.isNull());
  dialog->reject();
  EXPECT_FALSE(window_->Worker().AnyAdded());
  EXPECT_TRUE(RunEventsUntil([&] { return dialog.isNull(); }));
}

}  // namespace
}  // namespace velmora::testing
