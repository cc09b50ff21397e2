#pragma once

#include <memory>

#include <QWidget>

#include "text/text.h"
#include "upload/upload_batch.h"
#include "upload/upload_outcome.h"

class QMenu;

namespace velmora {

class DropTarget;
class PreviewBox;
class ReportList;
class StatusBar;
class WindowBatchView;

// The program's one window: the file list, the link list, the status bar,
// the preview box, the drop target and the list menu, placed as designed.
class MainWindow final : public QWidget {
  Q_OBJECT
 public:
  // `upload` turns one picture into its link; the program uses UploadImage.
  explicit MainWindow(PictureUploader upload = {});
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

  // Puts the window in the middle of the screen it is on.
  void CentreOnScreen();

  // What the upload workers change, on the GUI thread: the status pane's
  // text, and one handled file's rows in both lists: its link, or the
  // failure in words, with the failure kept as item data on both rows.
  void ShowStatusText(const Text& status);
  void ListUploaded(const Text& link, const Text& name, const Text& path);
  void ListOutcome(const UploadOutcome& outcome, const Text& name, const Text& path);
  // Whether row `row` of the link list (or the file list) is a failed file.
  bool RowFailed(const ReportList& list, int row) const;

  // Whether any upload worker was started, and how many still run.
  bool AnyWorkerStarted() const;
  int RunningWorkers() const;

  ReportList& FileList() const { return *fileList_; }
  ReportList& LinkList() const { return *linkList_; }
  StatusBar& Bar() const { return *statusBar_; }
  PreviewBox& Preview() const { return *preview_; }
  DropTarget& Dropper() const { return *dropTarget_; }
  QMenu& ListMenu() const { return *listMenu_; }

 signals:
  // The window has been closed; the program ends its message loop.
  void closed();
  // The status pane or the lists have changed.
  void stateChanged();

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void PopUpListMenu();

  PictureUploader upload_;
  std::shared_ptr<WindowBatchView> batchView_;
  ReportList* linkList_ = nullptr;
  ReportList* fileList_ = nullptr;
  DropTarget* dropTarget_ = nullptr;
  PreviewBox* preview_ = nullptr;
  StatusBar* statusBar_ = nullptr;
  QMenu* listMenu_ = nullptr;
};

}  // namespace velmora
