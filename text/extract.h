#pragma once

#include "text/text.h"

namespace velmora {

// The bytes between the first startMarker at or after startPosition and the
// next endMarker after it; the empty text when either is missing. In both
// markers the placeholder QuotePlaceholder() stands for one double quote.
Text TextBetween(const Text& source, const Text& startMarker, const Text& endMarker,
                 TextIndex startPosition = 0, bool caseSensitive = false);

// The trimmed value after the first colon of a header line; empty without one.
Text HeaderValue(const Text& headerLine);

// The trimmed name before the first "=" of a cookie entry (the whole entry
// when it has none).
Text CookieName(const Text& cookieEntry);

// "#引号" in the active code page.
Text QuotePlaceholder();

}  // namespace velmora
