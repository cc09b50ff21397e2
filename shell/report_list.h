#pragma once

#include <QColor>
#include <QTableWidget>

#include "text/text.h"

namespace velmora {

// How one of the window's two lists looks.
struct ReportListLook {
  const char* name;
  QColor background;      // the list's empty area
  QColor rowBackground;   // behind the rows' texts
  bool gridLines;
  const char* column0Title;
  int column0Width;
};

// A report-style list: a header of two columns over one line per row,
// whole-row single selection, no editing, no sorting. The selection is only
// highlighted while the list has the keyboard focus.
class ReportList final : public QTableWidget {
  Q_OBJECT
 public:
  ReportList(const ReportListLook& look, QWidget* parent);

  // Inserts a row holding `text` in column 0: at `position` when it is 0 or
  // more (past the last row appends), at the end when negative. Returns the
  // new row's index.
  int InsertRow(int position, const Text& text);
  void SetCellText(int row, int column, const Text& text);
  // The cell's text; empty when the cell is empty or does not exist.
  Text RowText(int row, int column = 0) const;
  // The first selected row, -1 when none is.
  int SelectedRow() const;
  void DeleteAllRows();

 signals:
  // The right button went down in the row area, before the list handles it.
  void rightPressed();
  // A left click in the row area (on a row or below the rows) has ended,
  // after the list updated its selection.
  void leftClicked();

 protected:
  void mousePressEvent(QMouseEvent* event) override;
  void mouseReleaseEvent(QMouseEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void focusOutEvent(QFocusEvent* event) override;

 private:
  QColor rowBackground_;
};

}  // namespace velmora
