#include "shell/main_window.h"

#include <system_error>
#include <thread>

#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QScreen>

#include "shell/batch_view_qt.h"
#include "shell/drop_target.h"
#include "shell/dropped_files.h"
#include "shell/failure_words.h"
#include "shell/link_click.h"
#include "shell/preview_box.h"
#include "shell/qt_text.h"
#include "shell/report_list.h"
#include "shell/row_roles.h"
#include "shell/shell_resources.h"
#include "shell/status_bar.h"
#include "shell/window_design.h"
#include "upload/upload_image.h"

namespace velmora {

namespace {

QByteArray RawBytes(const Text& text) {
  return QByteArray(text.view().data(), static_cast<qsizetype>(text.view().size()));
}

ByteSet ResourceBytes(const char* name) {
  QFile file(QString::fromUtf8(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return ByteSet(bytes.begin(), bytes.end());
}

}  // namespace

MainWindow::MainWindow(PictureUploader upload)
    : QWidget(nullptr,
              Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                  Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      upload_(upload ? std::move(upload) : PictureUploader([](ByteSet& bytes) {
        return UploadWithOutcome(bytes, EndpointFromEnvironment());
      })),
      batchView_(std::make_shared<WindowBatchView>(*this)) {
  LoadShellResources();
  setWindowTitle(QString::fromUtf8(design::kWindowTitle));
  setWindowIcon(QIcon(QString::fromUtf8(design::kIcon)));
  setFixedSize(design::kClientWidth, design::kClientHeight);

  // Children are stacked in creation order, the last one on top: the lists
  // at the bottom, the preview box over the link list's corner, the status
  // bar above everything.
  linkList_ = new ReportList({design::kLinkListName, design::kLinkListBackground,
                              palette().color(QPalette::Button), true, design::kLinkListColumn0Title,
                              design::kLinkListColumn0Width},
                             this);
  linkList_->setGeometry(design::kLinkListPlace);
  fileList_ = new ReportList({design::kFileListName, design::kFileListBackground,
                              design::kFileListRowBackground, false, design::kFileListColumn0Title,
                              design::kFileListColumn0Width},
                             this);
  fileList_->setGeometry(design::kFileListPlace);
  dropTarget_ = new DropTarget(this);
  preview_ = new PreviewBox(this);
  preview_->setObjectName(QString::fromUtf8(design::kPreviewName));
  preview_->setFocusPolicy(Qt::NoFocus);
  preview_->setGeometry(design::kPreviewPlace);
  preview_->SetPicture(ResourceBytes(design::kInitialPicture));
  statusBar_ = new StatusBar(this);
  statusBar_->AddPane(design::kNoticeText, design::kNoticePaneWidth);

  setTabOrder(fileList_, linkList_);
  fileList_->setFocus();

  listMenu_ = new QMenu(QString::fromUtf8(design::kListMenuTitle), this);
  QAction* clear = listMenu_->addAction(QString::fromUtf8(design::kClearItemText));
  connect(clear, &QAction::triggered, this, &MainWindow::OnClearSelected);

  connect(linkList_, &ReportList::rightPressed, this, &MainWindow::OnLinkListRightPressed);
  connect(fileList_, &ReportList::rightPressed, this, &MainWindow::OnFileListRightPressed);
  connect(linkList_, &ReportList::leftClicked, this,
          [this] { OnLinkListClicked(*linkList_, *preview_); });
  connect(dropTarget_, &DropTarget::pathsReceived, this, &MainWindow::OnPathsDropped);

  OnMainWindowCreated();
}

MainWindow::~MainWindow() { batchView_->Close(); }

void MainWindow::OnMainWindowCreated() {
  statusBar_->AddPane(design::kStatusWaiting, design::kStatusPaneWidth);
  dropTarget_->Register(*this);
}

void MainWindow::OnLinkListRightPressed() { PopUpListMenu(); }

void MainWindow::OnFileListRightPressed() { PopUpListMenu(); }

void MainWindow::OnClearSelected() {
  fileList_->DeleteAllRows();
  linkList_->DeleteAllRows();
  emit stateChanged();
}

void MainWindow::OnFilesDropped(const Text& dropped) { OnPathsDropped(SplitDroppedText(dropped)); }

void MainWindow::OnPathsDropped(TextList paths) {
  ReplaceDroppedFiles(std::move(paths));
  // The worker gets its own copy, taken now: later drops replace the shared
  // list under running workers, and each dropped picture must be uploaded
  // once and listed with its own name and link.
  TextList files = DroppedFiles();
  std::shared_ptr<WindowBatchView> view = batchView_;
  view->WorkerStarted();
  try {
    std::thread([view, files = std::move(files), upload = upload_] {
      // A file's failure is listed by the batch itself; anything thrown
      // past it must still not end the program.
      try {
        UploadBatch(files, *view, upload);
      } catch (...) {
      }
      view->WorkerEnded();
    }).detach();
  } catch (const std::system_error&) {
    // No thread, no batch; the drop has still replaced the list.
    view->WorkerEnded();
  }
}

void MainWindow::CentreOnScreen() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect whole = screen->geometry();
  move(whole.x() + (whole.width() - design::kOuterWidth) / 2,
       whole.y() + (whole.height() - design::kOuterHeight) / 2);
}

void MainWindow::ShowStatusText(const Text& status) {
  statusBar_->RemovePane(design::kStatusPaneIndex);
  // A text longer than the designed pane (a failure count, in a large font)
  // is cut off there; its tip shows it whole.
  const bool fits = statusBar_->fontMetrics().horizontalAdvance(ToQString(status)) <=
                    design::kStatusPaneWidth - design::kStatusPaneTextMargin;
  statusBar_->AddPane(status, design::kStatusPaneWidth, fits ? Text() : status);
  emit stateChanged();
}

void MainWindow::ListUploaded(const Text& link, const Text& name, const Text& path) {
  ListOutcome(UploadOutcome{link}, name, path);
}

void MainWindow::ListOutcome(const UploadOutcome& outcome, const Text& name, const Text& path) {
  linkList_->InsertRow(0, outcome.failed() ? FailedRowText(outcome) : outcome.link);
  const int fileRow = fileList_->InsertRow(-1, name);
  fileList_->SetCellText(fileRow, 1, path);
  // The lists show what Qt can draw of a name; the bytes themselves stay
  // with the row, for whatever is done with the file later.
  fileList_->item(fileRow, 0)->setData(kRawBytesRole, RawBytes(name));
  fileList_->item(fileRow, 1)->setData(kRawBytesRole, RawBytes(path));
  if (outcome.failed()) {
    const int failure = static_cast<int>(outcome.failure);
    for (QTableWidgetItem* cell : {linkList_->item(0, 0), fileList_->item(fileRow, 0)}) {
      cell->setData(kFailureRole, failure);
      cell->setForeground(design::kFailedRowTextColor);
    }
  }
  emit stateChanged();
}

bool MainWindow::RowFailed(const ReportList& list, int row) const {
  const QTableWidgetItem* cell = list.item(row, 0);
  return cell != nullptr && cell->data(kFailureRole).isValid();
}

bool MainWindow::AnyWorkerStarted() const { return batchView_->AnyWorkerStarted(); }

int MainWindow::RunningWorkers() const { return batchView_->RunningWorkers(); }

void MainWindow::PopUpListMenu() {
  listMenu_->exec(QCursor::pos() + QPoint(design::kMenuOffset, design::kMenuOffset));
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  batchView_->Close();
  event->accept();
  emit closed();
}

}  // namespace velmora
