#pragma once

#include <QPointer>
#include <QWidget>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "shell/batch_run.h"
#include "shell/desktop_notifier.h"
#include "shell/history_window.h"
#include "shell/link_format_menu.h"
#include "shell/screen_capture.h"
#include "shell/strip_metadata_choice.h"
#include "shell/window_settings.h"
#include "text/text.h"
#include "upload/environment_uploader.h"
#include "upload/upload_batch.h"
#include "upload/upload_outcome.h"
#include "upload/upload_records.h"
#include "upload/upload_worker.h"

class QAction;
class QFileDialog;
class QMenu;

namespace velmora {

class DropTarget;
class HistoryRecorder;
class PreviewBox;
class ReportList;
class SendBar;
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
  // Where the window's lasting choices are kept; none: they last one run.
  std::optional<std::filesystem::path> settingsFile;
  // How "截图上传" takes its screenshot (screen_capture.h).
  CaptureSettings capture;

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
  // The list menu's "重新上传" on the failed record numbered `number`: the
  // file (or the kept picture) goes up again on the worker, and the new
  // outcome takes the record's place, and its rows'.
  void OnRetrySelected(std::uint64_t number);
  // The list menu's "截图上传" and Ctrl+Shift+A: the window hides, a
  // screenshot is taken (screen_capture.h) and uploaded as a batch of one
  // picture from memory, named screenshot-YYYYMMDD-HHMMSS.png; its link
  // goes to the clipboard. A cancel or a failure uploads nothing and says
  // so in the status pane. Ignored while a capture is under way.
  void OnCaptureRequested(CaptureKind kind = CaptureKind::Any);
  // The capture under way, if any.
  ScreenCapture* Capture() const { return capture_; }

  // The list menu's "导入上传配置…": the desktop's file chooser for a .sxcu or
  // a destination file of ours, imported once chosen. Returns the chooser.
  QFileDialog* OnImportDestinationRequested();
  // Adds the destination in `file` to the destinations; a file that cannot
  // be imported is said in a message box. Returns the name it got, or none.
  std::optional<std::string> ImportDestinationFile(const std::filesystem::path& file);
  // A destination of the "上传目标" submenu was chosen: it becomes current,
  // for the window's next picture and the CLI's.
  void OnDestinationChosen(const std::string& name);
  // The list menu's "从图床删除" on the record numbered `number`, once the
  // user has agreed: a custom uploader's deletion URL opens in the browser,
  // a bucket's object (or the built-in host's upload) is deleted here.
  void OnDeleteUploadSelected(std::uint64_t number);
  // The "上传目标" submenu, filled afresh each time the list menu opens.
  QMenu& DestinationsMenu() const { return *menuItems_.destinations; }

  // Puts the window in the middle of the screen it is on.
  void CentreOnScreen();

  // The handled files, which the two lists show: each file's link row on
  // top of the link list (the newest first), its name and full path at the
  // bottom of the file list (in the order handled). A change to them is
  // shown at once.
  UploadRecords& Records() { return records_; }
  const UploadRecords& Records() const { return records_; }
  // The one thread the window's batches run on, in the order they came.
  const UploadWorker& Worker() const { return worker_; }

  ReportList& FileList() const { return *fileList_; }
  ReportList& LinkList() const { return *linkList_; }
  StatusBar& Bar() const { return *statusBar_; }
  SendBar& SendProgress() const { return *sendBar_; }
  PreviewBox& Preview() const { return *preview_; }
  DropTarget& Dropper() const { return *dropTarget_; }
  QMenu& ListMenu() const { return *listMenu_; }
  // The history window, once "历史记录" has made it.
  HistoryWindow* History() const { return historyWindow_; }
  // The choices that outlast a run ("上传后复制链接" and its format).
  WindowSettings& Settings() { return settings_; }

 signals:
  // The window has been closed, its worker stopped and joined; the program
  // ends its message loop.
  void closed();
  // The status pane (its text or tips) or the lists have changed.
  void stateChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  // Where the workers' changes arrive, on the GUI thread.
  friend class WindowBatchView;

  struct MenuItems {
    QAction* clear = nullptr;
    QAction* history = nullptr;
    QList<QAction*> formats;
    QAction* retry = nullptr;
    QAction* copyAfterBatch = nullptr;
    QMenu* destinations = nullptr;
    QAction* importDestination = nullptr;
    QAction* deleteUpload = nullptr;
    QAction* stripMetadata = nullptr;
  };

  // The status pane's text (the first of the wordings that fits it), its
  // tip while a file uploads (progress_text.h),
  // and the notice pane's tip when the history cannot be used.
  void ShowStatusText(const Text& whole, const TextList& wordings);
  void ShowProgressTip(const Text& tip);
  // The thin bar in the status pane while a large picture goes up.
  void ShowSendProgress(const UploadProgress& progress);
  void ShowHistoryProblem(const Text& reason, bool kept = false);
  // A batch has ended; the desktop is told when the window is not active.
  void OnBatchEnded(int uploaded, int failed);
  // A batch has ended with these links, in the order their files were
  // handled: unless turned off, they go to the clipboard, one a line, in
  // the format a link was last copied in.
  void CopyBatchLinks(const std::vector<LinkAndFile>& links);
  // A screenshot went up: its link goes to the clipboard, and the desktop
  // is told when the window is not active.
  void OnCaptureUploaded(const Text& link);
  void OnCaptureFinished(const CaptureOutcome& outcome);
  void BuildCaptureItem();

  // Shows a change of the records in both lists.
  void ShowRecordChange(const RecordChange& change);
  // The record that row `row` of `list` shows; null for no row.
  const UploadRecord* RecordOfRow(const ReportList& list, int row) const;

  void BuildListMenu();
  // Adds the destination items after the others (window_destinations.cpp).
  void BuildDestinationItems();
  // Lists the destinations in the submenu, the current one checked.
  void RefreshDestinationsMenu();
  // Tells the user `text` in a message box that does not block the window.
  void ShowNote(const QString& text, bool problem);
  void PopUpListMenu(ReportList& pressed);
  // Queues a batch of the items on the worker; `options` are the batch's
  // own. False when the worker takes no more.
  bool StartBatch(std::vector<UploadItem> items, BatchRun::Options options);
  // Ends the batches for good: nothing reaches the window any more, and
  // the worker's thread is joined.
  void StopUploads();

  StripMetadataChoice stripMetadata_;
  PictureUploader upload_;
  std::shared_ptr<HistoryRecorder> history_;
  std::optional<std::filesystem::path> historyFile_;
  std::optional<DesktopNotifier> notifier_;
  std::shared_ptr<WindowBatchView> batchView_;
  UploadRecords records_;
  ReportList* linkList_ = nullptr;
  ReportList* fileList_ = nullptr;
  DropTarget* dropTarget_ = nullptr;
  PreviewBox* preview_ = nullptr;
  StatusBar* statusBar_ = nullptr;
  SendBar* sendBar_ = nullptr;
  QMenu* listMenu_ = nullptr;
  MenuItems menuItems_;
  // The record the open list menu is about, by number; none for no row.
  std::optional<std::uint64_t> menuRow_;
  QPointer<HistoryWindow> historyWindow_;
  bool historyProblemShown_ = false;
  WindowSettings settings_;
  CaptureSettings captureSettings_;
  QPointer<ScreenCapture> capture_;
  QAction* captureItem_ = nullptr;
  // Whether the window hid itself for the capture under way.
  bool hiddenForCapture_ = false;
  bool historyLossShown_ = false;
  // Last: joined first, while everything its batches reach is still there.
  UploadWorker worker_;
};

}  // namespace velmora
