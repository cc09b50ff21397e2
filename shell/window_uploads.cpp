// Where the window's uploads start: drops, pastes, the open dialog and
// another try of a failed file each become a batch on the window's worker.
#include <QClipboard>
#include <QFileDialog>
#include <QGuiApplication>
#include <QMimeData>

#include "shell/batch_run.h"
#include "shell/batch_view_qt.h"
#include "shell/clipboard_upload.h"
#include "shell/dropped_files.h"
#include "shell/failure_words.h"
#include "shell/main_window.h"
#include "shell/open_pictures_dialog.h"
#include "upload/history_recorder.h"

namespace velmora {

void MainWindow::OnPathsDropped(TextList paths) {
  ReplaceDroppedFiles(std::move(paths));
  // The batch gets its own copy, taken now: later drops replace the shared
  // list while earlier batches wait or run, and each dropped picture must
  // be uploaded once and listed with its own name and link.
  std::vector<UploadItem> items;
  for (const Text& path : DroppedFiles()) items.push_back(UploadItem::File(path));
  StartBatch(std::move(items), {});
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
  StartBatch(std::move(paste.items), std::move(options));
}

QFileDialog* MainWindow::OnOpenRequested() {
  return OpenPicturesDialog(*this, [this](const TextList& paths) { OnPathsDropped(paths); });
}

void MainWindow::OnRetrySelected(std::uint64_t number) {
  std::optional<UploadItem> item = records_.StartRetry(number);
  if (!item) return;
  BatchRun::Options options;
  options.replaces = number;
  if (item->InMemory()) options.pastedBytes = item->bytes;
  std::vector<UploadItem> items;
  items.push_back(std::move(*item));
  if (!StartBatch(std::move(items), std::move(options))) records_.CancelRetry(number);
}

bool MainWindow::StartBatch(std::vector<UploadItem> items, BatchRun::Options options) {
  // The batch holds copies and shares, never the window: it may still be
  // waiting or running when the window goes.
  return worker_.Add([view = batchView_, items = std::move(items), options = std::move(options),
                      upload = upload_,
                      history = history_](const std::shared_ptr<UploadStop>& stop) mutable {
    BatchRun run(view, std::move(options));
    RecordingBatchView recorded(run, history.get(), FailureCause);
    UploadItems(std::move(items), recorded, upload, stop);
  });
}

void MainWindow::StopUploads() {
  // The view first: a batch waiting for the GUI thread is released rather
  // than waited for, and nothing it does afterwards reaches the window.
  batchView_->Close();
  worker_.Stop();
}

}  // namespace velmora
