#pragma once

#include "text/text.h"

namespace velmora {

// Why a file gave no bytes.
enum class ReadProblem {
  None,          // read whole (possibly an empty file)
  NoName,        // the name is empty
  Missing,       // no such file, or a folder on the way is missing
  NoPermission,  // not allowed to read it
  NotRegular,    // a folder, FIFO, socket or device: never opened for reading
  Locked,        // another program holds an exclusive lock on it
  TooLarge,      // more bytes than this machine can hold in memory
  ReadError,     // the system failed to open or read it
};

struct FileRead {
  ByteSet bytes;
  ReadProblem problem = ReadProblem::None;
  int error = 0;  // errno behind Missing, NoPermission and ReadError
};

// Reads a regular file whole, without ever waiting: it is opened
// non-blocking and under a shared advisory lock taken without waiting, so a
// FIFO, a device or a file a writer has locked gives its problem at once
// instead of holding the caller.
FileRead ReadWholeFile(const Text& fileName);

// The whole file as one byte set; the empty byte set for every problem above
// and for an empty file.
ByteSet ReadFile(const Text& fileName);

}  // namespace velmora
