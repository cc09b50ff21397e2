/*
 * Pulls pieces out of texts with the character-aware search and trim operations: a span between
 * two markers, a header's value and a cookie's name. Every position here is 1-based, as Find
 * returns it.
 */
#include "text/extract.h"

#include "text/code_page.h"
#include "text/text_ops.h"

namespace velmora {

Text QuotePlaceholder() {
  return ActiveCodePage() == CodePage::Gbk ? Text("#\xD2\xFD\xBA\xC5") : Text("#引号");
}

Text TextBetween(const Text& source, const Text& startMarker, const Text& endMarker,
                 TextIndex startPosition, bool caseSensitive) {
  const Text placeholder = QuotePlaceholder();
  const Text start = Replace(startMarker, placeholder, "\"");
  const Text end = Replace(endMarker, placeholder, "\"");
  const bool ignoreCase = !caseSensitive;

  const TextIndex s = Find(source, start, startPosition, ignoreCase);
  if (s == -1) return {};
  // p is the 1-based position just past the start marker. The end marker is searched from there,
  // and Middle takes the e - p bytes between the two markers.
  const TextIndex p = s + Length(start);
  const TextIndex e = Find(source, end, p, ignoreCase);
  if (e == -1) return {};
  return Middle(source, p, e - p);
}

Text HeaderValue(const Text& headerLine) {
  const TextIndex colon = Find(headerLine, ":");
  if (colon == -1) return {};
  return TrimBothEnds(Right(headerLine, Length(headerLine) - colon));
}

Text CookieName(const Text& cookieEntry) {
  const TextIndex equals = Find(cookieEntry, "=");
  if (equals == -1) return TrimBothEnds(cookieEntry);
  return TrimBothEnds(Left(cookieEntry, equals - 1));
}

}  // namespace velmora
