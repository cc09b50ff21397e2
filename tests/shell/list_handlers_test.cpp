// The lists' mouse and key handling: the list menu, clearing, Esc, Tab and
// the link list's click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCursor>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QTimer>

#include "shell/dropped_files.h"
#include "shell/main_window.h"
#include "shell/preview_box.h"
#include "shell/report_list.h"
#include "shell/status_bar.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

void FillRows(MainWindow& window, int rows) {
  for (int k = 0; k < rows; ++k) {
    ListUploaded(window, Text("https://pictures.test/large/" + std::to_string(k)),
                 Text("p" + std::to_string(k) + ".png"),
                 Text("/tmp/p" + std::to_string(k) + ".png"));
  }
}

// Presses the right button at `at` in `target` and reports where the list
// menu popped up, choosing "清空" when `choose` is set and dismissing the
// menu otherwise. No popup gives a null point.
std::optional<QPoint> RightPressAndAnswerMenu(QWidget& target, QPoint at, bool choose) {
  std::optional<QPoint> shownAt;
  QTimer::singleShot(0, [&] {
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu) return;
    shownAt = menu->pos();
    if (choose) {
      menu->actions().front()->trigger();
    }
    menu->close();
  });
  SendMouse(target, QEvent::MouseButtonPress, Qt::RightButton, at);
  SendMouse(target, QEvent::MouseButtonRelease, Qt::RightButton, at);
  QApplication::processEvents();
  return shownAt;
}

class ListHandlers : public ::testing::Test {
 protected:
  void SetUp() override {
    window.show();
    window.activateWindow();
    RunEventsUntil([&] { return window.isActiveWindow(); });
  }
  DroppedFilesScope dropped;
  // The bytes of a dropped file are its link.
  MainWindow window{[](ByteView bytes, const SendProgress&, const StillWanted&) {
    return UploadOutcome{Text(std::string(bytes.begin(), bytes.end()))};
  }};
};

TEST_F(ListHandlers, RightPressInEitherRowAreaPopsTheMenuBesideThePointer) {
  FillRows(window, 2);
  struct Place {
    ReportList* list;
    QPoint at;
  };
  for (const Place& place :
       {Place{&window.LinkList(), {40, 5}}, Place{&window.LinkList(), {40, 300}},
        Place{&window.FileList(), {40, 5}}, Place{&window.FileList(), {40, 300}}}) {
    SCOPED_TRACE(place.list->objectName().toStdString() + " at y " + std::to_string(place.at.y()));
    QWidget& rows = *place.list->viewport();
    QCursor::setPos(rows.mapToGlobal(place.at));
    const std::optional<QPoint> shownAt = RightPressAndAnswerMenu(rows, place.at, false);
    ASSERT_TRUE(shownAt.has_value());
    EXPECT_EQ(*shownAt, QCursor::pos() + QPoint(3, 3));
    EXPECT_EQ(window.FileList().rowCount(), 2);  // dismissing changes nothing
    EXPECT_EQ(window.LinkList().rowCount(), 2);
  }
}

TEST_F(ListHandlers, RightPressOnAHeaderPopsNoMenu) {
  for (ReportList* list : {&window.LinkList(), &window.FileList()}) {
    EXPECT_FALSE(RightPressAndAnswerMenu(*list->horizontalHeader()->viewport(), {20, 5}, false));
  }
}

TEST_F(ListHandlers, ClearEmptiesBothListsAndNothingElse) {
  FillRows(window, 3);
  // A batch that went up leaves its status.
  TempDir files;
  WriteFile(files.path() / "up.png", "https://pictures.test/large/up");
  window.OnPathsDropped({PathText(files.path() / "up.png")});
  ASSERT_TRUE(RunEventsUntil([&] { return window.Worker().Idle(); }));
  ASSERT_EQ(window.LinkList().RowText(0), Text("https://pictures.test/large/up"));
  ReplaceDroppedFiles({"/tmp/a.png", "/tmp/b.png"});
  QApplication::clipboard()->setText("kept");
  const QImage preview = window.Preview().CurrentFrame();

  ASSERT_TRUE(RightPressAndAnswerMenu(*window.FileList().viewport(), {30, 5}, true));

  EXPECT_EQ(window.FileList().rowCount(), 0);
  EXPECT_EQ(window.LinkList().rowCount(), 0);
  EXPECT_EQ(window.Bar().PaneCount(), 2);
  EXPECT_EQ(window.Bar().Pane(1).text, Text("状态：上传完成"));
  EXPECT_EQ(DroppedFiles(), (TextList{"/tmp/a.png", "/tmp/b.png"}));
  EXPECT_EQ(QApplication::clipboard()->text(), QString("kept"));
  EXPECT_EQ(window.Preview().CurrentFrame(), preview);
}

