// The window's texts in the locale's language, as the program installs its
// translations at start: English in an English locale, the design's Chinese
// byte for byte in C, POSIX and Chinese ones, and Qt's own buttons in the
// window's language. CTest runs this under each LANG (shell_tests_language_*,
// which also say what to expect); run alone it follows the caller's locale.
#include <gtest/gtest.h>

#include <QAction>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMenu>
#include <QPushButton>
#include <QTableWidgetItem>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/failure_words.h"
#include "shell/main_window.h"
#include "shell/qt_text.h"
#include "shell/report_list.h"
#include "shell/status_bar.h"
#include "shell/translations.h"
#include "tests/shell/window_test_support.h"

namespace velmora::testing {
namespace {

// What one language shows: each text as its bytes.
struct Shown {
  std::string fileColumn, linkColumn, notice, waiting, menuTitle;
  std::vector<std::string> menuItems;
  std::string doneWithFailures, failedRow, notPicture;
  std::string cancel;  // Qt's own Cancel button
};

const Shown kChinese{
    "文件列表",
    "图片外链（单击复制）",
    "声明:本软件仅供学习交流使用，请勿上传色情、反动等违法图片，严禁用于商业用途，违反者后果自负！",
    "状态：等待上传",
    "菜单",
    {"清空", "历史记录", "复制为 Markdown", "复制为 HTML", "复制为 BBCode", "重新上传", "截图上传",
     "上传目标", "导入上传配置…", "从图床删除", "上传前去除照片信息", "上传后复制链接"},
    "状态：上传完成，失败 2 个",
    "上传失败：HTTP 503 服务暂不可用",
    "您拖入的不是图片！",
    "取消"};

const Shown kEnglish{
    "Files",
    "Picture links (click to copy)",
    "Notice: for study and exchange only. Do not upload pornographic, subversive or other "
    "illegal pictures; commercial use is forbidden. Offenders bear the consequences!",
    "Status: waiting",
    "Menu",
    {"Clear", "History", "Copy as Markdown", "Copy as HTML", "Copy as BBCode", "Upload again",
     "Screenshot and upload", "Upload destination", "Import uploader config…",
     "Delete from the host", "Remove photo metadata before upload", "Copy links after upload"},
    "Status: done, 2 failed",
    "Upload failed: HTTP 503 service unavailable",
    "What you dropped is not a picture!",
    "Cancel"};

std::string Bytes(const QString& text) { return text.toStdString(); }

TEST(WindowLanguage, TheWindowSpeaksTheLocalesLanguage) {
  const QLocale system = QLocale::system();
  const InstalledTranslations translations(system);
  if (const char* expected = std::getenv("VELMORA_EXPECT_LANGUAGE")) {
    ASSERT_EQ(translations.language() == WindowLanguage::English ? "en" : "zh",
              std::string(expected))
        << "LANG=" << (std::getenv("LANG") ? std::getenv("LANG") : "") << " read as "
        << system.name().toStdString();
  }
  const bool english = translations.language() == WindowLanguage::English;
  const Shown& want = english ? kEnglish : kChinese;

  MainWindow window;
  EXPECT_EQ(Bytes(window.windowTitle()), "Velmora  By:Dunwell");
  EXPECT_EQ(Bytes(window.FileList().horizontalHeaderItem(0)->text()), want.fileColumn);
  EXPECT_EQ(Bytes(window.LinkList().horizontalHeaderItem(0)->text()), want.linkColumn);
  EXPECT_EQ(window.Bar().Pane(0).text.str(), want.notice);
  EXPECT_EQ(window.Bar().Pane(1).text.str(), want.waiting);
  EXPECT_EQ(Bytes(window.ListMenu().title()), want.menuTitle);
  std::vector<std::string> items;
  for (const QAction* action : window.ListMenu().actions()) items.push_back(Bytes(action->text()));
  EXPECT_EQ(items, want.menuItems);
  EXPECT_EQ(StatusText(BatchStage::Done, 2).str(), want.doneWithFailures);
  EXPECT_EQ(FailedRowText({"https://127.0.0.1:9/large/", UploadFailure::HttpStatus, 503}).str(),
            want.failedRow);

  // The message box of a drop that is no picture, and Qt's own buttons.
  DroppedFilesScope dropped;
  window.OnPathsDropped({"/nowhere/notes.txt"});
  ASSERT_TRUE(RunEventsUntil([] { return OpenMessageBox() != nullptr; }));
  EXPECT_EQ(Bytes(OpenMessageBox()->text()), want.notPicture);
  OpenMessageBox()->accept();
  ASSERT_TRUE(RunEventsUntil([&] { return window.Worker().Idle(); }));
  QDialogButtonBox buttons(QDialogButtonBox::Cancel);
  QString cancel = buttons.button(QDialogButtonBox::Cancel)->text();
  cancel.remove('&');
  if (!english) {
    ASSERT_TRUE(translations.qtTranslated()) << "Qt's translations (qt6-translations-l10n)";
  }
  EXPECT_EQ(Bytes(cancel), want.cancel);
}

}  // namespace
}  // namespace velmora::testing
