#pragma once

#include <QString>
#include <functional>
#include <string>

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

// The preview box's tip when a fetched link shows no picture: why, after
// the words "无法预览：". A picture shown clears the tip.
QString PreviewFailureTip(const std::string& why);

// The threads the preview fetches run on: their own, so that slow fetches
// never wait behind (or hold up) other work on Qt's shared pool.
QThreadPool& PreviewFetchPool();

}  // namespace velmora
