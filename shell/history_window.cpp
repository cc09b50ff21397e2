#include "shell/history_window.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QVBoxLayout>

#include "shell/qt_text.h"
#include "shell/translated.h"
#include "shell/window_design.h"

namespace velmora {

namespace {

QString Utf8(const char* text) { return QString::fromUtf8(text); }

QTableWidgetItem* Cell(const QString& text, const QString& tip = {}) {
  auto* item = new QTableWidgetItem(text);
  item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
  if (!tip.isEmpty()) item->setToolTip(tip);
  return item;
}

}  // namespace

HistoryWindow::HistoryWindow(QWidget* parent) : QWidget(parent, Qt::Window) {
  setWindowTitle(Tr(design::kHistoryWindowTitle));
  setWindowModality(Qt::NonModal);

  filter_ = new QLineEdit(this);
  filter_->setObjectName("historyFilter");
  filter_->setPlaceholderText(Tr(design::kHistoryFilterHint));
  filter_->setClearButtonEnabled(true);

  error_ = new QLabel(this);
  error_->setObjectName("historyError");
  error_->setWordWrap(true);
  error_->setTextFormat(Qt::PlainText);
  error_->setTextInteractionFlags(Qt::TextSelectableByMouse);
  error_->hide();

  table_ = new QTableWidget(0, 3, this);
  table_->setObjectName("historyTable");
  table_->setHorizontalHeaderLabels({Tr(design::kHistoryTimeTitle), Tr(design::kHistoryNameTitle),
                                     Tr(design::kHistoryOutcomeTitle)});
  table_->setColumnWidth(0, design::kHistoryTimeWidth);
  table_->setColumnWidth(1, design::kHistoryNameWidth);
  table_->setColumnWidth(2, design::kHistoryOutcomeWidth);
  table_->horizontalHeader()->setStretchLastSection(true);
  table_->verticalHeader()->hide();
  table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
  table_->setSelectionBehavior(QAbstractItemView::SelectRows);
  table_->setSelectionMode(QAbstractItemView::SingleSelection);
  table_->setWordWrap(false);

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(filter_);
  layout->addWidget(error_);
  layout->addWidget(table_);
  resize(design::kHistoryTimeWidth + design::kHistoryNameWidth + design::kHistoryOutcomeWidth + 40,
         420);

  connect(filter_, &QLineEdit::textChanged, this, [this] { Refresh(); });
  connect(table_, &QTableWidget::cellClicked, this,
          [this](int row, int) { OnHistoryRowClicked(row); });
}

HistoryWindow::HistoryWindow(HistoryStore& store, QWidget* parent) : HistoryWindow(parent) {
  store_ = &store;
}

HistoryWindow::HistoryWindow(const std::filesystem::path& file, QWidget* parent)
    : HistoryWindow(parent) {
  if (file.empty()) {
    openError_ = Tr(design::kHistoryNoPlace);
    return;
  }
  HistoryOpening opening = HistoryStore::Open(file);
  ownStore_ = std::move(opening.store);
  store_ = ownStore_.get();
  if (store_ == nullptr) {
    openError_ = Tr(design::kHistoryErrorPrefix) + QString::fromStdString(opening.error.message);
  }
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::Refresh() {
  if (store_ == nullptr) {
    ShowError(openError_);
    List({});
    return;
  }
  HistoryRows rows = store_->Recent(kHistoryWindowRows, FromQString(filter_->text()));
  if (!rows.error.ok()) {
    ShowError(Tr(design::kHistoryErrorPrefix) + QString::fromStdString(rows.error.message));
  } else {
    ShowError({});
  }
  List(std::move(rows.entries));
}

void HistoryWindow::ShowError(const QString& message) {
  error_->setText(message);
  error_->setVisible(!message.isEmpty());
}

void HistoryWindow::List(std::vector<HistoryEntry> entries) {
  listed_ = std::move(entries);
  table_->clearContents();
  table_->setRowCount(static_cast<int>(listed_.size()));
  const QString failed = Tr(design::kHistoryFailedPrefix);
  for (int row = 0; row < table_->rowCount(); ++row) {
    const HistoryEntry& entry = listed_[static_cast<size_t>(row)];
    const QString time = QDateTime::fromSecsSinceEpoch(entry.time)
                             .toLocalTime()
                             .toString(Utf8(design::kHistoryTimeFormat));
    const QString outcome = ToQString(entry.outcome);
    table_->setItem(row, 0, Cell(time));
    table_->setItem(row, 1, Cell(ToQString(entry.name), ToQString(entry.path)));
    table_->setItem(row, 2, entry.succeeded ? Cell(outcome) : Cell(failed + outcome, outcome));
  }
}

void HistoryWindow::OnHistoryRowClicked(int row) {
  if (row < 0 || row >= static_cast<int>(listed_.size())) return;
  const HistoryEntry& entry = listed_[static_cast<size_t>(row)];
  if (!entry.succeeded || entry.outcome.empty()) return;
  // The link comes from the record; the cell's text is only for showing.
  const QString link = ToQString(entry.outcome);
  QGuiApplication::clipboard()->setText(link);
  emit linkCopied(link);
}

void HistoryWindow::showEvent(QShowEvent* event) {
  Refresh();
  QWidget::showEvent(event);
}

}  // namespace velmora
