#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::host {

// How long uploads may last: the longest an upload may ask for, and what
// one that asks nothing gets; either may be "never" (nothing).
struct ExpiryPolicy {
  std::optional<std::chrono::seconds> longest;
  std::optional<std::chrono::seconds> otherwise;
};

// The longest expiry this host takes at all: about a hundred years.
constexpr std::chrono::seconds kExpiryCeiling{100ll * 366 * 24 * 3600};

// "30s", "15m", "12h", "7d": a whole number from 1 and one unit letter.
// Nothing for anything else (0, a sign, spaces, another unit, more than the
// ceiling, digits enough to overflow).
std::optional<std::chrono::seconds> ParseExpiry(std::string_view text);

// What an upload lasts, as asked (`asked` is the raw text, if any) within
// the policy: seconds from now, or nothing for never. `refusal` says in
// words why the text cannot be taken.
struct ExpiryChoice {
  std::optional<std::chrono::seconds> lasts;
  std::string refusal;
};
ExpiryChoice ChooseExpiry(const std::optional<std::string>& asked, const ExpiryPolicy& policy);

}  // namespace velmora::host
