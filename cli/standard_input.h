#pragma once

#include <ctime>
#include <iosfwd>
#include <string>

#include "picture/picture_format.h"
#include "text/text.h"

namespace velmora {

// What `velmora-upload -` read from standard input: a picture and its name,
// or why there is none.
struct StandardInputPicture {
  Text name;            // StandardInputName of the picture; empty when there is none
  ByteSet bytes;        // the picture as read
  std::string problem;  // why there is no picture, in English; empty when there is one

  bool found() const { return problem.empty(); }
};

// "stdin-YYYYMMDD-HHMMSS.EXT": the local time `when` and the extension of
// the picture's format, as a pasted picture is named "clipboard-...".
Text StandardInputName(PictureFormat format, std::time_t when);

// Reads all of `in` and tells it apart by its first bytes: only a JPEG,
// PNG, GIF, BMP or WebP picture is one to upload. A terminal is not read
// (it would wait for typing that never makes a picture); nor is a missing
// stream. A picture from a pipe has no size to map, so it is held in
// memory whole; one too large for that is no picture to upload.
StandardInputPicture ReadStandardInputPicture(std::istream* in, bool isTerminal, std::time_t when);

}  // namespace velmora
