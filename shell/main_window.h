#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include <QPointer>
#include <QWidget>

#include "shell/batch_run.h"
#include "shell/desktop_notifier.h"
#include "shell/history_window.h"
#include "shell/listed_file.h"
#include "text/text.h"
#include "upload/environment_uploader.h"
#include "upload/upload_batch.h"
#include "upload/upload_outcome.h"

class QAction;
class QFileDialog;
class QMenu;

namespace velmora {

class DropTarget;
class HistoryRecorder;
class PreviewBox;
class ReportList;
class StatusBar;
class WindowBatchView;

// What the window uses beyond its design. The program takes everything
// from the environment (FromEnvironment); a window made without them
// records nothing and notifies nobody.
struct WindowServices {
  // Turns one picture into its link; by default UploadWithOutcome to the
  // hosts of the environment, lent each file as a mapping of it.
  PictureUploader upload = UploaderFromEnvironment();
  // The upload history's file, shown by "历史记录"; none when there is no
  // place for it.
  std::optional<std::filesystem::path> historyFile;
  // Whether each upload is recorded in that file.
  bool recordHistory = false;
  // Tells the desktop about batches that end while the window is not the
  // active one; none: nobody is told.
  std::optional<DesktopNotifier> notifier;

  // The history at DefaultHistoryFile(), recorded unless VELMORA_NO_HISTORY
  // says not to; notifications on the session bus.
  static WindowServices FromEnvironment();
};

// The program's one window: the file list, the link list, the status bar,
// the preview box, the drop target and the list menu, placed as designed.
class MainWindow final : public QWidget {
  Q_OBJECT
 public:
  // `upload` turns one picture into its link; the program uses UploadImage.
  explicit MainWindow(PictureUploader upload = {});
  explicit MainWindow(WindowServices services);
  ~MainWindow() override;

  // The window's handlers.
  void OnMainWindowCreated();
  void OnLinkListRightPressed();
  void OnFileListRightPressed();
  void OnClearSelected();
  void OnFilesDropped(const Text& dropped);
  // The same with the dropped paths as a list: a path may hold CR or LF,
  // which the text could not carry whole.
  void OnPathsDropped(TextList paths);
  // Ctrl+V: picture data on the clipboard is uploaded as a batch of one
  // picture from memory; file URLs are handled as a drop of those files.
  void OnPasteRequested();
  // Ctrl+O: the desktop's file chooser; the chosen files are handled as a
  // drop of them. Returns the chooser.
  QFileDialog* OnOpenRequested();
  // The list menu's "历史记录": shows the history window, made on first use.
  void OnHistorySelected();
  // The list menu's "重新上传" on the failed rows numbered `id`: the file (or
  // the kept picture) goes up again in a worker, and the new outcome takes
  // the rows' place.
  void OnRetrySelected(std::uint64_t id);

  // Puts the window in the middle of the screen it is on.
  void CentreOnScreen();

  // What the upload workers change, on the GUI thread: the status pane's
  // text, and one handled file's rows in both lists: its link, or the
  // failure in words, with the failure kept as item data on both rows.
  void ShowStatusText(const Text& status);
  void ListUploaded(const Text& link, const Text& name, const Text& path);
  void ListOutcome(const UploadOutcome& outcome, const Text& name, const Text& path);
  // The same with all the window keeps of the file; replaces the rows of an
  // earlier try in place when `file.replaces` names rows still listed.
  void ShowOutcome(const UploadOutcome& outcome, const ListedFile& file);
  // The status pane's tip while a file uploads (progress_text.h).
  void ShowProgressTip(const Text& tip);
  // The notice pane's tip: the history cannot be used, and why.
  void ShowHistoryProblem(const Text& reason);
  // A batch has ended; the desktop is told when the window is not active.
  void OnBatchEnded(int uploaded, int failed);

  // Whether row `row` of the link list (or the file list) is a failed file.
  bool RowFailed(const ReportList& list, int row) const;
  // The number (kUploadIdRole) of a row of either list; none for no row.
  std::optional<std::uint64_t> RowId(const ReportList& list, int row) const;
  // The row of `list` numbered `id`; -1 when it is no longer listed.
  int RowOf(const ReportList& list, std::uint64_t id) const;
  // Whether the rows numbered `id` can be tried again: failed, with a file
  // to read or a kept picture, and not being tried already.
  bool CanRetry(std::uint64_t id) const;

  // Whether any upload worker was started, and how many still run.
  bool AnyWorkerStarted() const;
  int RunningWorkers() const;

  ReportList& FileList() const { return *fileList_; }
  ReportList& LinkList() const { return *linkList_; }
  StatusBar& Bar() const { return *statusBar_; }
  PreviewBox& Preview() const { return *preview_; }
  DropTarget& Dropper() const { return *dropTarget_; }
  QMenu& ListMenu() const { return *listMenu_; }
  // The history window, once "历史记录" has made it.
  HistoryWindow* History() const { return historyWindow_; }

 signals:
  // The window has been closed; the program ends its message loop.
  void closed();
  // The status pane (its text or tips) or the lists have changed.
  void stateChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  struct MenuItems {
    QAction* clear = nullptr;
    QAction* history = nullptr;
    QList<QAction*> formats;
    QAction* retry = nullptr;
  };

  void BuildListMenu();
  void PopUpListMenu(ReportList& pressed);
  // Starts a worker for the items; `options` are the batch's own. False
  // when no thread could be started.
  bool StartWorker(std::vector<UploadItem> items, BatchRun::Options options);
  // Adds a new pair of rows numbered `id`.
  void AddRowPair(const UploadOutcome& outcome, const ListedFile& file, std::uint64_t id);
  // Marks a link row and a file row as the outcome says.
  void MarkRows(const UploadOutcome& outcome, int linkRow, int fileRow);

  PictureUploader upload_;
  std::shared_ptr<HistoryRecorder> history_;
  std::optional<std::filesystem::path> historyFile_;
  std::optional<DesktopNotifier> notifier_;
  std::shared_ptr<WindowBatchView> batchView_;
  ReportList* linkList_ = nullptr;
  ReportList* fileList_ = nullptr;
  DropTarget* dropTarget_ = nullptr;
  PreviewBox* preview_ = nullptr;
  StatusBar* statusBar_ = nullptr;
  QMenu* listMenu_ = nullptr;
  MenuItems menuItems_;
  // The rows the open list menu is about, by number; none for no row.
  std::optional<std::uint64_t> menuRow_;
  QPointer<HistoryWindow> historyWindow_;
  std::uint64_t nextRowId_ = 1;
  // Failed pictures from memory, by the number of their rows.
  std::map<std::uint64_t, ByteSet> pastedBytes_;
  // Rows being tried again.
  std::set<std::uint64_t> retrying_;
  bool historyProblemShown_ = false;
};

}  // namespace velmora
