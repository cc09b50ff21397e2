#pragma once

#include <functional>

class QWidget;

namespace velmora {

// Opens the "not a picture" message on the GUI thread: information icon,
// one button reading "确定", no owner window and no modality, so the main
// window stays usable while it is open. The window system is asked to keep
// it above `window` (as its transient), so a click on the window cannot
// bury it. `dismissed` runs once the user closes it.
void OpenNotPictureBox(QWidget& window, std::function<void()> dismissed);

}  // namespace velmora
