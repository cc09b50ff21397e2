#pragma once

#include <iosfwd>

#include "text/text.h"
#include "upload/upload_batch.h"
#include "upload/upload_image.h"

namespace velmora {

// Exit statuses of velmora-upload.
inline constexpr int kExitOk = 0;
inline constexpr int kExitUploadFailed = 1;  // some upload failed
inline constexpr int kExitRefused = 2;       // a file was no picture, or bad arguments

// Runs `velmora-upload FILE...`: the files are uploaded one at a time, in
// order, with the window's picture test; the link of each successful upload
// goes to `out`, every message (in English, after the program's name) to
// `err`. Returns the exit status.
int RunUploadCommand(const TextList& arguments, const UploadEndpoint& endpoint, std::ostream& out,
                     std::ostream& err);

}  // namespace velmora
