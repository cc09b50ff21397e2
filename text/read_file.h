#pragma once

#include "text/read_problem.h"
#include "text/text.h"

namespace velmora {

struct FileRead {
  ByteSet bytes;
  ReadProblem problem = ReadProblem::None;
  int error = 0;  // errno behind Missing, NoPermission and ReadError
};

// Reads a regular file whole into memory of its own, without ever waiting
// (see OpenForReading).
FileRead ReadWholeFile(const Text& fileName);

struct OpenedFile;
// The rest of a file OpenForReading opened, read whole into memory of its
// own; its problem when it has one.
FileRead ReadOpenedFile(const OpenedFile& opened);

// The whole file as one byte set; the empty byte set for every problem above
// and for an empty file.
ByteSet ReadFile(const Text& fileName);

}  // namespace velmora
