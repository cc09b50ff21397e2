#pragma once

class QAbstractItemView;

namespace velmora {

class PreviewBox;

// The link list's click handler, called on the GUI thread after the list has
// updated its selection: copies the selected row's link to the clipboard and
// shows the picture fetched from it in the preview box.
void OnLinkListClicked(QAbstractItemView& linkList, PreviewBox& preview);

}  // namespace velmora
