#pragma once

#include <functional>

class QAbstractItemView;
class QThreadPool;

namespace velmora {

class PreviewBox;

// The link list's click handler, called on the GUI thread after the list has
// updated its selection: copies the selected row's link to the clipboard and
// shows the picture fetched from it in the preview box. A row that
// `holdsLink` says holds no link (a failed upload's words) copies and
// fetches nothing; without it every row holds one.
void OnLinkListClicked(QAbstractItemView& linkList, PreviewBox& preview,
                       const std::function<bool(int row)>& holdsLink = {});

// The threads the preview fetches run on: their own, so that slow fetches
// never wait behind (or hold up) other work on Qt's shared pool.
QThreadPool& PreviewFetchPool();

}  // namespace velmora
