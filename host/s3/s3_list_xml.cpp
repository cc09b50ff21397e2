#include "host/s3/s3_list_xml.h"

#include <cstdint>
#include <string>

namespace velmora {
namespace {

void AppendUtf8(std::string& out, std::uint32_t code) {
  if (code < 0x80) {
    out += static_cast<char>(code);
  } else if (code < 0x800) {
    out += static_cast<char>(0xc0 | (code >> 6));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else if (code < 0x10000) {
    out += static_cast<char>(0xe0 | (code >> 12));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code >> 18));
    out += static_cast<char>(0x80 | ((code >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code & 0x3f));
  }
}

// Reads "#123" or "#x1F" into a code point; false when it is not one.
bool NumericReference(std::string_view name, std::uint32_t& code) {
  if (name.size() < 2 || name[0] != '#') return false;
  const bool hex = name[1] == 'x' || name[1] == 'X';
  std::string_view digits = name.substr(hex ? 2 : 1);
  if (digits.empty() || digits.size() > 8) return false;
  code = 0;
  for (const char c : digits) {
    int value;
    if (c >= '0' && c <= '9') {
      value = c - '0';
    } else if (hex && c >= 'a' && c <= 'f') {
      value = c - 'a' + 10;
    } else if (hex && c >= 'A' && c <= 'F') {
      value = c - 'A' + 10;
    } else {
      return false;
    }
    code = code * (hex ? 16 : 10) + static_cast<std::uint32_t>(value);
  }
  return code != 0 && code <= 0x10ffff && !(code >= 0xd800 && code <= 0xdfff);
}

// The text of every <tag>...</tag> in `xml`, in order.
std::vector<std::string_view> Elements(std::string_view xml, std::string_view tag) {
  const std::string open = "<" + std::string(tag) + ">";
  const std::string close = "</" + std::string(tag) + ">";
  std::vector<std::string_view> found;
  std::size_t at = 0;
  while ((at = xml.find(open, at)) != std::string_view::npos) {
    const std::size_t start = at + open.size();
    const std::size_t end = xml.find(close, start);
    if (end == std::string_view::npos) break;
    found.push_back(xml.substr(start, end - start));
    at = end + close.size();
  }
  return found;
}

}  // namespace

std::string XmlUnescape(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t amp = text.find('&', at);
    if (amp == std::string_view::npos) {
      out.append(text.substr(at));
      break;
    }
    out.append(text.substr(at, amp - at));
    const std::size_t semicolon = text.find(';', amp);
    if (semicolon == std::string_view::npos || semicolon - amp > 12) {
      out += '&';
      at = amp + 1;
      continue;
    }
    const std::string_view name = text.substr(amp + 1, semicolon - amp - 1);
    std::uint32_t code = 0;
    if (name == "amp") {
      out += '&';
    } else if (name == "lt") {
      out += '<';
    } else if (name == "gt") {
      out += '>';
    } else if (name == "quot") {
      out += '"';
    } else if (name == "apos") {
      out += '\'';
    } else if (NumericReference(name, code)) {
      AppendUtf8(out, code);
    } else {
      out += '&';
      at = amp + 1;
      continue;
    }
    at = semicolon + 1;
  }
  return out;
}

S3ListPage ParseS3ListPage(std::string_view xml) {
  S3ListPage page;
  page.valid = xml.find("<ListBucketResult") != std::string_view::npos;
  if (!page.valid) return page;
  for (std::string_view contents : Elements(xml, "Contents")) {
    for (std::string_view key : Elements(contents, "Key")) {
      page.keys.push_back(XmlUnescape(key));
    }
  }
  const auto truncated = Elements(xml, "IsTruncated");
  page.truncated = !truncated.empty() && truncated.front() == "true";
  const auto next = Elements(xml, "NextContinuationToken");
  if (!next.empty()) page.nextToken = XmlUnescape(next.front());
  return page;
}

}  // namespace velmora
