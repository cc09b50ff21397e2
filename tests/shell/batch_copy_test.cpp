// When a batch ends, its links go to the clipboard, one a line in the order
// the files were handled, in the format a link was last copied in; the list
// menu's check item "上传后复制链接" turns that off, and the choice outlasts
// the window.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMessageBox>
#include <QProcess>
#include <QSettings>
#include <mutex>
#include <string>
#include <vector>

#include "shell/main_window.h"
#include "shell/report_list.h"
#include "shell/status_bar.h"
#include "shell/window_settings.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"

namespace velmora::testing {
namespace {

const UploadOutcome kRefused{"https://127.0.0.1:9/large/", UploadFailure::HttpStatus, 503};

// Hands out outcomes in turn. The links name a closed loopback port: a click
// on one fetches nothing from anywhere else.
PictureUploader Uploader(std::vector<UploadOutcome> outcomes) {
  auto shared = std::make_shared<std::vector<UploadOutcome>>(std::move(outcomes));
  auto next = std::make_shared<std::size_t>(0);
  auto mutex = std::make_shared<std::mutex>();
  return [shared, next, mutex](ByteView, const SendProgress&, const StillWanted&) {
    std::lock_guard lock(*mutex);
    return shared->at((*next)++);
  };
}

UploadOutcome Link(const char* id) {
  return UploadOutcome{Text("https://127.0.0.1:9/large/") + id};
}

QAction* MenuItem(MainWindow& window, const char* text) {
  for (QAction* action : window.ListMenu().actions()) {
    if (action->text() == QString::fromUtf8(text)) return action;
  }
  ADD_FAILURE() << "no menu item " << text;
  return nullptr;
}

class BatchCopy : public ::testing::Test {
 protected:
  void SetUp() override { QGuiApplication::clipboard()->setText("kept"); }

  std::unique_ptr<MainWindow> Window(std::vector<UploadOutcome> outcomes) {
    WindowServices services;
    services.upload = Uploader(std::move(outcomes));
    services.settingsFile = SettingsFile();
    auto window = std::make_unique<MainWindow>(std::move(services));
    window->show();
    return window;
  }
  std::filesystem::path SettingsFile() const { return config.path() / "velmora" / "velmora.conf"; }
  Text Picture(const std::string& name, int seed) {
    const auto path = files.path() / name;
    WriteFile(path, DistinctPng(seed));
    return PathText(path);
  }
  // Drops the pictures and waits until the batch has ended.
  void Drop(MainWindow& window, TextList paths) {
    window.OnPathsDropped(std::move(paths));
    ASSERT_TRUE(RunEventsUntil([&] { return window.Worker().Idle(); }));
  }
  static QString Clipboard() { return QGuiApplication::clipboard()->text(); }

