#pragma once

#include <iosfwd>
#include <optional>
#include <string>

#include "cli/command_line.h"
#include "upload/destination_store.h"

namespace velmora {

// velmora-upload's destination tasks: --import, --add-s3, --destinations,
// --use and --delete. Each prints its result on `out` (the new
// destination's name; the list) and its messages on `err`, and returns the
// exit status: 0 done, 1 the destinations file or the deletion failed, 2 bad
// usage (an unknown name, a bucket setting that cannot work, a file that is
// no uploader).
int RunDestinationTask(const CommandLine& line, std::ostream& out, std::ostream& err);

// The destination an upload goes to: the one `--to` names, else the
// current one. Nothing, with the reason said on `err` and `status` set,
// when the file cannot be read (1) or has no such name (2).
std::optional<Destination> DestinationForUpload(const Text& named, std::ostream& err, int& status);

// What the history knows of an upload, found by its link: the destination
// it went to and how it is undone.
struct RecordedUpload {
  Text destination;
  Text deletion;
};

// Looks `link` up in the upload history (its newest successful record);
// nothing, with the reason in `problem`, when it is not there or the history
// cannot be read. A record that names no destination went to the built-in one.
std::optional<RecordedUpload> RecordedUploadOfLink(const Text& link, std::string& problem);

}  // namespace velmora
