#include "shell/clipboard_upload.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QSysInfo>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>

#include "shell/local_paths.h"
#include "shell/qt_text.h"
#include "tests/shell/window_test_support.h"
#include "tests/shell/xclip_offer.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

const QDateTime kPasteTime(QDate(2024, 5, 1), QTime(9, 8, 7));
constexpr const char* kPasteName = "clipboard-20240501-090807.png";

ByteSet Bytes(const QByteArray& bytes) { return ByteSet(bytes.begin(), bytes.end()); }

QImage DecodedPng(const ByteSet& bytes) {
  QImage image;
  image.loadFromData(
      QByteArray(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size())),
      "PNG");
  return image;
}

QImage Quarters() {
  QImage image(6, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) image.setPixel(x, y, qRgb(x * 40, y * 60, 200));
  return image;
}

// --- file URLs ------------------------------------------------------------------

// Hands its bytes over unchanged, as the clipboard of another program does.
// (QMimeData::setData would parse a text/uri-list as UTF-8 on the way in.)
class RawMimeData final : public QMimeData {
 public:
  RawMimeData(const QString& format, QByteArray bytes)
      : format_(format), bytes_(std::move(bytes)) {}
  QStringList formats() const override { return {format_}; }
  bool hasFormat(const QString& format) const override { return format == format_; }

 protected:
  QVariant retrieveData(const QString& format, QMetaType) const override {
    return format == format_ ? QVariant(bytes_) : QVariant();
  }

 private:
  QString format_;
  QByteArray bytes_;
};

struct UriListCase {
  const char* name;
  std::string uriList;  // the bytes of text/uri-list
  TextList paths;       // what Ctrl+V takes as files; empty for nothing
};
void PrintTo(const UriListCase& c, std::ostream* out) { *out << c.name; }

class UriListPaste : public ::testing::TestWithParam<UriListCase> {};

