#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text/text.h"

namespace velmora {

// Room for a reply's header block, its terminating NUL included. A block
// that does not fit is not delivered at all.
inline constexpr std::size_t kHeaderBlockRoom = 5000;

// Gathers the header block of the last reply of a transfer from curl's
// header lines. Every status line starts it over, so interim 1xx replies and
// the replies of earlier hops are forgotten; lines after the blank line that
// ends a block (trailers) are not part of it.
class HeaderBlockCollector final {
 public:
  void addLine(std::string_view line);
  void forget();

  // The status line and header lines, each ended by CR LF, once the blank
  // line has closed the block; empty before.
  std::string block() const;

  // For CURLOPT_HEADERFUNCTION with this object as CURLOPT_HEADERDATA.
  static std::size_t OnHeader(char* data, std::size_t size, std::size_t count, void* self);

 private:
  std::string lines_;
  bool closed_ = false;
};

// The block as the caller sees it: itself when it and a NUL fit in
// kHeaderBlockRoom bytes, otherwise (or when there is none) that many spaces.
Text FitHeaderBlock(const std::string& block);

}  // namespace velmora
