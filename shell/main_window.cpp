#include "shell/main_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QCursor>
#include <QFile>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QPixmap>
#include <QScreen>

#include "shell/batch_view_qt.h"
#include "shell/drop_target.h"
#include "shell/dropped_files.h"
#include "shell/link_click.h"
#include "shell/prepared_pictures.h"
#include "shell/preview_box.h"
#include "shell/qt_text.h"
#include "shell/report_list.h"
#include "shell/send_bar.h"
#include "shell/shell_resources.h"
#include "shell/status_bar.h"
#include "shell/status_fit.h"
#include "shell/translated.h"
#include "shell/window_design.h"
#include "upload/history_location.h"
#include "upload/history_recorder.h"
#include "upload/stripping_uploader.h"
#include "upload/upload_image.h"

namespace velmora {

namespace {

ByteSet ResourceBytes(const char* name) {
  QFile file(QString::fromUtf8(name));
  if (!file.open(QIODevice::ReadOnly)) return {};
  const QByteArray bytes = file.readAll();
  return ByteSet(bytes.begin(), bytes.end());
}

PictureUploader UploaderOrDefault(PictureUploader upload) {
  return upload ? std::move(upload) : UploaderFromEnvironment();
}

WindowServices WithUploader(PictureUploader upload) {
  WindowServices services;
  services.upload = std::move(upload);
  return services;
}

}  // namespace

WindowServices WindowServices::FromEnvironment() {
  WindowServices services;
  services.historyFile = DefaultHistoryFile();
  services.recordHistory = !HistoryRecordingOff();
  services.notifier.emplace();
  services.settingsFile = DefaultSettingsFile();
  services.capture = CaptureSettings::FromEnvironment(CaptureKind::Any);
  return services;
}

MainWindow::MainWindow(PictureUploader upload) : MainWindow(WithUploader(std::move(upload))) {}

MainWindow::MainWindow(WindowServices services)
    : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                           Qt::WindowCloseButtonHint),
      // Each picture asks the menu's choice as it goes.
      upload_(StrippingUploader(UploaderOrDefault(std::move(services.upload)),
                                [flag = stripMetadata_.flag()] { return flag->load(); })),
      historyFile_(std::move(services.historyFile)),
      notifier_(std::move(services.notifier)),
      batchView_(std::make_shared<WindowBatchView>(*this)),
      settings_(std::move(services.settingsFile)),
      captureSettings_(std::move(services.capture)) {
  if (services.recordHistory) {
    // Told from a worker, once; the words go to the notice pane's tip.
    history_ = std::make_shared<HistoryRecorder>(
        historyFile_, [view = std::weak_ptr<WindowBatchView>(batchView_),
                       hasPlace = historyFile_.has_value()](const HistoryProblem& problem) {
          if (const std::shared_ptr<WindowBatchView> shown = view.lock()) {
            shown->ShowHistoryProblem(
                hasPlace ? Text(problem.reason) : TrText(design::kHistoryNoPlace), problem.kept);
          }
        });
  }
  LoadShellResources();
  setWindowTitle(QString::fromUtf8(design::kWindowTitle));
  // Not QIcon's file reader, which would open every image-format plugin
  // there is, to ask what each reads, before the first paint.
  setWindowIcon(QIcon(QPixmap::fromImage(ImageOf(kWindowIconPixels))));
  setFixedSize(design::kClientWidth, design::kClientHeight);

  // Children are stacked in creation order, the last one on top: the lists
  // at the bottom, the preview box over the link list's corner, the status
  // bar above everything.
  linkList_ = new ReportList(
      {design::kLinkListName, design::kLinkListBackground, palette().color(QPalette::Button), true,
       design::kLinkListColumn0Title, design::kLinkListColumn0Width},
      this);
  linkList_->setGeometry(design::kLinkListPlace);
  fileList_ = new ReportList(
      {design::kFileListName, design::kFileListBackground, design::kFileListRowBackground, false,
       design::kFileListColumn0Title, design::kFileListColumn0Width},
      this);
  fileList_->setGeometry(design::kFileListPlace);
  dropTarget_ = new DropTarget(this);
  preview_ = new PreviewBox(this);
  preview_->setObjectName(Tr(design::kPreviewName));
  preview_->setFocusPolicy(Qt::NoFocus);
  preview_->setGeometry(design::kPreviewPlace);
  preview_->ShowDecoded(ResourceBytes(design::kInitialPicture), InitialPreview());
  statusBar_ = new StatusBar(this);
  statusBar_->AddPane(TrText(design::kNoticeText), design::kNoticePaneWidth);

  setTabOrder(fileList_, linkList_);
  fileList_->setFocus();

  BuildListMenu();

  connect(linkList_, &ReportList::rightPressed, this, &MainWindow::OnLinkListRightPressed);
  connect(fileList_, &ReportList::rightPressed, this, &MainWindow::OnFileListRightPressed);
  connect(linkList_, &ReportList::leftClicked, this, [this] {
    // A failed file's row holds words, not a link.
    OnLinkListClicked(*linkList_, *preview_, [this](int row) {
      const UploadRecord* record = RecordOfRow(*linkList_, row);
      return record != nullptr && !record->failed();
    });
    // The link went to the clipboard as it is: so do a batch's from now.
    const UploadRecord* clicked = RecordOfRow(*linkList_, linkList_->SelectedRow());
    if (clicked != nullptr && !clicked->failed()) settings_.SetCopyFormat(LinkFormat::Url);
  });
  connect(dropTarget_, &DropTarget::pathsReceived, this, &MainWindow::OnPathsDropped);
  records_.SetListener([this](const RecordChange& change) { ShowRecordChange(change); });

  OnMainWindowCreated();
}