  DroppedFilesScope dropped;
  TempDir files;
  TempDir config;
};

struct CopyCase {
  const char* name;
  const char* formatItem;  // the "复制为" item chosen before the batch; none for a click
  const char* expected;
};

class BatchCopyFormats : public BatchCopy, public ::testing::WithParamInterface<CopyCase> {};

// The failed file in the middle has no line; the others keep their order.
TEST_P(BatchCopyFormats, TheBatchsLinksGoToTheClipboardOneALine) {
  auto window = Window({Link("a1"), kRefused, Link("c3")});
  if (GetParam().formatItem != nullptr) {
    QAction* format = MenuItem(*window, GetParam().formatItem);
    ASSERT_NE(format, nullptr);
    format->trigger();  // no row is under the menu: nothing is copied now
    EXPECT_EQ(Clipboard(), "kept");
  }
  Drop(*window, {Picture("a.png", 1), Picture("b.png", 2), Picture("c.png", 3)});
  EXPECT_EQ(Clipboard(), QString::fromUtf8(GetParam().expected));
  EXPECT_EQ(window->Bar().Pane(1).text, Text("状态：完成，失败 1 个"));
  EXPECT_EQ(window->Bar().Pane(1).tip, Text("状态：上传完成，失败 1 个"));
}

INSTANTIATE_TEST_SUITE_P(
    Formats, BatchCopyFormats,
    ::testing::Values(
        CopyCase{"url", nullptr, "https://127.0.0.1:9/large/a1\nhttps://127.0.0.1:9/large/c3"},
        CopyCase{"markdown", "复制为 Markdown",
                 "![a.png](https://127.0.0.1:9/large/a1)\n![c.png](https://127.0.0.1:9/large/c3)"},
        CopyCase{"html", "复制为 HTML",
                 "<img src=\"https://127.0.0.1:9/large/a1\" alt=\"a.png\">\n"
                 "<img src=\"https://127.0.0.1:9/large/c3\" alt=\"c.png\">"},
        CopyCase{
            "bbcode", "复制为 BBCode",
            "[img]https://127.0.0.1:9/large/a1[/img]\n[img]https://127.0.0.1:9/large/c3[/img]"}),
    [](const ::testing::TestParamInfo<CopyCase>& info) { return std::string(info.param.name); });

TEST_F(BatchCopy, ABatchWithoutLinksLeavesTheClipboardAlone) {
  auto window = Window({kRefused, kRefused});
  Drop(*window, {Picture("a.png", 1), Picture("b.png", 2)});
  EXPECT_EQ(Clipboard(), "kept");
}

// A file that is no picture stops the batch; the links made before it are
// copied all the same.
TEST_F(BatchCopy, ARefusedBatchCopiesTheLinksItMade) {
  auto window = Window({Link("a1")});
  const Text notes = PathText(files.path() / "notes.txt");
  window->OnPathsDropped({Picture("a.png", 1), notes});
  ASSERT_TRUE(RunEventsUntil([] { return OpenMessageBox() != nullptr; }));
  OpenMessageBox()->accept();
  ASSERT_TRUE(RunEventsUntil([&] { return window->Worker().Idle(); }));
  EXPECT_EQ(Clipboard(), "https://127.0.0.1:9/large/a1");
}

// Unchecked, batches copy nothing; a window opened later with the same
// settings starts unchecked, and checking it again copies again.
TEST_F(BatchCopy, TheCheckItemTurnsItOffForGood) {
  {
    auto window = Window({Link("a1")});
    QAction* item = MenuItem(*window, "上传后复制链接");
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(window->ListMenu().actions().back(), item);
    EXPECT_TRUE(item->isCheckable());
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(item->isChecked());
    Drop(*window, {Picture("a.png", 1)});
    EXPECT_EQ(Clipboard(), "kept");
  }
  EXPECT_FALSE(QSettings(QString::fromStdString(SettingsFile().string()), QSettings::IniFormat)
                   .value("window/copyLinksAfterBatch", true)
                   .toBool());
  auto later = Window({Link("b2")});
  QAction* item = MenuItem(*later, "上传后复制链接");
  ASSERT_NE(item, nullptr);
  EXPECT_FALSE(item->isChecked());
  EXPECT_FALSE(later->Settings().CopyLinksAfterBatch());
  item->trigger();
  Drop(*later, {Picture("b.png", 2)});
  EXPECT_EQ(Clipboard(), "https://127.0.0.1:9/large/b2");
}

// The format outlasts the window too, and a click on a link (which copies it
// as it is) brings batches back to plain links.
TEST_F(BatchCopy, TheFormatIsKeptUntilALinkIsClicked) {
  {
    auto window = Window({});
    MenuItem(*window, "复制为 BBCode")->trigger();
  }
  auto window = Window({Link("a1"), Link("b2")});
  EXPECT_EQ(window->Settings().CopyFormat(), LinkFormat::BbCode);
  Drop(*window, {Picture("a.png", 1)});
  EXPECT_EQ(Clipboard(), "[img]https://127.0.0.1:9/large/a1[/img]");
  ReportList& links = window->LinkList();
  const QPoint onRow = links.visualRect(links.model()->index(0, 0)).center();
  SendMouse(*links.viewport(), QEvent::MouseButtonPress, Qt::LeftButton, onRow);
  SendMouse(*links.viewport(), QEvent::MouseButtonRelease, Qt::LeftButton, onRow);
  EXPECT_EQ(Clipboard(), "https://127.0.0.1:9/large/a1");
  EXPECT_EQ(window->Settings().CopyFormat(), LinkFormat::Url);
  Drop(*window, {Picture("b.png", 2)});
  EXPECT_EQ(Clipboard(), "https://127.0.0.1:9/large/b2");
}

// Where the settings live, by the XDG base directory rules.
struct PlaceCase {
  const char* name;
  std::optional<std::string> configHome;
  std::optional<std::string> home;
  std::optional<std::string> expected;
};

class SettingsPlace : public ::testing::TestWithParam<PlaceCase> {};

TEST_P(SettingsPlace, FollowsTheConfigHome) {
  ScopedEnv configHome("XDG_CONFIG_HOME", GetParam().configHome);
  ScopedEnv home("HOME", GetParam().home);
  const std::optional<std::filesystem::path> file = DefaultSettingsFile();
  ASSERT_EQ(file.has_value(), GetParam().expected.has_value());
  if (file) {
    EXPECT_EQ(file->string(), *GetParam().expected);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Places, SettingsPlace,
    ::testing::Values(PlaceCase{"configHome", "/c", "/h", "/c/velmora/velmora.conf"},
                      PlaceCase{"emptyConfigHome", "", "/h", "/h/.config/velmora/velmora.conf"},
                      PlaceCase{"relativeConfigHome", "c", "/h", "/h/.config/velmora/velmora.conf"},
                      PlaceCase{"unsetConfigHome", std::nullopt, "/h",
                                "/h/.config/velmora/velmora.conf"},
                      PlaceCase{"noPlace", std::nullopt, std::nullopt, std::nullopt},
                      PlaceCase{"relativeHome", "", "h", std::nullopt}),
    [](const ::testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// A file that cannot be read or written: the defaults, and the choice kept
// for the run.
TEST(WindowSettings, AnUnusableFileKeepsTheChoiceForTheRun) {
  TempDir folder;
  const std::filesystem::path blocked = folder.path() / "not-a-folder";
  WriteFile(blocked, "x");
  WindowSettings settings(blocked / "velmora.conf");
  EXPECT_TRUE(settings.CopyLinksAfterBatch());
  EXPECT_EQ(settings.CopyFormat(), LinkFormat::Url);
  settings.SetCopyLinksAfterBatch(false);
  settings.SetCopyFormat(LinkFormat::Html);
  EXPECT_FALSE(settings.CopyLinksAfterBatch());
  EXPECT_EQ(settings.CopyFormat(), LinkFormat::Html);
}

// The links through the real X clipboard to another program. Runs only on an
// X display (the xvfb CTest entry starts one); skipped elsewhere.
TEST_F(BatchCopy, XClipboardHandsTheBatchsLinksToOtherPrograms) {
  if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs an X display";
  auto window = Window({Link("a1"), Link("b2")});
  Drop(*window, {Picture("a.png", 1), Picture("b.png", 2)});
  QProcess xclip;
  xclip.start("xclip", {"-selection", "clipboard", "-o"});
  // xclip asks this process for the text, so the event loop must keep
  // running while it waits.
  ASSERT_TRUE(RunEventsUntil([&] { return xclip.state() == QProcess::NotRunning; }));
  EXPECT_EQ(xclip.exitCode(), 0);
  EXPECT_EQ(QString::fromUtf8(xclip.readAllStandardOutput()),
            "https://127.0.0.1:9/large/a1\nhttps://127.0.0.1:9/large/b2");
}

}  // namespace
}  // namespace velmora::testing
