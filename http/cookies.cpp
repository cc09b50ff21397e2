#include "http/cookies.h"

#include "text/extract.h"
#include "text/text_ops.h"

namespace velmora {

namespace {

bool CountsAsDeleted(const Text& entry) { return Right(entry, 8) == "=deleted"; }

}  // namespace

Text MergeCookies(Text& cookies, Text& replyCookies) {
  cookies = RemoveAllSpaces(cookies);
  replyCookies = RemoveAllSpaces(replyCookies);

  const TextList sent = Split(cookies, ";");
  TextList merged = Split(replyCookies, ";");
  // The lookup sees the list as it grows: of several sent entries that share
  // a name, only the first can be appended.
  for (const Text& entry : sent) {
    if (!CookieListHas(merged, CookieName(entry))) merged.push_back(entry);
  }

  Text output;
  for (const Text& entry : merged) {
    if (!CountsAsDeleted(entry)) output += entry + "; ";
  }
  cookies = Left(output, Length(output) - 2);
  return cookies;
}

bool CookieListHas(const TextList& entries, const Text& wantedName) {
  for (const Text& entry : entries) {
    if (CookieName(entry) == wantedName) return true;
  }
  return false;
}

}  // namespace velmora
