#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "host/s3/s3_result.h"

namespace velmora {

// The body of an upload: bytes in memory, or a regular file read with
// pread from offset 0, so the caller's file position is left alone and a
// retry can start over. Either stays its owner's, and must outlive the
// upload.
struct S3Body {
  int fd = -1;
  std::uint64_t size = 0;
  const char* bytes = nullptr;  // set when the body is in memory; fd is then unused
};

inline S3Body BodyOfBytes(std::string_view bytes) { return S3Body{-1, bytes.size(), bytes.data()}; }

// Checks that `fd` is a regular file and takes its size now.
S3Result<S3Body> BodyOfDescriptor(int fd, const std::string& operation);

// Hex SHA-256 of the body, read in pieces (never whole into memory).
S3Result<std::string> Sha256HexOfBody(const S3Body& body, const std::string& operation);

// The state of one upload attempt, for curl's read and seek callbacks.
struct S3BodyCursor {
  S3Body body;
  std::uint64_t offset = 0;
  int error = 0;        // errno of a failed read
  bool shrank = false;  // the file ended before its size
};
std::size_t ReadBodyCallback(char* buffer, std::size_t size, std::size_t count, void* cursor);
int SeekBodyCallback(void* cursor, long long offset, int origin);

}  // namespace velmora
