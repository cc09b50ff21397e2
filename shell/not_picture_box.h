#pragma once

#include <functional>

namespace velmora {

// Opens the "not a picture" message on the GUI thread: information icon,
// one OK button, no owner window and no modality, so the main window stays
// usable while it is open. `dismissed` runs once the user closes it.
void OpenNotPictureBox(std::function<void()> dismissed);

}  // namespace velmora
