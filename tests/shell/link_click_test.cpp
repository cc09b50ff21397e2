#include "shell/link_click.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QProcess>
#include <QTableWidget>
#include <QThreadPool>
#include <cstdlib>
#include <memory>

#include "shell/preview_box.h"
#include "tests/fixtures/picture_fixtures.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/host_process.h"
#include "tests/support/scripted_server.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

QImage Solid(QRgb colour) {
  QImage image(48, 32, QImage::Format_RGB32);
  image.fill(colour);
  return image;
}

const QRgb kRed = qRgb(255, 0, 0), kBlue = qRgb(0, 0, 255);

// A link list and a preview box like the window's, with links to pictures
// uploaded to a real velmora-host and fetched back over TLS.
class LinkClick : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    host_ = std::make_unique<HostProcess>();
    setenv("VELMORA_CA_FILE", host_->caFile().c_str(), 1);
    const UploadEndpoint endpoint{Text(host_->uploadHost()), Text(host_->pictureHost())};
    prefix_ = LinkPrefix(endpoint);
    auto upload = [&endpoint](ByteSet bytes) { return UploadImage(bytes, endpoint); };
    redLink_ = upload(Encode(Solid(kRed), "PNG"));
    blueLink_ = upload(Encode(Solid(kBlue), "JPEG", 95));
    webpLink_ = upload(WebpStart());
  }
  static void TearDownTestSuite() {
    unsetenv("VELMORA_CA_FILE");
    host_.reset();
  }

  LinkClick() {
    list_.setColumnCount(1);
    list_.setSelectionBehavior(QAbstractItemView::SelectRows);
    list_.setSelectionMode(QAbstractItemView::SingleSelection);
    for (const Text& link : {redLink_, blueLink_, webpLink_, prefix_, prefix_ + "missing.png"}) {
      const int row = list_.rowCount();
      list_.insertRow(row);
      list_.setItem(row, 0, new QTableWidgetItem(QString::fromUtf8(link.c_str())));
    }
    box_.resize(160, 128);
    QObject::connect(&box_, &PreviewBox::pictureApplied, [this] { ++applied_; });
  }
  ~LinkClick() override { Settle(); }

  void SetUp() override {
    for (const Text& link : {redLink_, blueLink_, webpLink_})
      ASSERT_NE(link, prefix_) << "upload failed:\n" << host_->log();
  }

  // The view has selected `row` (or nothing, for -1) and reports the click.
  void Click(int row) {
    if (row < 0) {
      list_.clearSelection();
      list_.setCurrentIndex(QModelIndex());
    } else {
      list_.selectRow(row);
    }
    OnLinkListClicked(list_, box_);
  }
  bool WaitForPicture(int count = 1) {
    return RunEventsUntil([&] { return applied_ >= count; });
  }
  // Every fetch has ended and its result reached the box (or was dropped).
  void Settle() {
    PreviewFetchPool().waitForDone();
    QCoreApplication::processEvents();
  }
  QRgb Centre() const { return box_.CurrentFrame().pixel(80, 64); }
  static QString ClipboardText() { return QGuiApplication::clipboard()->text(); }

  static inline std::unique_ptr<HostProcess> host_;
  static inline Text prefix_, redLink_, blueLink_, webpLink_;
  QTableWidget list_;
  PreviewBox box_;
  int applied_ = 0;
};

TEST_F(LinkClick, CopiesTheLinkAndShowsItsPicture) {
  Click(0);
  EXPECT_EQ(ClipboardText(), QString::fromUtf8(redLink_.c_str()));
  ASSERT_TRUE(WaitForPicture());
  EXPECT_TRUE(box_.HasPicture());
  EXPECT_EQ(Centre(), kRed);

  // Clicking the same row again copies and fetches again.
  QGuiApplication::clipboard()->setText("something else");
  Click(0);
  EXPECT_EQ(ClipboardText(), QString::fromUtf8(redLink_.c_str()));
  ASSERT_TRUE(WaitForPicture(2));
  EXPECT_EQ(Centre(), kRed);
}

TEST_F(LinkClick, WithoutASelectedRowNothingHappens) {
  box_.SetPicture(Encode(Solid(kBlue), "PNG"));
  QGuiApplication::clipboard()->setText("kept");
  const int appliedBefore = applied_;
  Click(-1);
  Settle();
  EXPECT_EQ(ClipboardText(), "kept");
  EXPECT_EQ(applied_, appliedBefore);
  EXPECT_EQ(Centre(), kBlue);
}