TEST_P(UriListPaste, TakesLocalFilesByteForByte) {
  const RawMimeData data("text/uri-list", QByteArray::fromStdString(GetParam().uriList));
  const Paste paste = PasteFrom(data, kPasteTime);
  if (GetParam().paths.empty()) {
    EXPECT_EQ(paste.kind, PasteKind::Nothing);
    EXPECT_TRUE(paste.items.empty());
    return;
  }
  EXPECT_EQ(paste.kind, PasteKind::Files);
  EXPECT_EQ(paste.Paths(), GetParam().paths);
  for (const UploadItem& item : paste.items) {
    EXPECT_FALSE(item.InMemory());
    EXPECT_TRUE(item.bytes.empty());
    EXPECT_EQ(item.name, Text(item.path.str().substr(item.path.str().rfind('/') + 1)));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, UriListPaste,
    ::testing::Values(
        UriListCase{"OneFile", "file:///home/u/a.png\r\n", {"/home/u/a.png"}},
        UriListCase{"SeveralInOrder",
                    "file:///b.jpg\r\nfile:///a/c.gif\r\nfile:///d.webp",
                    {"/b.jpg", "/a/c.gif", "/d.webp"}},
        UriListCase{"CommentsAndBareLineFeeds",
                    "# copied by a file manager\nfile:///x/one.png\n\n# more\nfile:///x/two.png\n",
                    {"/x/one.png", "/x/two.png"}},
        UriListCase{"PercentEncodedUtf8",
                    "file:///tmp/%E6%B5%B7%E8%BE%B9%20a.png\r\n",
                    {"/tmp/海边 a.png"}},
        UriListCase{"NameThatIsNoUtf8", "file:///tmp/%FF%FE%B0.png\r\n", {"/tmp/\xff\xfe\xb0.png"}},
        UriListCase{"GbkNameLeftUnencoded",
                    "file:///tmp/\xba\xa3\xb1\xdf.png\r\n",
                    {"/tmp/\xba\xa3\xb1\xdf.png"}},
        UriListCase{"LocalhostHost", "file://localhost/srv/p.bmp\r\n", {"/srv/p.bmp"}},
        UriListCase{"ThisMachinesName",
                    "file://" + QSysInfo::machineHostName().toStdString() + "/srv/q.bmp\r\n",
                    {"/srv/q.bmp"}},
        UriListCase{"AFolder", "file:///home/u/Pictures/\r\n", {"/home/u/Pictures/"}},
        UriListCase{"MixedWithAWebLink", "file:///a.png\r\nhttps://example.com/b.png\r\n", {}},
        UriListCase{"AnotherMachine", "file://fileserver/share/a.png\r\n", {}},
        UriListCase{"ZeroByte", "file:///tmp/a%00.png\r\n", {}},
        UriListCase{"RelativePath", "file:a.png\r\n", {}},
        UriListCase{"BrokenPercent", "file:///tmp/a%zz.png\r\n", {}},
        UriListCase{"OnlyComments", "# nothing here\r\n", {}}, UriListCase{"Empty", "", {}}),
    [](const auto& info) { return std::string(info.param.name); });

// --- picture data ---------------------------------------------------------------

// PNG bytes a screenshot tool put there go up exactly as they are.
TEST(PicturePaste, PngBytesAreKeptAsTheyAre) {
  const QByteArray png = DistinctPng(7);
  QMimeData data;
  data.setData("image/png", png);
  const Paste paste = PasteFrom(data, kPasteTime);
  ASSERT_EQ(paste.kind, PasteKind::Picture);
  ASSERT_EQ(paste.items.size(), 1u);
  EXPECT_EQ(paste.items[0].name, Text(kPasteName));
  EXPECT_TRUE(paste.items[0].InMemory());
  EXPECT_EQ(paste.items[0].bytes, Bytes(png));
}

// A picture offered only as an image (another format, or Qt's own) is
// encoded as PNG with the same pixels.
TEST(PicturePaste, OtherImagesAreEncodedAsPng) {
  QMimeData data;
  data.setImageData(Quarters());
  const Paste paste = PasteFrom(data, kPasteTime);
  ASSERT_EQ(paste.kind, PasteKind::Picture);
  ASSERT_EQ(paste.items.size(), 1u);
  EXPECT_EQ(paste.items[0].name, Text(kPasteName));
  const QImage decoded = DecodedPng(paste.items[0].bytes);
  ASSERT_FALSE(decoded.isNull());
  EXPECT_EQ(decoded.convertToFormat(QImage::Format_RGB32), Quarters());
}

TEST(PicturePaste, BrokenPngWithoutAnotherImageIsNothing) {
  QMimeData data;
  data.setData("image/png", QByteArray("\x89PNG\r\n\x1a\n but then no header", 30));
  EXPECT_EQ(PasteFrom(data, kPasteTime).kind, PasteKind::Nothing);
}

TEST(PicturePaste, BrokenPngFallsBackToTheImage) {
  QMimeData data;
  data.setData("image/png", "not a png");
  data.setImageData(Quarters());
  const Paste paste = PasteFrom(data, kPasteTime);
  ASSERT_EQ(paste.kind, PasteKind::Picture);
  EXPECT_EQ(DecodedPng(paste.items.at(0).bytes).convertToFormat(QImage::Format_RGB32), Quarters());
}

// A file manager may offer both; the files win, so their own names and
// bytes are uploaded. A web link beside a picture is not a file, so the
// picture is taken.
TEST(PicturePaste, FilesWinOverPictureDataButWebLinksDoNot) {
  QMimeData both;
  both.setData("image/png", DistinctPng(1));
  both.setData("text/uri-list", "file:///home/u/shot.png\r\n");
  const Paste files = PasteFrom(both, kPasteTime);
  EXPECT_EQ(files.kind, PasteKind::Files);
  EXPECT_EQ(files.Paths(), TextList({"/home/u/shot.png"}));

  QMimeData webPicture;
  webPicture.setData("image/png", DistinctPng(2));
  webPicture.setData("text/uri-list", "https://example.com/shot.png\r\n");
  const Paste picture = PasteFrom(webPicture, kPasteTime);
  EXPECT_EQ(picture.kind, PasteKind::Picture);
  EXPECT_EQ(picture.items.at(0).bytes, Bytes(DistinctPng(2)));
}

TEST(PicturePaste, TextAndHtmlAreNothing) {
  QMimeData data;
  data.setText("file:///home/u/a.png");
  data.setHtml("<img src=\"a.png\">");
  EXPECT_EQ(PasteFrom(data, kPasteTime).kind, PasteKind::Nothing);
  EXPECT_EQ(PasteFrom(QMimeData(), kPasteTime).kind, PasteKind::Nothing);
}

TEST(PicturePaste, NameIsTheLocalTimeOfThePaste) {
  EXPECT_EQ(ClipboardPictureName(QDateTime(QDate(1999, 12, 31), QTime(23, 59, 58))),
            Text("clipboard-19991231-235958.png"));
  const QDateTime utc(QDate(2024, 1, 2), QTime(3, 4, 5), Qt::UTC);
  EXPECT_EQ(ClipboardPictureName(utc),
            FromQString(utc.toLocalTime().toString("'clipboard-'yyyyMMdd-HHmmss'.png'")));
}

// --- handing paths on as a drop -------------------------------------------------

TEST(AsDroppedText, OnePathAloneSeveralEachEndedByCrLf) {
  EXPECT_EQ(AsDroppedText({"/a/b.png"}), Text("/a/b.png"));
  EXPECT_EQ(AsDroppedText({"/a.png", "/\xff.jpg"}), Text("/a.png\r\n/\xff.jpg\r\n"));
  EXPECT_EQ(AsDroppedText({}), Text());
}

// --- the real X clipboard ---------------------------------------------------------

// Another program (xclip) owns the X clipboard with one type of data, as a
// screenshot tool or a file manager would. Runs only on an X display: the
// shell_tests_x_paste entry starts one, and the offscreen run leaves these
// tests out.
class XClipboardPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QGuiApplication::platformName(), "xcb") << "needs an X display";
  }
  bool Offer(const char* type, const QByteArray& bytes) {
    return xclip_.Offer(type, bytes, scratch_.path());
  }

  static Paste PasteNow() {
    const QMimeData* data = QGuiApplication::clipboard()->mimeData();
    return data != nullptr ? PasteFrom(*data, kPasteTime) : Paste();
  }

  TempDir scratch_;
  XclipOffer xclip_;
};

