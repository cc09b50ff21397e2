#include "shell/history_window.h"

#include <QClipboard>
#include <QDateTime>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QTableWidget>
#include <QTimer>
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

HistoryWindow::HistoryWindow(const std::filesystem::path& file, QWidget* parent)
    : QWidget(parent, Qt::Window) {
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

  // Typing restarts the wait: the history is searched once the typing
  // pauses, not at every key.
  filterDelay_ = new QTimer(this);
  filterDelay_->setSingleShot(true);
  filterDelay_->setInterval(kFilterDelay);
  connect(filterDelay_, &QTimer::timeout, this, [this] { Ask(false); });
  connect(filter_, &QLineEdit::textChanged, this, [this] {
    ++asked_;  // busy from the first key on
    filterDelay_->start();
  });
  connect(table_, &QTableWidget::cellClicked, this,
          [this](int row, int) { OnHistoryRowClicked(row); });

  if (!file.empty()) {
    // Answers come from the query's thread; the window takes them on its
    // own. Qt drops those still on the way when the window goes.
    query_ = std::make_unique<HistoryWindowQuery>(file, [this](int number, HistoryRows rows) {
      QMetaObject::invokeMethod(
          this,
          [this, number, rows = std::move(rows)]() mutable { Answered(number, std::move(rows)); },
          Qt::QueuedConnection);
    });
  }
}

HistoryWindow::~HistoryWindow() = default;

void HistoryWindow::SetFilterDelay(std::chrono::milliseconds delay) {
  filterDelay_->setInterval(delay);
}

void HistoryWindow::Refresh() {
  filterDelay_->stop();
  ++asked_;
  Ask(true);
}

void HistoryWindow::Ask(bool reopen) {
  if (!query_) {
    Answered(asked_, HistoryRows{{}, HistoryError{design::kHistoryNoPlace}});
    return;
  }
  query_->Ask({asked_, FromQString(filter_->text()), kHistoryWindowRows, reopen});
}

void HistoryWindow::Answered(int number, HistoryRows rows) {
  if (number != asked_) return;  // an older read, overtaken
  answered_ = number;
  if (!rows.error.ok()) {
    ShowError(query_ ? Tr(design::kHistoryErrorPrefix) + QString::fromStdString(rows.error.message)
                     : Tr(design::kHistoryNoPlace));
  } else {
    ShowError({});
  }
  List(std::move(rows.entries));
  emit listed();
}

void HistoryWindow::ShowError(const QString& message) {
  error_->setText(message);
  error_->setVisible(!message.isEmpty());
}

void HistoryWindow::List(std::vector<HistoryEntry> entries) {
  listed_ = std::move(entries);
  // One repaint for the whole list, not one per cell.
  table_->setUpdatesEnabled(false);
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
  table_->setUpdatesEnabled(true);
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
