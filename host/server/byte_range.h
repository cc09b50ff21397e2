#pragma once

#include <cstdint>
#include <string_view>

namespace velmora::host {

// What a Range header asks of a file of `size` bytes. Only a single range of
// bytes is served as such; anything else the header may say (several ranges,
// other units, bad syntax) is ignored and the whole file served, as HTTP
// allows.
struct RangeAnswer {
  enum class Kind { Whole, Part, Unsatisfiable };
  Kind kind = Kind::Whole;
  std::uint64_t first = 0;
  std::uint64_t length = 0;
};

RangeAnswer AnswerRange(std::string_view header, std::uint64_t size);

}  // namespace velmora::host
