#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text/text.h"

namespace velmora {

// The lower-case host of a URL given with "https://", "http://" or no scheme.
Text UrlHost(const Text& url, bool domainOnly = false, bool keepPort = false);
// The explicit port, else 443 for a URL beginning with "https" (any case), else 80.
std::int64_t UrlPort(const Text& url);
// Path and query from the first "/" after the host, in the URL's own case; "/" when none.
Text UrlPath(const Text& url);

// RFC 3986 percent-encoding: every byte but A-Z a-z 0-9 - . _ ~ as %XX
// (upper-case hex), and '/' kept when `keepSlash`. SigV4 asks exactly this.
std::string PercentEncoded(std::string_view text, bool keepSlash = false);

}  // namespace velmora
