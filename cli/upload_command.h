#pragma once

#include <iosfwd>

#include "text/text.h"
#include "upload/upload_batch.h"
#include "upload/upload_image.h"

namespace velmora {

// Exit statuses of velmora-upload.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUploadFailed = 1;  // an upload, the history or the clipboard failed
inline constexpr int kExitRefused = 2;       // a file was no picture, bad arguments, no clipboard
inline constexpr int kExitCancelled = 3;     // --capture: the user cancelled the screenshot

// What the command knows of where its messages go.
struct Console {
  // Whether `err` is a terminal: only then is a progress bar drawn.
  bool errIsTerminal = false;
  // Standard input, which "-" reads one picture from; none refuses "-".
  std::istream* in = nullptr;
  // Whether standard input is a terminal: then "-" is refused unread.
  bool inIsTerminal = false;
};

// Runs `velmora-upload [--format F] FILE...`: the files are uploaded one at
// a time, in order, with the window's picture test (a file that is no
// picture is named and passed over; "-" is one picture read from
// console.in, named stdin-YYYYMMDD-HHMMSS.EXT); the link of each
// successful upload, in the format asked for, goes to `out`, every message
// (in English, after the program's name) to `err`. Each upload is recorded
// in the history unless VELMORA_NO_HISTORY says not to. `velmora-upload
// --history [N]` prints the last N records instead. Returns the exit status.
int RunUploadCommand(const TextList& arguments, const UploadEndpoint& endpoint, std::ostream& out,
                     std::ostream& err, const Console& console = {});

}  // namespace velmora
