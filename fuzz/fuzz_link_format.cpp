// Formats arbitrary links and file names and checks that nothing escapes
// its place in the markup: a breakout aborts, so the fuzzer reports it.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "upload/link_format.h"

namespace {

void Require(bool holds) {
  if (!holds) std::abort();
}

bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }
bool EndsWith(std::string_view s, std::string_view p) {
  return s.size() >= p.size() && s.substr(s.size() - p.size()) == p;
}

bool BareUrlByte(char c) {
  const auto byte = static_cast<unsigned char>(c);
  return byte > 0x20 && byte < 0x7F &&
         std::string_view("\"'()<>\\^`{|}").find(c) == std::string_view::npos;
}

// A formatted link is one line a terminal prints as it is.
void RequireNoControlByte(std::string_view out) {
  for (const char c : out) {
    const auto byte = static_cast<unsigned char>(c);
    Require(byte >= 0x20 && byte != 0x7F);
  }
}

void CheckMarkdown(std::string_view out) {
  RequireNoControlByte(out);
  Require(StartsWith(out, "![") && EndsWith(out, ")"));
  std::size_t i = 2;
  for (; i < out.size() && out[i] != ']'; ++i) {
    Require(std::string_view("[`<>\r\n").find(out[i]) == std::string_view::npos);
    if (out[i] == '\\') ++i;  // the escaped byte is taken literally
  }
  Require(i + 1 < out.size() && out[i + 1] == '(');
  for (const char c : out.substr(i + 2, out.size() - i - 3)) Require(BareUrlByte(c));
}

void CheckHtml(std::string_view out) {
  RequireNoControlByte(out);
  Require(StartsWith(out, "<img src=\"") && EndsWith(out, "\">"));
  const std::size_t alt = out.find("\" alt=\"");
  Require(alt != std::string_view::npos);
  const std::string_view src = out.substr(10, alt - 10);
  const std::string_view name = out.substr(alt + 7, out.size() - alt - 9);
  for (const std::string_view value : {src, name}) {
    for (std::size_t i = 0; i < value.size(); ++i) {
      Require(std::string_view("\"'<>").find(value[i]) == std::string_view::npos);
      if (value[i] == '&') {
        const std::string_view rest = value.substr(i);
        Require(StartsWith(rest, "&amp;") || StartsWith(rest, "&lt;") || StartsWith(rest, "&gt;") ||
                StartsWith(rest, "&quot;") || StartsWith(rest, "&#39;"));
      }
    }
  }
}

void CheckBbCode(std::string_view out) {
  RequireNoControlByte(out);
  Require(StartsWith(out, "[img]") && EndsWith(out, "[/img]"));
  const std::string_view target = out.substr(5, out.size() - 11);
  for (std::size_t i = 0; i < target.size(); ++i) {
    Require(BareUrlByte(target[i]) && target[i] != ']');
    if (target[i] != '[') continue;
    // Only an IPv6 host keeps brackets: hex digits, dots and colons.
    const std::size_t close = target.find(']', i);
    Require(close != std::string_view::npos);
    for (const char c : target.substr(i + 1, close - i - 1))
      Require(std::string_view("0123456789abcdefABCDEF:.").find(c) != std::string_view::npos);
    i = close;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace velmora;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  // Link and file name are split at the first newline; the word as well.
  const std::size_t cut = bytes.find('\n');
  const Text link(bytes.substr(0, cut));
  const Text name(cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1));

  if (const auto format = ParseLinkFormat(link.view()))
    Require(LinkFormatWord(*format).size() == link.view().size());
  Require(FormatLink(LinkFormat::Url, link, name) == link);
  CheckMarkdown(FormatLink(LinkFormat::Markdown, link, name).view());
  CheckHtml(FormatLink(LinkFormat::Html, link, name).view());
  CheckBbCode(FormatLink(LinkFormat::BbCode, link, name).view());
  return 0;
}
