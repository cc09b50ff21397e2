#pragma once

#include <string_view>

namespace velmora {

// How many redirects one request follows at most.
inline constexpr int kMaxRedirects = 30;

// Redirect statuses that carry the request on to their Location.
bool IsFollowedRedirect(long status);

// Plain http may move on to http or https; https only to https, so a reply
// over TLS never sends the request out in the clear.
bool MayRedirect(std::string_view from, std::string_view to);

}  // namespace velmora
