#pragma once

#include <optional>
#include <string_view>

#include "text/text.h"

namespace velmora {

// How a link is handed to the user: as it is, or ready to paste into a
// Markdown document, an HTML page or a forum post.
enum class LinkFormat { Url, Markdown, Html, BbCode };

// The words the CLI takes after --format, in the order of the enum.
inline constexpr std::string_view kLinkFormatWords = "url|markdown|html|bbcode";

// The format named by one of those words (ASCII letters in either case);
// none for any other word.
std::optional<LinkFormat> ParseLinkFormat(std::string_view word);

// The CLI word of a format: "url", "markdown", "html" or "bbcode".
std::string_view LinkFormatWord(LinkFormat format);

// The link in the format, named after the last part of `fileName` (a bare
// name or a full path):
//   Url       link, unchanged
//   Markdown  ![name](link)
//   Html      <img src="link" alt="name">
//   BbCode    [img]link[/img]
// Every format is one line without control bytes: in the name a line break
// becomes a space and any other control byte is written as EscapedForLine
// writes it (\t, \x1b, ...); the link's are percent-encoded.
// Nothing in the name or the link can end the markup early: the name is
// escaped for Markdown or HTML, and bytes that are not allowed bare in a
// URL are percent-encoded in the link, along with ( ) ' and every [ ]
// but those around an IPv6 host.
Text FormatLink(LinkFormat format, const Text& link, const Text& fileName);

}  // namespace velmora
