#include "host/ingest/upload_expiry.h"

#include <charconv>

namespace velmora::host {

namespace {

// Seconds in one of each unit.
std::optional<std::int64_t> UnitSeconds(char unit) {
  switch (unit) {
    case 's':
      return 1;
    case 'm':
      return 60;
    case 'h':
      return 3600;
    case 'd':
      return 86400;
    default:
      return std::nullopt;
  }
}

std::string Spelled(std::chrono::seconds duration) {
  const std::int64_t seconds = duration.count();
  for (auto [unit, size] : {std::pair{'d', 86400}, {'h', 3600}, {'m', 60}}) {
    if (seconds % size == 0) return std::to_string(seconds / size) + unit;
  }
  return std::to_string(seconds) + "s";
}

}  // namespace

std::optional<std::chrono::seconds> ParseExpiry(std::string_view text) {
  if (text.size() < 2 || text.size() > 16) return std::nullopt;
  const std::optional<std::int64_t> unit = UnitSeconds(text.back());
  const std::string_view digits = text.substr(0, text.size() - 1);
  if (!unit || digits.front() < '1' || digits.front() > '9') return std::nullopt;
  std::int64_t count = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), count);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  if (count > kExpiryCeiling.count() / *unit) return std::nullopt;
  return std::chrono::seconds(count * *unit);
}

ExpiryChoice ChooseExpiry(const std::optional<std::string>& asked, const ExpiryPolicy& policy) {
  ExpiryChoice choice;
  if (!asked) {
    choice.lasts = policy.otherwise ? policy.otherwise : policy.longest;
    return choice;
  }
  const std::optional<std::chrono::seconds> lasts = ParseExpiry(*asked);
  const std::string range =
      policy.longest ? "from 1s to " + Spelled(*policy.longest) : "from 1s to 36600d";
  if (!lasts) {
    choice.refusal = "expire takes a whole number and a unit s, m, h or d (" + range + ")";
  } else if (policy.longest && *lasts > *policy.longest) {
    choice.refusal = "expire is longer than this host keeps uploads (" + range + ")";
  } else {
    choice.lasts = lasts;
  }
  return choice;
}

}  // namespace velmora::host
