#include "upload/link_format.h"

#include <array>
#include <string>
#include <utility>

#include "upload/line_escape.h"

namespace velmora {

namespace {

struct NamedFormat {
  std::string_view word;
  LinkFormat format;
};

constexpr std::array<NamedFormat, 4> kFormats{{
    {"url", LinkFormat::Url},
    {"markdown", LinkFormat::Markdown},
    {"html", LinkFormat::Html},
    {"bbcode", LinkFormat::BbCode},
}};

char AsciiLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameWord(std::string_view given, std::string_view known) {
  if (given.size() != known.size()) return false;
  for (std::size_t i = 0; i < given.size(); ++i)
    if (AsciiLower(given[i]) != known[i]) return false;
  return true;
}

std::string_view LastPart(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

void AppendPercent(std::string& out, unsigned char byte) {
  constexpr char kHex[] = "0123456789ABCDEF";
  out += '%';
  out += kHex[byte >> 4];
  out += kHex[byte & 0x0F];
}

// Bytes a URL may not hold bare (controls, space, non-ASCII and the
// characters RFC 3986 leaves out), plus those that would end the
// surrounding markup: ( ) for Markdown, ' for an HTML attribute.
bool NeedsPercent(unsigned char byte) {
  constexpr std::string_view kMarkupOrUnsafe = "\"'()<>\\^`{|}";
  return byte <= 0x20 || byte >= 0x7F ||
         kMarkupOrUnsafe.find(static_cast<char>(byte)) != std::string_view::npos;
}

bool IsIpv6Character(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' ||
         c == '.';
}

// Where an IPv6 host's brackets stand ("https://[::1]:8766/..."), so that
// they stay as they are. Every other bracket is encoded: one could close
// a BBCode tag. Gives npos, npos when the link has no such host.
std::pair<std::size_t, std::size_t> Ipv6Brackets(std::string_view link) {
  constexpr std::pair<std::size_t, std::size_t> kNone{std::string_view::npos,
                                                      std::string_view::npos};
  const std::size_t scheme = link.find("://");
  if (scheme == std::string_view::npos || scheme + 3 >= link.size() || link[scheme + 3] != '[')
    return kNone;
  const std::size_t open = scheme + 3;
  const std::size_t close = link.find(']', open);
  if (close == std::string_view::npos) return kNone;
  const std::string_view inside = link.substr(open + 1, close - open - 1);
  for (const char c : inside)
    if (!IsIpv6Character(c)) return kNone;
  if (inside.find(':') == std::string_view::npos) return kNone;
  return {open, close};
}

std::string EncodeTarget(std::string_view link) {
  const auto [open, close] = Ipv6Brackets(link);
  std::string out;
  out.reserve(link.size());
  for (std::size_t i = 0; i < link.size(); ++i) {
    const auto byte = static_cast<unsigned char>(link[i]);
    const bool bracket = (byte == '[' || byte == ']') && i != open && i != close;
    if (NeedsPercent(byte) || bracket) {
      AppendPercent(out, byte);
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

std::string EscapeHtml(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      case '\'':
        out += "&#39;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The name as the markup's text may hold it: a formatted link is one line
// that a terminal prints as it is. A line break would split it (and end a
// Markdown paragraph), so it becomes a space; any other control byte is
// written as EscapedForLine writes it (\t, \x1b, ...), so that it cannot
// steer the terminal. Backslashes stay: the markup escapes them its own way.
std::string VisibleName(std::string_view name) {
  std::string out;
  out.reserve(name.size());
  for (const char c : name) {
    if (c == '\r' || c == '\n') {
      out += ' ';
    } else if (IsControlByte(static_cast<unsigned char>(c))) {
      AppendEscapedForLine(out, std::string_view(&c, 1));
    } else {
      out += c;
    }
  }
  return out;
}

// Brackets and backslashes would end or bend the image's text; a backtick
// or < could open a code span or an HTML tag, which bind tighter than the
// brackets and so could swallow the closing ].
std::string EscapeMarkdownText(std::string_view text) {
  constexpr std::string_view kMarkup = "\\[]`<>";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    if (kMarkup.find(c) != std::string_view::npos) out += '\\';
    out += c;
  }
  return out;
}

}  // namespace

std::optional<LinkFormat> ParseLinkFormat(std::string_view word) {
  for (const NamedFormat& known : kFormats)
    if (SameWord(word, known.word)) return known.format;
  return std::nullopt;
}

std::string_view LinkFormatWord(LinkFormat format) {
  for (const NamedFormat& known : kFormats)
    if (known.format == format) return known.word;
  return {};
}

Text FormatLink(LinkFormat format, const Text& link, const Text& fileName) {
  const std::string_view name = LastPart(fileName.view());
  switch (format) {
    case LinkFormat::Url:
      return link;
    case LinkFormat::Markdown:
      return Text("![" + EscapeMarkdownText(VisibleName(name)) + "](" + EncodeTarget(link.view()) +
                  ")");
    case LinkFormat::Html:
      return Text("<img src=\"" + EscapeHtml(EncodeTarget(link.view())) + "\" alt=\"" +
                  EscapeHtml(VisibleName(name)) + "\">");
    case LinkFormat::BbCode:
      return Text("[img]" + EncodeTarget(link.view()) + "[/img]");
  }
  return link;
}

}  // namespace velmora
