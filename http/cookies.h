#pragma once

#include "text/text.h"

namespace velmora {

// Folds replyCookies into cookies: both lose every space, cookies becomes the
// merged list (reply entries first, then sent entries the reply does not
// name, "=deleted" entries dropped, joined by "; "). Returns a copy of it.
Text MergeCookies(Text& cookies, Text& replyCookies);

// Whether some entry's CookieName equals wantedName, byte for byte.
bool CookieListHas(const TextList& entries, const Text& wantedName);

}  // namespace velmora
