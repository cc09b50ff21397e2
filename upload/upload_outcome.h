#pragma once

#include <cstdint>
#include <string>

#include "text/text.h"

namespace velmora {

// Why one file did not become a link. Each front end words these in its own
// language; `UploadOutcome::detail` carries the system's own words beside.
enum class UploadFailure {
  None,
  // Before anything was sent: the file itself.
  FileMissing,       // no such file
  FileNoPermission,  // not allowed to read it
  FileNotRegular,    // a folder, FIFO, socket or device
  FileLocked,        // another program holds it locked for writing
  FileTooLarge,      // more than this machine can hold in memory
  FileUnreadable,    // the system failed to read it
  FileChanged,       // cut short or rewritten while it was being uploaded
  // Asked to go without its metadata, but its structure cannot be followed.
  MetadataNotRemoved,
  // The exchange with the upload host.
  ConnectionRefused,  // nothing listens at the host's port
  CannotConnect,      // the host could not be reached
  HostNotFound,       // the host name does not resolve
  TimedOut,           // no connection, or no whole reply, in time
  SecureConnection,   // TLS could not be set up or verified
  ConnectionLost,     // the connection broke before the reply was whole
  ReplyTooLarge,      // the reply passed the upload's limit
  TransferFailed,     // any other transport failure
  Redirected,         // a 3xx reply: the upload is not carried elsewhere
  HttpStatus,         // any other reply that is not 2xx
  NoIdentifier,       // a 2xx reply without a usable picture identifier
  IdentifierIsDots,   // the identifier is "." or "..", which name folders, not a picture
  IdentifierTooLong,  // the identifier is longer than kMaxIdentifierBytes
  // Inside the program.
  Internal,  // something unexpected went wrong; the batch goes on
};

// What became of one file. The link keeps UploadImage's contract: the link
// prefix followed by the identifier, the bare prefix for any failure.
struct UploadOutcome {
  Text link;
  UploadFailure failure = UploadFailure::None;
  long status = 0;          // the reply's HTTP status; 0 when none came
  std::string detail = {};  // the system's words (curl, errno), for logs and the CLI
  std::int64_t size = 0;    // bytes read and handed to the upload; set by the batch
  // The name of the destination the picture went to (empty: the built-in one).
  Text destination = {};
  // How the upload is undone, when its destination allows it: a deletion URL
  // the destination answered with, or the key of the object it wrote.
  Text deletion = {};

  bool failed() const { return failure != UploadFailure::None; }
};

}  // namespace velmora
