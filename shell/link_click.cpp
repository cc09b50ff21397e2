#include "shell/link_click.h"

#include <QAbstractItemView>
#include <QClipboard>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QItemSelectionModel>
#include <QPointer>
#include <QThreadPool>
#include <atomic>
#include <memory>
#include <string>

#include "http/fetch_url.h"
#include "preview/decode_picture.h"
#include "shell/preview_box.h"
#include "shell/qt_text.h"
#include "shell/translated.h"

namespace velmora {

namespace {

// The row the click left selected, -1 when none is.
int SelectedRow(const QAbstractItemView& list) {
  const QItemSelectionModel* selection = list.selectionModel();
  if (selection == nullptr) return -1;
  const QModelIndex current = selection->currentIndex();
  if (current.isValid() && selection->isSelected(current)) return current.row();
  const QModelIndexList selected = selection->selectedIndexes();
  return selected.isEmpty() ? -1 : selected.first().row();
}

}  // namespace

QString PreviewFailureTip(const std::string& why) {
  return Tr(QT_TRANSLATE_NOOP("velmora", "无法预览：")) + QString::fromUtf8(why.c_str());
}

QThreadPool& PreviewFetchPool() {
  // Never destroyed: a fetch may still run while the process exits.
  static QThreadPool* pool = [] {
    auto* threads = new QThreadPool;
    threads->setMaxThreadCount(4);
    return threads;
  }();
  return *pool;
}

void OnLinkListClicked(QAbstractItemView& linkList, PreviewBox& preview,
                       const std::function<bool(int row)>& holdsLink) {
  const int row = SelectedRow(linkList);
  const QAbstractItemModel* model = linkList.model();
  if (row < 0 || model == nullptr) return;
  // A failed file's row holds words, not a link: nothing to copy or fetch.
  if (holdsLink && !holdsLink(row)) return;
  const QModelIndex cell = model->index(row, 0, linkList.rootIndex());
  const QString link = cell.data(Qt::DisplayRole).toString();

  // The copy happens at the click, before anything can go wrong with the
  // fetch; its outcome is not looked at.
  QGuiApplication::clipboard()->setText(link);

  const Text url = FromQString(link);
  const std::uint64_t ticket = preview.TakeTicket();
  const QSize boxSize = preview.DecodeSize();
  const std::shared_ptr<const std::atomic<std::uint64_t>> newest = preview.NewestTicket();
  QPointer<PreviewBox> box(&preview);
  // The window stays responsive while the picture is fetched and decoded;
  // the result comes back by value to the GUI thread, where the box drops it
  // if a later click has taken a newer ticket or the box is gone.
  PreviewFetchPool().start([url, ticket, boxSize, newest, box]() {
    // A fetch that a newer click has outdated is not started, and one under
    // way is ended at once, so a host that never answers cannot hold the
    // pool's threads from the fetches that matter.
    auto outdated = [newest, ticket] { return newest->load() != ticket; };
    if (outdated()) return;
    FetchOptions options;
    options.stillWanted = [outdated] { return !outdated(); };
    std::string why;
    options.why = &why;
    ByteSet fetched = FetchUrl(url, options);
    if (outdated()) return;
    DecodedPicture picture = DecodePicture(fetched, boxSize);
    if (why.empty() && picture.empty()) why = "the reply is no picture that can be shown";
    // An empty box alone does not say why; its tip does.
    const QString tip = why.empty() ? QString() : PreviewFailureTip(why);
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) return;  // the process is ending
    QMetaObject::invokeMethod(
        app,
        [box, ticket, tip, fetched = std::move(fetched), picture = std::move(picture)]() mutable {
          if (!box || box->NewestTicket()->load() != ticket) return;
          box->setToolTip(tip);
          box->ShowFetched(ticket, std::move(fetched), std::move(picture));
        },
        Qt::QueuedConnection);
  });
}

}  // namespace velmora
