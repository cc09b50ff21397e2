#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// Whether `path` is an XPath of the subset custom uploaders use: steps
// joined by / or // (from the document, the leading / optional), each an
// element name or *, with an optional [position] from 1, and as the last
// step optionally text() or @attribute. Returns the words of the first
// problem, or nothing.
std::optional<std::string> XmlPathProblem(std::string_view path);

// The string value of the first node, in document order, that `path`
// selects in the XML text `xml`: an element's text with that of all inside
// it, a text node's text or an attribute's value. Nothing when the text is
// not well-formed XML, the path is bad or selects nothing. No DTD is loaded
// and no external entity read.
std::optional<std::string> XmlPathValue(std::string_view xml, std::string_view path);

}  // namespace velmora
