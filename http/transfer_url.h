#pragma once

#include <string>

#include "text/text.h"

namespace velmora {

// The address curl is given for a request URL: "https://" when the URL's
// first five characters, lower-cased, are "https", else "http://"; then the
// host, ":" and the port, and the object name, as the URL parts give them.
// So a URL without a scheme, or with one in capitals, reaches the same host,
// port and object.
std::string TransferUrl(const Text& url);

}  // namespace velmora
