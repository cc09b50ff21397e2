// The list operations the handlers and the workers rely on.
#include <gtest/gtest.h>

#include "shell/main_window.h"
#include "shell/report_list.h"

namespace velmora::testing {
namespace {

std::vector<Text> Rows(const ReportList& list) {
  std::vector<Text> rows;
  for (int row = 0; row < list.rowCount(); ++row) rows.push_back(list.RowText(row));
  return rows;
}

TEST(ReportList, InsertRowPlacesByPosition) {
  MainWindow window;
  ReportList& list = window.LinkList();
  struct Step {
    int position;
    const char* text;
    int expectedIndex;
  };
  for (const Step& step : {Step{0, "b", 0}, Step{0, "a", 0}, Step{-1, "d", 2}, Step{2, "c", 2},
                           Step{99, "e", 4}, Step{-7, "f", 5}}) {
    EXPECT_EQ(list.InsertRow(step.position, step.text), step.expectedIndex) << step.text;
  }
  EXPECT_EQ(Rows(list), (std::vector<Text>{"a", "b", "c", "d", "e", "f"}));
}

TEST(ReportList, CellTextsReadBackAndMissingCellsAreEmpty) {
  MainWindow window;
  ReportList& list = window.FileList();
  list.InsertRow(-1, "name.png");
  list.SetCellText(0, 1, "/home/u/图片/name.png");
  list.SetCellText(5, 0, "no such row");
  list.SetCellText(0, 2, "no such column");
  EXPECT_EQ(list.RowText(0), Text("name.png"));
  EXPECT_EQ(list.RowText(0, 1), Text("/home/u/图片/name.png"));
  EXPECT_EQ(list.RowText(1, 0), Text());
  EXPECT_EQ(list.RowText(0, 2), Text());
  EXPECT_EQ(list.RowText(-1, 0), Text());
  EXPECT_EQ(list.rowCount(), 1);
}

TEST(ReportList, LongTextsComeBackWhole) {
  MainWindow window;
  const Text longLink("https://pictures.test/large/" + std::string(5000, 'x') + ".png");
  window.LinkList().InsertRow(0, longLink);
  EXPECT_EQ(window.LinkList().RowText(0), longLink);
}

TEST(ReportList, SelectedRowIsTheSelectedOneOrMinusOne) {
  MainWindow window;
  ReportList& list = window.LinkList();
  EXPECT_EQ(list.SelectedRow(), -1);
  for (const char* text : {"a", "b", "c"}) list.InsertRow(-1, text);
  EXPECT_EQ(list.SelectedRow(), -1);
  list.selectRow(2);
  EXPECT_EQ(list.SelectedRow(), 2);
  list.selectRow(1);  // single selection: the earlier one is let go
  EXPECT_EQ(list.SelectedRow(), 1);
  list.DeleteAllRows();
  EXPECT_EQ(list.rowCount(), 0);
  EXPECT_EQ(list.SelectedRow(), -1);
}

TEST(ReportList, RowsCannotBeEdited) {
  MainWindow window;
  ReportList& list = window.FileList();
  list.InsertRow(-1, "name.png");
  EXPECT_FALSE(list.item(0, 0)->flags().testFlag(Qt::ItemIsEditable));
}

}  // namespace
}  // namespace velmora::testing
