#pragma once

#include <QStringList>
#include <functional>

#include "text/text.h"

class QFileDialog;
class QWidget;

namespace velmora {

// The endings the chooser offers, in lower case.
inline constexpr const char* kPictureEndings[] = {"jpg", "jpeg", "bmp", "png", "gif", "webp"};

// The chooser's name filters: pictures first (every ending in lower and in
// upper case, for desktop choosers that match patterns case-sensitively;
// Qt's own matches any case), then all files, so the user can still pick a
// picture with a strange ending and the batch decides.
QStringList OpenPicturesNameFilters();

// Called with the chosen files' paths, byte for byte, in the chooser's order.
using PicturesChosen = std::function<void(const TextList& paths)>;

// Opens the desktop's file chooser over `parent` for one or more existing
// files and returns at once; the chooser is modal to `parent` only and
// deletes itself when it closes. `chosen` runs on the GUI thread once the
// user accepts, and not at all when they cancel. Returns the chooser, for
// tests that drive it.
QFileDialog* OpenPicturesDialog(QWidget& parent, PicturesChosen chosen);

}  // namespace velmora
