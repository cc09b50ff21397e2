#include "host/ingest/upload_tokens.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <fstream>
#include <sstream>

namespace velmora::host {

namespace {

std::array<unsigned char, 32> Digest(std::string_view text) {
  std::array<unsigned char, 32> digest{};
  unsigned int length = 0;
  EVP_Digest(text.data(), text.size(), digest.data(), &length, EVP_sha256(), nullptr);
  return digest;
}

std::string_view Trimmed(std::string_view text) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && space(text.front())) text.remove_prefix(1);
  while (!text.empty() && space(text.back())) text.remove_suffix(1);
  return text;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

bool StartsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = text[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

}  // namespace

std::string DecodeQueryValue(std::string_view text) {
  std::string decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '+') {
      decoded += ' ';
    } else if (text[i] == '%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 &&
               HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

UploadTokens UploadTokens::FromText(std::string_view text) {
  UploadTokens tokens;
  while (!text.empty()) {
    const auto end = text.find('\n');
    const std::string_view line = Trimmed(text.substr(0, end));
    if (!line.empty() && line.front() != '#') tokens.digests_.push_back(Digest(line));
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return tokens;
}

UploadTokens UploadTokens::FromFile(const std::filesystem::path& file) {
  // A FIFO or a device would block the start or never end.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    throw TokenError("the token file " + file.string() + " is missing or not a regular file");
  }
  std::ifstream in(file, std::ios::binary);
  std::ostringstream text;
  if (in) text << in.rdbuf();
  if (!in) throw TokenError("cannot read the token file " + file.string());
  UploadTokens tokens = FromText(text.str());
  if (!tokens.required()) throw TokenError("the token file " + file.string() + " holds no token");
  return tokens;
}

std::optional<std::size_t> UploadTokens::matching(std::string_view token) const {
  if (token.empty()) return std::nullopt;
  const auto presented = Digest(token);
  // Every stored token is compared, whatever matched, so that the time
  // taken says nothing about which one did.
  std::size_t found = digests_.size();
  for (std::size_t i = 0; i < digests_.size(); ++i) {
    const bool same = CRYPTO_memcmp(presented.data(), digests_[i].data(), digests_[i].size()) == 0;
    found = same ? i : found;
  }
  if (found == digests_.size()) return std::nullopt;
  return found;
}

bool UploadTokens::accepts(std::string_view token) const { return matching(token).has_value(); }

std::optional<std::size_t> UploadTokens::match(const RequestHead& head) const {
  if (const auto authorization = head.field("Authorization")) {
    const std::string_view value = Trimmed(*authorization);
    if (StartsWithNoCase(value, "bearer ")) {
      if (auto found = matching(Trimmed(value.substr(7)))) return found;
    }
  }
  std::string_view query = head.query();
  while (!query.empty()) {
    const auto amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    if (pair.starts_with("token=")) {
      if (auto found = matching(DecodeQueryValue(pair.substr(6)))) return found;
    }
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  return std::nullopt;
}

}  // namespace velmora::host
