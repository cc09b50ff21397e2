#pragma once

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

}  // namespace velmora