TEST_F(ListHandlers, TabMovesTheFocusBetweenTheTwoLists) {
  window.FileList().setFocus();
  ASSERT_TRUE(RunEventsUntil([&] { return window.FileList().hasFocus(); }));
  FillRows(window, 2);  // Tab must leave a list, not walk its cells
  for (ReportList* next : {&window.LinkList(), &window.FileList(), &window.LinkList()}) {
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, Qt::NoModifier);
    QApplication::sendEvent(QApplication::focusWidget(), &tab);
    EXPECT_EQ(QApplication::focusWidget(), next);
  }
}

TEST_F(ListHandlers, EscClosesTheWindow) {
  bool closed = false;
  QObject::connect(&window, &MainWindow::closed, [&] { closed = true; });
  window.LinkList().setFocus();
  QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
  QApplication::sendEvent(&window.LinkList(), &escape);
  EXPECT_TRUE(closed);
  EXPECT_FALSE(window.isVisible());
}

TEST_F(ListHandlers, LeftClickOnALinkCopiesIt) {
  // The link goes nowhere reachable; only the copy is looked at here.
  ListUploaded(window, "https://127.0.0.1:9/large/first", "a.png", "/tmp/a.png");
  QApplication::clipboard()->setText("before");
  QWidget& rows = *window.LinkList().viewport();
  const QPoint onRow =
      window.LinkList().visualRect(window.LinkList().model()->index(0, 0)).center();
  SendMouse(rows, QEvent::MouseButtonPress, Qt::LeftButton, onRow);
  SendMouse(rows, QEvent::MouseButtonRelease, Qt::LeftButton, onRow);
  EXPECT_EQ(window.LinkList().SelectedRow(), 0);
  EXPECT_EQ(QApplication::clipboard()->text(), QString("https://127.0.0.1:9/large/first"));
}

TEST_F(ListHandlers, ClickBelowTheRowsClearsTheSelectionAndCopiesNothing) {
  ListUploaded(window, "https://127.0.0.1:9/large/first", "a.png", "/tmp/a.png");
  ReportList& list = window.LinkList();
  list.setFocus();
  list.selectRow(0);
  QApplication::clipboard()->setText("before");
  SendMouse(*list.viewport(), QEvent::MouseButtonPress, Qt::LeftButton, {40, 300});
  SendMouse(*list.viewport(), QEvent::MouseButtonRelease, Qt::LeftButton, {40, 300});
  EXPECT_EQ(list.SelectedRow(), -1);
  EXPECT_EQ(QApplication::clipboard()->text(), QString("before"));
}

TEST_F(ListHandlers, ArrowKeysOnTheLinkListCopyNothing) {
  ListUploaded(window, "https://127.0.0.1:9/large/first", "a.png", "/tmp/a.png");
  ListUploaded(window, "https://127.0.0.1:9/large/second", "b.png", "/tmp/b.png");
  ReportList& list = window.LinkList();
  list.setFocus();
  list.selectRow(0);
  QApplication::clipboard()->setText("before");
  QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
  QApplication::sendEvent(&list, &down);
  EXPECT_EQ(list.SelectedRow(), 1);
  EXPECT_EQ(QApplication::clipboard()->text(), QString("before"));
}

TEST_F(ListHandlers, ClicksOnTheFileListCopyNothing) {
  FillRows(window, 1);
  QApplication::clipboard()->setText("before");
  QWidget& rows = *window.FileList().viewport();
  const QPoint onRow =
      window.FileList().visualRect(window.FileList().model()->index(0, 0)).center();
  SendMouse(rows, QEvent::MouseButtonPress, Qt::LeftButton, onRow);
  SendMouse(rows, QEvent::MouseButtonRelease, Qt::LeftButton, onRow);
  EXPECT_EQ(window.FileList().SelectedRow(), 0);
  EXPECT_EQ(QApplication::clipboard()->text(), QString("before"));
}

TEST_F(ListHandlers, SelectionIsOnlyHighlightedWhileTheListHasTheFocus) {
  FillRows(window, 1);
  ReportList& list = window.FileList();
  list.selectRow(0);
  const QPoint onRow = list.visualRect(list.model()->index(0, 0)).center();
  const QColor highlight = list.palette().color(QPalette::Active, QPalette::Highlight);

  list.setFocus();
  ASSERT_TRUE(RunEventsUntil([&] { return list.hasFocus(); }));
  EXPECT_EQ(list.viewport()->grab().toImage().pixelColor(onRow.x() + 60, onRow.y()), highlight);

  window.LinkList().setFocus();
  ASSERT_TRUE(RunEventsUntil([&] { return !list.hasFocus(); }));
  EXPECT_EQ(list.viewport()->grab().toImage().pixelColor(onRow.x() + 60, onRow.y()),
            QColor(236, 236, 236));
}

}  // namespace
}  // namespace velmora::testing