TEST_F(XClipboardPaste, ScreenshotPngIsUploadedAsItIs) {
  const QByteArray png = DistinctPng(42);
  ASSERT_TRUE(Offer("image/png", png));
  const Paste paste = PasteNow();
  ASSERT_EQ(paste.kind, PasteKind::Picture);
  ASSERT_EQ(paste.items.size(), 1u);
  EXPECT_EQ(paste.items[0].name, Text(kPasteName));
  EXPECT_TRUE(paste.items[0].path.empty());
  EXPECT_EQ(paste.items[0].bytes, Bytes(png));
}

TEST_F(XClipboardPaste, JpegPictureIsEncodedAsPng) {
  QByteArray jpeg;
  QBuffer buffer(&jpeg);
  buffer.open(QIODevice::WriteOnly);
  QImage solid(8, 8, QImage::Format_RGB32);
  solid.fill(qRgb(0, 0, 255));
  ASSERT_TRUE(solid.save(&buffer, "JPEG", 100));
  ASSERT_TRUE(Offer("image/jpeg", jpeg));
  const Paste paste = PasteNow();
  ASSERT_EQ(paste.kind, PasteKind::Picture);
  const QImage decoded = DecodedPng(paste.items.at(0).bytes);
  ASSERT_FALSE(decoded.isNull());
  EXPECT_EQ(decoded.size(), QSize(8, 8));
  const QRgb centre = decoded.pixel(4, 4);
  EXPECT_LE(qRed(centre) + qGreen(centre) + (255 - qBlue(centre)), 12);
}

TEST_F(XClipboardPaste, FileUrlsAreTheFilesBytes) {
  ASSERT_TRUE(Offer("text/uri-list",
                    "file:///tmp/pics/%FF%20shot.png\r\nfile:///tmp/pics/%E6%B5%B7.jpg\r\n"));
  const Paste paste = PasteNow();
  EXPECT_EQ(paste.kind, PasteKind::Files);
  EXPECT_EQ(paste.Paths(), TextList({"/tmp/pics/\xff shot.png", "/tmp/pics/海.jpg"}));
  EXPECT_EQ(AsDroppedText(paste.Paths()), Text("/tmp/pics/\xff shot.png\r\n/tmp/pics/海.jpg\r\n"));
}

}  // namespace
}  // namespace velmora::testing
