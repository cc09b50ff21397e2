#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "text/text.h"

namespace velmora {

// Room for a reply's header block, its terminating NUL included. A block
// that does not fit is not delivered at all.
inline constexpr std::size_t kHeaderBlockRoom = 5000;

// Header fields of a reply in the order they came: names in lower case,
// values without the blanks around them.
using HeaderFields = std::vector<std::pair<std::string, std::string>>;

// The value of the first field called `lowerName`, if any.
std::optional<std::string> FindHeader(const HeaderFields& fields, std::string_view lowerName);

// Gathers the header block of the last reply of a transfer from curl's
// header lines; every transfer of ours, the client's and the S3 store's,
// reads its reply's head through one of these. Every status line starts it
// over, so interim 1xx replies and the replies of earlier hops are
// forgotten; lines after the blank line that ends a block (trailers) are
// not part of it.
class HeaderBlockCollector final {
 public:
  void addLine(std::string_view line);
  void forget();

  // The status line and header lines, each ended by CR LF, once the blank
  // line has closed the block; empty before.
  std::string block() const;
  // The fields of the last reply's lines so far, closed or not; lines
  // without a colon are left out.
  HeaderFields fields() const;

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
