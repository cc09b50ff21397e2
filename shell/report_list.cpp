#include "shell/report_list.h"

#include <QFont>
#include <QFontDatabase>
#include <QHeaderView>
#include <QMouseEvent>
#include <QStyledItemDelegate>

#include "shell/qt_text.h"
#include "shell/translated.h"
#include "shell/window_design.h"

namespace velmora {

namespace {

// Paints each cell over the list's row colour, and drops the selection
// highlight whenever the list lacks the keyboard focus.
class RowDelegate final : public QStyledItemDelegate {
 public:
  RowDelegate(QColor rowBackground, QAbstractItemView* view)
      : QStyledItemDelegate(view), rowBackground_(rowBackground), view_(view) {}

 protected:
  void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
    QStyledItemDelegate::initStyleOption(option, index);
    option->backgroundBrush = rowBackground_;
    if (!view_->hasFocus()) option->state &= ~QStyle::State_Selected;
    option->state &= ~QStyle::State_HasFocus;
  }

 private:
  QColor rowBackground_;
  QAbstractItemView* view_;
};

QFont ListFont() {
  QFont font;
  // Only the families this machine has: for each missing one, Qt would ask
  // fontconfig for a substitute before trying the next, which made the
  // lists the slowest part of showing the window.
  const QStringList installed = QFontDatabase::families();
  QStringList families;
  for (const char* family : design::kListFontFamilies) {
    const QString name = QString::fromUtf8(family);
    if (installed.contains(name, Qt::CaseInsensitive)) families << name;
  }
  if (families.isEmpty()) {
    for (const char* family : design::kListFontFamilies) families << QString::fromUtf8(family);
  }
  font.setFamilies(families);
  font.setPixelSize(design::kListFontPixelSize);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  font.setUnderline(false);
  font.setStrikeOut(false);
  return font;
}

}  // namespace

ReportList::ReportList(const ReportListLook& look, QWidget* parent)
    : QTableWidget(0, 2, parent), rowBackground_(look.rowBackground) {
  setObjectName(QString::fromUtf8(look.name));
  setFont(ListFont());
  setFrameStyle(QFrame::WinPanel | QFrame::Sunken);

  QPalette colours = palette();
  colours.setColor(QPalette::Base, look.background);
  colours.setColor(QPalette::Text, design::kListTextColor);
  colours.setColor(QPalette::HighlightedText, Qt::white);
  setPalette(colours);
  setItemDelegate(new RowDelegate(look.rowBackground, this));

  setHorizontalHeaderLabels({Tr(look.column0Title), QString()});
  QHeaderView* header = horizontalHeader();
  header->setMinimumSectionSize(1);
  header->setStretchLastSection(false);
  header->setSectionsMovable(true);
  header->setSectionsClickable(true);
  header->setHighlightSections(false);
  header->setSortIndicatorShown(false);
  header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  header->setSectionResizeMode(QHeaderView::Interactive);
  setColumnWidth(0, look.column0Width);
  setColumnWidth(1, design::kColumn1Width);
  verticalHeader()->hide();
  verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 4);

  setShowGrid(look.gridLines);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setSelectionMode(QAbstractItemView::SingleSelection);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setSortingEnabled(false);
  setMouseTracking(false);
  setWordWrap(false);
  setCornerButtonEnabled(false);
  // Tab leaves the list for the next control instead of walking its cells.
  setTabKeyNavigation(false);
  setFocusPolicy(Qt::StrongFocus);
}

int ReportList::InsertRow(int position, const Text& text) {
  const int row = (position < 0 || position > rowCount()) ? rowCount() : position;
  insertRow(row);
  SetCellText(row, 0, text);
  return row;
}

void ReportList::SetCellText(int row, int column, const Text& text) {
  if (row < 0 || row >= rowCount() || column < 0 || column >= columnCount()) return;
  auto* cell = new QTableWidgetItem(ToQString(text));
  cell->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled);
  cell->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setItem(row, column, cell);
}

Text ReportList::RowText(int row, int column) const {
  const QTableWidgetItem* cell = item(row, column);
  return cell ? FromQString(cell->text()) : Text();
}

int ReportList::SelectedRow() const {
  for (int row = 0; row < rowCount(); ++row) {
    if (selectionModel()->isRowSelected(row, QModelIndex())) return row;
  }
  return -1;
}

void ReportList::DeleteAllRows() { setRowCount(0); }

void ReportList::mousePressEvent(QMouseEvent* event) {
  // The menu pops up before the press reaches the list, as the press would
  // on the platform the design comes from; the list then handles it anyway.
  if (event->button() == Qt::RightButton) emit rightPressed();
  QTableWidget::mousePressEvent(event);
}

void ReportList::mouseReleaseEvent(QMouseEvent* event) {
  QTableWidget::mouseReleaseEvent(event);
  if (event->button() == Qt::LeftButton &&
      viewport()->rect().contains(event->position().toPoint())) {
    emit leftClicked();
  }
}

void ReportList::focusInEvent(QFocusEvent* event) {
  QTableWidget::focusInEvent(event);
  viewport()->update();
}

void ReportList::focusOutEvent(QFocusEvent* event) {
  QTableWidget::focusOutEvent(event);
  viewport()->update();
}

}  // namespace velmora
