// The list menu beyond "清空": the link list's copies of the link the press
// was on, in Markdown, HTML and BBCode, named after that link's own file
// (the two lists run in opposite orders); nothing to copy from a failed
// row; "重新上传" only on a failed row.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QMenu>
#include <QTimer>
#include <map>
#include <optional>
#include <ostream>
#include <string>

#include "shell/main_window.h"
#include "shell/report_list.h"
#include "shell/window_design.h"
#include "tests/shell/window_test_support.h"

namespace velmora::testing {
namespace {

// What the popped-up menu offered: each visible item and whether it could
// be chosen.
using Offered = std::map<std::string, bool>;

// Presses the right button on `row` of `list` (below the rows when -1) and
// reads the menu; chooses `choose` when it is offered.
std::optional<Offered> PressAndChoose(ReportList& list, int row, const char* choose = nullptr) {
  QWidget& rows = *list.viewport();
  const QPoint at = row >= 0 ? list.visualRect(list.model()->index(row, 0)).center()
                             : QPoint(40, rows.height() - 5);
  QCursor::setPos(rows.mapToGlobal(at));
  std::optional<Offered> offered;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    offered.emplace();
    QAction* chosen = nullptr;
    for (QAction* action : menu->actions()) {
      if (!action->isVisible()) continue;
      (*offered)[action->text().toStdString()] = action->isEnabled();
      if (choose != nullptr && action->text() == QString::fromUtf8(choose)) chosen = action;
    }
    if (chosen != nullptr && chosen->isEnabled()) chosen->trigger();
    menu->close();
  });
  SendMouse(rows, QEvent::MouseButtonPress, Qt::RightButton, at);
  SendMouse(rows, QEvent::MouseButtonRelease, Qt::RightButton, at);
  QApplication::processEvents();
  return offered;
}

class WindowMenu : public ::testing::Test {
 protected:
  void SetUp() override {
    window.show();
    // Listed in this order: the link list shows b's link on top, a's below.
    ListUploaded(window, "https://pics.example/large/aaa", "海边 <1>.png", "/home/u/海边 <1>.png");
    ListUploaded(window, "https://pics.example/large/bbb", "b.png", "/home/u/b.png");
    ListOutcome(window,
                UploadOutcome{"https://pics.example/large/", UploadFailure::HttpStatus, 413},
                "c.png", "/home/u/c.png");
  }
  DroppedFilesScope dropped;
  MainWindow window;
};

struct FormatCase {
  const char* name;
  const char* item;
  const char* copied;
};
void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class WindowMenuFormats : public WindowMenu, public ::testing::WithParamInterface<FormatCase> {};

// Link row 2 is a's: the oldest link at the bottom, the oldest file on top.
TEST_P(WindowMenuFormats, CopyTheLinkThePressWasOnNamedAfterItsFile) {
  QApplication::clipboard()->setText("before");
  ASSERT_TRUE(PressAndChoose(window.LinkList(), 2, GetParam().item));
  EXPECT_EQ(QApplication::clipboard()->text(), QString::fromUtf8(GetParam().copied));
}

INSTANTIATE_TEST_SUITE_P(
    Items, WindowMenuFormats,
    ::testing::Values(
        FormatCase{"Markdown", design::kCopyMarkdownItemText,
                   "![海边 \\<1\\>.png](https://pics.example/large/aaa)"},
        FormatCase{"Html", design::kCopyHtmlItemText,
                   "<img src=\"https://pics.example/large/aaa\" alt=\"海边 &lt;1&gt;.png\">"},
        FormatCase{"BbCode", design::kCopyBbCodeItemText,
                   "[img]https://pics.example/large/aaa[/img]"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(WindowMenu, ALinkRowOffersTheFormatsButNoRetry) {
  const std::optional<Offered> offered = PressAndChoose(window.LinkList(), 1);
  ASSERT_TRUE(offered);
  EXPECT_EQ(*offered, (Offered{{design::kClearItemText, true},
                               {design::kHistoryItemText, true},
                               {design::kCopyMarkdownItemText, true},
                               {design::kCopyHtmlItemText, true},
                               {design::kCopyBbCodeItemText, true},
                               {design::kCaptureItemText, true},
                               {design::kDestinationsItemText, true},
                               {design::kImportDestinationItemText, true},
                               {design::kStripMetadataItemText, true},
                               {design::kCopyAfterBatchItemText, true}}));
}

TEST_F(WindowMenu, AFailedRowHasNothingToCopyButCanBeTriedAgain) {
  QApplication::clipboard()->setText("kept");
  const std::optional<Offered> offered =
      PressAndChoose(window.LinkList(), 0, design::kCopyMarkdownItemText);
  ASSERT_TRUE(offered);
  EXPECT_EQ(*offered, (Offered{{design::kClearItemText, true},
                               {design::kHistoryItemText, true},
                               {design::kCopyMarkdownItemText, false},
                               {design::kCopyHtmlItemText, false},
                               {design::kCopyBbCodeItemText, false},
                               {design::kRetryItemText, true},
                               {design::kCaptureItemText, true},
                               {design::kDestinationsItemText, true},
                               {design::kImportDestinationItemText, true},
                               {design::kStripMetadataItemText, true},
                               {design::kCopyAfterBatchItemText, true}}));
  EXPECT_EQ(QApplication::clipboard()->text(), "kept");
}

// The file list's menu has no link to copy; its failed row can be tried
// again from there too.
TEST_F(WindowMenu, TheFileListOffersNoFormats) {
  const std::optional<Offered> onGood = PressAndChoose(window.FileList(), 0);
  ASSERT_TRUE(onGood);
  EXPECT_EQ(*onGood, (Offered{{design::kClearItemText, true},
                              {design::kHistoryItemText, true},
                              {design::kCaptureItemText, true},
                              {design::kDestinationsItemText, true},
                              {design::kImportDestinationItemText, true},
                              {design::kStripMetadataItemText, true},
                              {design::kCopyAfterBatchItemText, true}}));
  const std::optional<Offered> onFailed = PressAndChoose(window.FileList(), 2);
  ASSERT_TRUE(onFailed);
  EXPECT_EQ(onFailed->count(design::kRetryItemText), 1u);
}

// Below the rows the menu is about the selected row; with none selected
// there is nothing to copy.
TEST_F(WindowMenu, BelowTheRowsTheSelectedRowCounts) {
  window.LinkList().clearSelection();
  const std::optional<Offered> none = PressAndChoose(window.LinkList(), -1);
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->at(design::kCopyHtmlItemText));

  window.LinkList().selectRow(1);
  QApplication::clipboard()->setText("before");
  ASSERT_TRUE(PressAndChoose(window.LinkList(), -1, design::kCopyBbCodeItemText));
  EXPECT_EQ(QApplication::clipboard()->text(), "[img]https://pics.example/large/bbb[/img]");
}

}  // namespace
}  // namespace velmora::testing
