#pragma once

#include "text/text.h"

namespace velmora {

// The User-Agent that HttpRequest falls back to when `headers` names none.
Text DefaultAgent();

// The agent text for a request: the value of a User-Agent line in `headers`
// (the name matched in any letter case), or DefaultAgent() without one.
Text ChooseAgent(const Text& headers);

// Adds the default Referer, Accept, Accept-Language and Content-Type lines
// that `headers` does not already mention, then the Cookie line when
// `cookies` is not empty. Each name is looked for anywhere in the text with
// its letter case as written.
void CompleteHeaders(Text& headers, const Text& url, const Text& cookies);

}  // namespace velmora
