// Where the window's uploads start: drops, pastes, the open dialog and
// another try of a failed file each become a batch on a worker thread.
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>
#include <system_error>
#include <thread>

#include "shell/batch_run.h"
#include "shell/batch_view_qt.h"
#include "shell/clipboard_upload.h"
#include "shell/dropped_files.h"
#include "shell/failure_words.h"
#include "shell/main_window.h"
#include "shell/open_pictures_dialog.h"
#include "shell/report_list.h"
#include "shell/row_roles.h"
#include "upload/history_recorder.h"

namespace velmora {

void MainWindow::OnPathsDropped(TextList paths) {
  ReplaceDroppedFiles(std::move(paths));
  // The worker gets its own copy, taken now: later drops replace the shared
  // list under running workers, and each dropped picture must be uploaded
  // once and listed with its own name and link.
  std::vector<UploadItem> items;
  for (const Text& path : DroppedFiles()) items.push_back(UploadItem::File(path));
  StartWorker(std::move(items), {});
}

void MainWindow::OnPasteRequested() {
  const QMimeData* data = QGuiApplication::clipboard()->mimeData();
  if (data == nullptr) return;
  Paste paste = PasteFrom(*data);
  switch (paste.kind) {
    case PasteKind::Nothing:
      return;
    case PasteKind::Files:
      OnPathsDropped(paste.Paths());
      return;
    case PasteKind::Picture:
      break;
  }
  BatchRun::Options options;
  // Kept in case the upload fails: the clipboard may hold something else
  // by the time the user tries again.
  options.pastedBytes = paste.items.front().bytes;
  StartWorker(std::move(paste.items), std::move(options));
}

QFileDialog* MainWindow::OnOpenRequested() {
  return OpenPicturesDialog(*this, [this](const TextList& paths) { OnPathsDropped(paths); });
}

void MainWindow::OnRetrySelected(std::uint64_t id) {
  if (!CanRetry(id)) return;
  const int fileRow = RowOf(*fileList_, id);
  const QTableWidgetItem* pathCell = fileList_->item(fileRow, 1);
  const QTableWidgetItem* nameCell = fileList_->item(fileRow, 0);
  const QByteArray path =
      pathCell != nullptr ? pathCell->data(kRawBytesRole).toByteArray() : QByteArray();
  const QByteArray name =
      nameCell != nullptr ? nameCell->data(kRawBytesRole).toByteArray() : QByteArray();
  BatchRun::Options options;
  options.replaces = id;
  std::vector<UploadItem> items;
  if (!path.isEmpty()) {
    items.push_back(UploadItem::File(Text(path.toStdString())));
  } else {
    const auto kept = pastedBytes_.find(id);
    if (kept == pastedBytes_.end()) return;
    options.pastedBytes = kept->second;
    items.push_back(UploadItem::Picture(Text(name.toStdString()), kept->second));
  }
  retrying_.insert(id);
  if (!StartWorker(std::move(items), std::move(options))) retrying_.erase(id);
}

bool MainWindow::StartWorker(std::vector<UploadItem> items, BatchRun::Options options) {
  std::shared_ptr<WindowBatchView> view = batchView_;
  view->WorkerStarted();
  try {
    std::thread([view, items = std::move(items), options = std::move(options), upload = upload_,
                 history = history_]() mutable {
      // A file's failure is listed by the batch itself; anything thrown
      // past it must still not end the program.
      try {
        BatchRun run(view, std::move(options));
        RecordingBatchView recorded(run, history.get(), FailureCause);
        UploadItems(std::move(items), recorded, upload);
      } catch (...) {
      }
      view->WorkerEnded();
    }).detach();
    return true;
  } catch (const std::system_error&) {
    // No thread, no batch; a drop has still replaced the list.
    view->WorkerEnded();
    return false;
  }
}

}  // namespace velmora
