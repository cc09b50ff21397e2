#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "host/server/exchange.h"

namespace velmora::host {

class TokenError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The tokens that uploads must show, when the operator gave some. Only their
// SHA-256 digests are kept, and every check compares digests in constant
// time, so neither timing nor a memory dump gives a token away.
class UploadTokens final {
 public:
  // No tokens: every upload is allowed.
  UploadTokens() = default;
  // One token a line; blank lines and lines starting with '#' are skipped,
  // as is white space around a token. Throws TokenError when the file cannot
  // be read or holds no token.
  static UploadTokens FromFile(const std::filesystem::path& file);
  static UploadTokens FromText(std::string_view text);

  bool required() const { return !digests_.empty(); }
  bool accepts(std::string_view token) const;
  std::optional<std::size_t> matching(std::string_view token) const;
  // `Authorization: Bearer <token>`, or a `token` query parameter.
  bool allow(const RequestHead& head) const { return !required() || match(head).has_value(); }
  // Which of the tokens the request shows (its place in the file), if any.
  std::optional<std::size_t> match(const RequestHead& head) const;

 private:
  std::vector<std::array<unsigned char, 32>> digests_;
};

// %XX and '+' decoded, as query parameters are written.
std::string DecodeQueryValue(std::string_view text);

}  // namespace velmora::host