MainWindow::~MainWindow() { StopUploads(); }

void MainWindow::OnMainWindowCreated() {
  statusBar_->AddPane(TrText(design::kStatusWaiting), design::kStatusPaneWidth);
  sendBar_ = new SendBar(*statusBar_, design::kStatusPaneIndex);
  dropTarget_->Register(*this);
}

void MainWindow::OnLinkListRightPressed() { PopUpListMenu(*linkList_); }

void MainWindow::OnFileListRightPressed() { PopUpListMenu(*fileList_); }

void MainWindow::OnClearSelected() {
  // A kept picture goes with its record: no rows are left to try it again
  // from.
  records_.Clear();
}

void MainWindow::OnFilesDropped(const Text& dropped) { OnPathsDropped(SplitDroppedText(dropped)); }

void MainWindow::CentreOnScreen() {
  const QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect whole = screen->geometry();
  move(whole.x() + (whole.width() - design::kOuterWidth) / 2,
       whole.y() + (whole.height() - design::kOuterHeight) / 2);
}

void MainWindow::ShowStatusText(const Text& whole, const TextList& wordings) {
  // A new stage: the file that was going up is done with.
  sendBar_->Clear();
  statusBar_->RemovePane(design::kStatusPaneIndex);
  // The designed pane never grows or moves: a wording too long for it (a
  // failure count, a large font) gives way to a shorter one that shows the
  // count whole, and the whole wording becomes the pane's tip.
  const FittedStatus shown = FitStatus(whole, wordings, statusBar_->fontMetrics(),
                                       design::kStatusPaneWidth - design::kStatusPaneTextMargin);
  statusBar_->AddPane(shown.text, design::kStatusPaneWidth, shown.tip);
  emit stateChanged();
}

void MainWindow::ShowProgressTip(const Text& tip) {
  statusBar_->SetPaneTip(design::kStatusPaneIndex, tip);
  emit stateChanged();
}

void MainWindow::ShowSendProgress(const UploadProgress& progress) {
  sendBar_->ShowProgress(progress);
}

void MainWindow::ShowHistoryProblem(const Text& reason, bool kept) {
  // Once; records lost outweigh records kept, so that tip may replace it.
  if (historyProblemShown_ && (kept || historyLossShown_)) return;
  historyProblemShown_ = true;
  historyLossShown_ = !kept;
  statusBar_->SetPaneTip(
      0, TrText(kept ? design::kHistoryKeptTip : design::kHistoryUnusableTip) + reason);
  emit stateChanged();
}

void MainWindow::OnBatchEnded(int uploaded, int failed) {
  if (!notifier_ || isActiveWindow() || uploaded + failed == 0) return;
  // The answer is not awaited: a desktop without notifications is no
  // failure of the batch.
  notifier_->NotifyBatchEnded(uploaded, failed);
}

void MainWindow::CopyBatchLinks(const std::vector<LinkAndFile>& links) {
  if (!settings_.CopyLinksAfterBatch() || links.empty()) return;
  Text lines;
  for (const LinkAndFile& link : links) {
    if (!lines.empty()) lines += "\n";
    lines += FormatLink(settings_.CopyFormat(), link.link, link.file);
  }
  QGuiApplication::clipboard()->setText(ToQString(lines));
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
    close();
    return;
  }
  if (event->matches(QKeySequence::Paste)) {
    OnPasteRequested();
    return;
  }
  if (event->matches(QKeySequence::Open)) {
    OnOpenRequested();
    return;
  }
  if (QKeySequence(event->keyCombination()) == QKeySequence(design::kCaptureShortcut)) {
    OnCaptureRequested();
    return;
  }
  QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
  StopUploads();
  event->accept();
  emit closed();
}

}  // namespace velmora
