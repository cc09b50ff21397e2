// The rows of the handled files: the lists show the window's records, each
// file's link row on top of the link list and its file row at the bottom
// of the file list. Rows are only ever added this way or all cleared, so
// file row i shows record i and link row i the i-th record from the end.
#include <QTableWidgetItem>

#include "shell/failure_words.h"
#include "shell/main_window.h"
#include "shell/qt_text.h"
#include "shell/report_list.h"
#include "shell/window_design.h"

namespace velmora {

namespace {

Text LinkRowText(const UploadRecord& record) {
  return record.failed() ? FailedRowText(record.outcome) : record.outcome.link;
}

// A failed file's rows are drawn in the failure colour.
void MarkRow(ReportList& list, int row, const UploadRecord& record) {
  QTableWidgetItem* cell = list.item(row, 0);
  if (cell == nullptr) return;
  if (record.failed()) {
    cell->setForeground(design::kFailedRowTextColor);
  } else {
    cell->setData(Qt::ForegroundRole, QVariant());
  }
}

}  // namespace

void MainWindow::ShowRecordChange(const RecordChange& change) {
  const std::vector<UploadRecord>& records = records_.all();
  switch (change.kind) {
    case RecordChange::Kind::Cleared:
      fileList_->DeleteAllRows();
      linkList_->DeleteAllRows();
      break;
    case RecordChange::Kind::Added: {
      // The lists show what Qt can draw of a name or path; the bytes
      // themselves stay with the record.
      const UploadRecord& record = records.at(change.index);
      linkList_->InsertRow(0, LinkRowText(record));
      const int fileRow = fileList_->InsertRow(-1, record.name);
      fileList_->SetCellText(fileRow, 1, record.path);
      MarkRow(*linkList_, 0, record);
      MarkRow(*fileList_, fileRow, record);
      break;
    }
    case RecordChange::Kind::Replaced: {
      // In place: both rows keep their places, so the lists stay paired.
      const UploadRecord& record = records.at(change.index);
      const int fileRow = static_cast<int>(change.index);
      const int linkRow = static_cast<int>(records.size() - 1 - change.index);
      if (QTableWidgetItem* cell = linkList_->item(linkRow, 0)) {
        cell->setText(ToQString(LinkRowText(record)));
      }
      MarkRow(*linkList_, linkRow, record);
      MarkRow(*fileList_, fileRow, record);
      break;
    }
  }
  emit stateChanged();
}

const UploadRecord* MainWindow::RecordOfRow(const ReportList& list, int row) const {
  const std::vector<UploadRecord>& records = records_.all();
  if (row < 0 || static_cast<std::size_t>(row) >= records.size()) return nullptr;
  const std::size_t index = &list == linkList_ ? records.size() - 1 - static_cast<std::size_t>(row)
                                               : static_cast<std::size_t>(row);
  return &records[index];
}

}  // namespace velmora