// A WebP picture, an error page and the bare link prefix of a failed upload
// all empty the box, while the link itself is still copied.
TEST_F(LinkClick, LinksWithoutAShowablePictureEmptyTheBox) {
  for (int row : {2, 3, 4}) {
    box_.SetPicture(Encode(Solid(kBlue), "PNG"));
    const int appliedBefore = applied_;
    Click(row);
    EXPECT_EQ(ClipboardText(), list_.item(row, 0)->text()) << row;
    ASSERT_TRUE(WaitForPicture(appliedBefore + 1)) << row;
    EXPECT_FALSE(box_.HasPicture()) << row;
  }
}

// When the user clicks again before a fetch ends, only the last click's
// picture is ever shown.
TEST_F(LinkClick, OnlyTheLastOfQuickClicksIsShown) {
  Click(0);
  Click(1);
  EXPECT_EQ(ClipboardText(), QString::fromUtf8(blueLink_.c_str()));
  ASSERT_TRUE(WaitForPicture());
  Settle();
  EXPECT_EQ(applied_, 1);
  const QRgb centre = Centre();
  EXPECT_LE(std::abs(qRed(centre) - qRed(kBlue)) + std::abs(qBlue(centre) - qBlue(kBlue)), 16);
}

std::string PictureReply(const ByteSet& picture) {
  return "HTTP/1.0 200 OK\r\nContent-Type: image/png\r\nContent-Length: " +
         std::to_string(picture.size()) + "\r\n\r\n" + std::string(picture.begin(), picture.end());
}

// The click returns while the picture is still on its way: the window keeps
// handling input, the link is already on the clipboard, and the picture
// appears once the server answers.
TEST_F(LinkClick, ReturnsBeforeTheFetchEnds) {
  ScriptedServer server({PictureReply(Encode(Solid(kRed), "PNG"))});
  server.hold();
  const QString link = QString("http://127.0.0.1:%1/large/held.png").arg(server.port());
  list_.item(0, 0)->setText(link);
  box_.SetPicture(Encode(Solid(kBlue), "PNG"));
  const int appliedBefore = applied_;

  Click(0);
  EXPECT_EQ(ClipboardText(), link);
  ASSERT_TRUE(RunEventsUntil([&] { return !server.requests().empty(); }));
  EXPECT_EQ(applied_, appliedBefore);
  EXPECT_EQ(Centre(), kBlue);

  server.release();
  ASSERT_TRUE(WaitForPicture(appliedBefore + 1));
  EXPECT_EQ(Centre(), kRed);
}

// A box that is gone by the time its picture arrives is simply not shown
// anything; nothing else notices: not the window's box, and not a new box
// that may now live where the old one did.
TEST_F(LinkClick, APictureForAClosedBoxIsDropped) {
  ScriptedServer server({PictureReply(Encode(Solid(kRed), "PNG"))});
  server.hold();
  list_.item(0, 0)->setText(QString("http://127.0.0.1:%1/large/late.png").arg(server.port()));
  auto box = std::make_unique<PreviewBox>();
  list_.selectRow(0);
  OnLinkListClicked(list_, *box);
  ASSERT_TRUE(RunEventsUntil([&] { return !server.requests().empty(); }));
  box.reset();
  auto successor = std::make_unique<PreviewBox>();
  int successorApplied = 0;
  QObject::connect(successor.get(), &PreviewBox::pictureApplied, [&] { ++successorApplied; });
  const int appliedBefore = applied_;
  server.release();
  Settle();
  EXPECT_EQ(successorApplied, 0);
  EXPECT_FALSE(successor->HasPicture());
  EXPECT_EQ(applied_, appliedBefore);
}

// The copy goes through the real X clipboard to another program. Runs only
// on an X display: the shell_tests_x_clipboard entry starts one, and the
// offscreen run leaves this test out.
TEST_F(LinkClick, XClipboardHandsTheLinkToOtherPrograms) {
  ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "needs an X display";
  Click(1);
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-o"});
  // xclip asks this process for the text, so the event loop must keep
  // running while it waits.
  ASSERT_TRUE(RunEventsUntil([&] { return xclip.state() == QProcess::NotRunning; }));
  EXPECT_EQ(xclip.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()), QString::fromUtf8(blueLink_.c_str()));
}

}  // namespace
}  // namespace velmora::testing
