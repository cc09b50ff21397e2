// The rows of handled files: each file gets a link row on top of the link
// list and a file row at the bottom of the file list, both carrying the
// same number, so that another try can find and replace them wherever the
// lists have moved them since.
#include <QTableWidgetItem>

#include "shell/failure_words.h"
#include "shell/main_window.h"
#include "shell/qt_text.h"
#include "shell/report_list.h"
#include "shell/row_roles.h"
#include "shell/window_design.h"

namespace velmora {

namespace {

QByteArray RawBytes(const Text& text) {
  return QByteArray(text.view().data(), static_cast<qsizetype>(text.view().size()));
}

}  // namespace

void MainWindow::ListUploaded(const Text& link, const Text& name, const Text& path) {
  ListOutcome(UploadOutcome{link}, name, path);
}

void MainWindow::ListOutcome(const UploadOutcome& outcome, const Text& name, const Text& path) {
  ShowOutcome(outcome, ListedFile{name, path, std::nullopt, std::nullopt});
}

void MainWindow::ShowOutcome(const UploadOutcome& outcome, const ListedFile& file) {
  std::uint64_t id = 0;
  int linkRow = -1, fileRow = -1;
  if (file.replaces) {
    retrying_.erase(*file.replaces);
    linkRow = RowOf(*linkList_, *file.replaces);
    fileRow = RowOf(*fileList_, *file.replaces);
  }
  if (linkRow >= 0 && fileRow >= 0) {
    // In place: both rows keep their places, so the lists stay paired.
    id = *file.replaces;
    // The cell keeps its item data (its number, its file's name); only the
    // text changes.
    linkList_->item(linkRow, 0)
        ->setText(ToQString(outcome.failed() ? FailedRowText(outcome) : outcome.link));
    MarkRows(outcome, linkRow, fileRow);
  } else {
    // The rows were cleared while the file went up again: it is listed
    // anew, as any handled file is.
    id = nextRowId_++;
    AddRowPair(outcome, file, id);
  }
  pastedBytes_.erase(id);
  if (outcome.failed() && file.pastedBytes) pastedBytes_.emplace(id, *file.pastedBytes);
  emit stateChanged();
}

void MainWindow::AddRowPair(const UploadOutcome& outcome, const ListedFile& file,
                            std::uint64_t id) {
  linkList_->InsertRow(0, outcome.failed() ? FailedRowText(outcome) : outcome.link);
  const int fileRow = fileList_->InsertRow(-1, file.name);
  fileList_->SetCellText(fileRow, 1, file.path);
  // The lists show what Qt can draw of a name; the bytes themselves stay
  // with the row, for whatever is done with the file later.
  fileList_->item(fileRow, 0)->setData(kRawBytesRole, RawBytes(file.name));
  fileList_->item(fileRow, 1)->setData(kRawBytesRole, RawBytes(file.path));
  // The link row keeps its own file's name: the two lists run in opposite
  // orders, so a link's name is never looked up by position.
  linkList_->item(0, 0)->setData(kFileNameRole, RawBytes(file.name));
  for (QTableWidgetItem* cell : {linkList_->item(0, 0), fileList_->item(fileRow, 0)}) {
    cell->setData(kUploadIdRole, QVariant::fromValue<quint64>(id));
  }
  MarkRows(outcome, 0, fileRow);
}

void MainWindow::MarkRows(const UploadOutcome& outcome, int linkRow, int fileRow) {
  for (QTableWidgetItem* cell : {linkList_->item(linkRow, 0), fileList_->item(fileRow, 0)}) {
    if (cell == nullptr) continue;
    if (outcome.failed()) {
      cell->setData(kFailureRole, static_cast<int>(outcome.failure));
      cell->setForeground(design::kFailedRowTextColor);
    } else {
      cell->setData(kFailureRole, QVariant());
      cell->setData(Qt::ForegroundRole, QVariant());
    }
  }
}

bool MainWindow::RowFailed(const ReportList& list, int row) const {
  const QTableWidgetItem* cell = list.item(row, 0);
  return cell != nullptr && cell->data(kFailureRole).isValid();
}

std::optional<std::uint64_t> MainWindow::RowId(const ReportList& list, int row) const {
  const QTableWidgetItem* cell = list.item(row, 0);
  if (cell == nullptr || !cell->data(kUploadIdRole).isValid()) return std::nullopt;
  return cell->data(kUploadIdRole).value<quint64>();
}

int MainWindow::RowOf(const ReportList& list, std::uint64_t id) const {
  for (int row = 0; row < list.rowCount(); ++row) {
    if (RowId(list, row) == id) return row;
  }
  return -1;
}

bool MainWindow::CanRetry(std::uint64_t id) const {
  if (retrying_.count(id) != 0) return false;
  const int fileRow = RowOf(*fileList_, id);
  if (fileRow < 0 || !RowFailed(*fileList_, fileRow) || RowOf(*linkList_, id) < 0) return false;
  const QTableWidgetItem* path = fileList_->item(fileRow, 1);
  const bool hasPath = path != nullptr && !path->data(kRawBytesRole).toByteArray().isEmpty();
  return hasPath || pastedBytes_.count(id) != 0;
}

}  // namespace velmora
