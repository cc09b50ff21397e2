#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora::host {

// The largest side a reduced copy may be asked for.
inline constexpr int kMaxAskedSide = 4096;

// What `?w=N` and `?h=N` of GET /large/<id> ask for: a copy that fits N
// pixels wide and/or high, the picture's proportions kept.
struct SizeRequest {
  std::optional<int> width;
  std::optional<int> height;

  bool asked() const { return width || height; }
  // A name for this size, for cache names and entity tags: "w320", "h200",
  // "w320h200".
  std::string name() const;
};

// The request's size from its query, or why it cannot be made (for a 400):
// each of w and h at most once, a whole number from 1 to kMaxAskedSide in
// plain decimal digits. Other query parameters are left alone.
struct SizeRequestParse {
  SizeRequest request;
  std::string problem;  // empty when the query is usable
};
SizeRequestParse ParseSizeRequest(std::string_view query);

}  // namespace velmora::host
