// The list menu: "清空" as designed, then "历史记录", the link list's copies
// of a link in other formats, another try of a failed file, and the check
// item "上传后复制链接". The items
// after "清空" are about the row the press was on, or the selected row when
// the press was below the rows. Last, the checked "上传前去除照片信息".
#include <QAction>
#include <QCursor>
#include <QMenu>

#include "shell/history_window.h"
#include "shell/link_format_menu.h"
#include "shell/main_window.h"
#include "shell/report_list.h"
#include "shell/translated.h"
#include "shell/window_design.h"

namespace velmora {

void MainWindow::BuildListMenu() {
  listMenu_ = new QMenu(Tr(design::kListMenuTitle), this);
  menuItems_.clear = listMenu_->addAction(Tr(design::kClearItemText));
  connect(menuItems_.clear, &QAction::triggered, this, &MainWindow::OnClearSelected);
  menuItems_.history = listMenu_->addAction(Tr(design::kHistoryItemText));
  connect(menuItems_.history, &QAction::triggered, this, &MainWindow::OnHistorySelected);
  menuItems_.formats = AddLinkFormatItems(*listMenu_, [this]() -> std::optional<LinkAndFile> {
    // The link's own file names it: the two lists run in opposite orders.
    const UploadRecord* record = menuRow_ ? records_.Find(*menuRow_) : nullptr;
    if (record == nullptr || record->failed()) return std::nullopt;
    return LinkAndFile{record->outcome.link, record->name};
  });
  menuItems_.retry = listMenu_->addAction(Tr(design::kRetryItemText));
  connect(menuItems_.retry, &QAction::triggered, this, [this] {
    if (menuRow_) OnRetrySelected(*menuRow_);
  });
  menuItems_.retry->setVisible(false);
  BuildCaptureItem();
  BuildDestinationItems();
  menuItems_.stripMetadata = listMenu_->addAction(Tr(design::kStripMetadataItemText));
  menuItems_.stripMetadata->setCheckable(true);
  menuItems_.stripMetadata->setChecked(stripMetadata_.chosen());
  connect(menuItems_.stripMetadata, &QAction::toggled, this,
          [this](bool strip) { stripMetadata_.choose(strip); });
  // Each batch's links go to the clipboard unless this is unchecked; the
  // choice outlasts the run, and so does the format a link was last copied
  // in, which the batch's links are copied in.
  for (QAction* format : menuItems_.formats) {
    connect(format, &QAction::triggered, this, [this, format] {
      settings_.SetCopyFormat(static_cast<LinkFormat>(format->data().toInt()));
    });
  }
  menuItems_.copyAfterBatch = listMenu_->addAction(Tr(design::kCopyAfterBatchItemText));
  menuItems_.copyAfterBatch->setCheckable(true);
  menuItems_.copyAfterBatch->setChecked(settings_.CopyLinksAfterBatch());
  connect(menuItems_.copyAfterBatch, &QAction::toggled, this,
          [this](bool on) { settings_.SetCopyLinksAfterBatch(on); });
}

void MainWindow::PopUpListMenu(ReportList& pressed) {
  const QPoint pointer = QCursor::pos();
  int row = pressed.rowAt(pressed.viewport()->mapFromGlobal(pointer).y());
  if (row < 0) row = pressed.SelectedRow();
  // Rows are remembered by their record's number: the worker may add rows
  // while the menu is open, which moves the link list's rows down.
  const UploadRecord* record = RecordOfRow(pressed, row);
  menuRow_ = record != nullptr ? std::optional(record->number) : std::nullopt;
  const bool onLinks = &pressed == linkList_;
  const bool usableLink = onLinks && record != nullptr && !record->failed();
  for (QAction* format : menuItems_.formats) {
    format->setVisible(onLinks);
    format->setEnabled(usableLink);
  }
  menuItems_.retry->setVisible(record != nullptr && record->CanRetry());
  menuItems_.deleteUpload->setVisible(onLinks && record != nullptr && !record->failed() &&
                                      !record->outcome.deletion.empty());
  RefreshDestinationsMenu();
  listMenu_->exec(pointer + QPoint(design::kMenuOffset, design::kMenuOffset));
}

void MainWindow::OnHistorySelected() {
  if (!historyWindow_) {
    historyWindow_ = new HistoryWindow(historyFile_.value_or(std::filesystem::path()), this);
  }
  if (historyWindow_->isVisible()) historyWindow_->Refresh();
  historyWindow_->show();
  historyWindow_->raise();
  historyWindow_->activateWindow();
}

}  // namespace velmora
