#pragma once

class QAbstractItemView;
class QThreadPool;

namespace velmora {

class PreviewBox;

// The link list's click handler, called on the GUI thread after the list has
// updated its selection: copies the selected row's link to the clipboard and
// shows the picture fetched from it in the preview box. A row marked as a
// failed upload (kFailureRole) copies and fetches nothing.
void OnLinkListClicked(QAbstractItemView& linkList, PreviewBox& preview);

// The threads the preview fetches run on: their own, so that slow fetches
// never wait behind (or hold up) other work on Qt's shared pool.
QThreadPool& PreviewFetchPool();

}  // namespace velmora
