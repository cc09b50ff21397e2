// Secrets hidden from the request log: clients get the spelling of a token
// parameter wrong in many ways (a capital, a percent-escape, the wrong
// separator), and each one must still be kept out of the log.

#include <algorithm>
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "host/server/request_log.h"

namespace velmora::host {

namespace {

// Names whose values are secrets; compared with the decoded, lowercased text.
// "key" is an upload's deletion key.
constexpr std::array<std::string_view, 3> kSecretNames = {"token", "authorization", "key"};
constexpr std::string_view kMask = "***";
// Decoding rounds looked through for a secret hidden under several escapes.
constexpr int kDecodingRounds = 4;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The text percent-decoded once ('+' as a space), lowercased, with where in
// the raw text each decoded byte began.
struct Decoded {
  std::string text;
  std::vector<std::size_t> from;
};

Decoded DecodeOnce(std::string_view raw) {
  Decoded decoded;
  decoded.text.reserve(raw.size());
  decoded.from.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) {
    decoded.from.push_back(i);
    if (raw[i] == '%' && i + 2 < raw.size() && HexValue(raw[i + 1]) >= 0 &&
        HexValue(raw[i + 2]) >= 0) {
      decoded.text += Lower(static_cast<char>(HexValue(raw[i + 1]) * 16 + HexValue(raw[i + 2])));
      i += 2;
    } else {
      decoded.text += raw[i] == '+' ? ' ' : Lower(raw[i]);
    }
  }
  return decoded;
}

// Where the value after a secret name and its `=` starts in `text`, when a
// secret name followed by `=` (white space allowed between) starts at `at`.
std::optional<std::size_t> SecretValueAt(std::string_view text, std::size_t at) {
  for (const std::string_view name : kSecretNames) {
    if (text.substr(at, name.size()) != name) continue;
    std::size_t next = at + name.size();
    while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
    if (next < text.size() && text[next] == '=') return next + 1;
  }
  return std::nullopt;
}

// One round: every secret visible after decoding once is masked in the raw
// text, up to the next raw '&'.
std::string MaskedOnce(std::string_view target) {
  const Decoded decoded = DecodeOnce(target);
  std::string shown;
  std::size_t rawDone = 0;
  for (std::size_t at = 0; at < decoded.text.size(); ++at) {
    if (decoded.from[at] < rawDone) continue;
    const auto value = SecretValueAt(decoded.text, at);
    if (!value) continue;
    const std::size_t rawValue =
        *value < decoded.from.size() ? decoded.from[*value] : target.size();
    const std::size_t rawEnd = std::min(target.find('&', rawValue), target.size());
    shown.append(target.substr(rawDone, rawValue - rawDone));
    shown.append(kMask);
    rawDone = rawEnd;
  }
  shown.append(target.substr(rawDone));
  return shown;
}

// Whether decoding the text repeatedly shows a secret that is not masked.
bool ShowsSecret(std::string_view text) {
  std::string current(text);
  for (int round = 0; round < kDecodingRounds; ++round) {
    const std::string decoded = DecodeOnce(current).text;
    for (std::size_t at = 0; at < decoded.size(); ++at) {
      const auto value = SecretValueAt(decoded, at);
      if (value && decoded.compare(*value, kMask.size(), kMask) != 0) return true;
    }
    if (decoded == current) break;
    current = decoded;
  }
  return false;
}

}  // namespace

std::string WithoutSecrets(std::string_view target) {
  std::string shown = MaskedOnce(target);
  if (!ShowsSecret(shown)) return shown;
  const auto question = target.find('?');
  if (question != std::string_view::npos && !ShowsSecret(target.substr(0, question))) {
    return std::string(target.substr(0, question + 1)) + std::string(kMask);
  }
  return std::string(kMask);
}

}  // namespace velmora::host
