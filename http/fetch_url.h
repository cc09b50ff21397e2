#pragma once

#include <cstddef>
#include <functional>
#include <string>

#include "text/text.h"

namespace velmora {

// Limits of a preview fetch: by default the whole fetch, redirects
// included, ends after this long; a reply body past this size is given up.
inline constexpr long kFetchSeconds = 60;
inline constexpr std::size_t kFetchLimit = 64 * 1024 * 1024;

struct FetchOptions {
  // Asked while the fetch runs (from its own thread, about once a second and
  // whenever data moves); false ends the fetch at once, with nothing.
  std::function<bool()> stillWanted;
  // The time the whole fetch has, redirects included.
  long seconds = kFetchSeconds;
  // When not null, told why the fetch brought no usable reply: a link that
  // is not http(s), the transport's failure (TLS refused, no connection...),
  // the size limit, or a status other than 2xx. Left as it was otherwise,
  // and when the caller stopped wanting the fetch.
  std::string* why = nullptr;
};

// GETs `url` (http or https only, anything after "#" cut off) and returns the
// reply body whatever its status, with the bytes read before a failure; the
// empty byte set when nothing could be fetched, when the body passes
// kFetchLimit and when the caller no longer wants it. Redirects are followed
// up to kMaxRedirects hops, never from https to http. Blocks until done, so
// the window calls it from a background thread; safe on several at once.
// Connections reuse one process-long root handle (DNS and TLS sessions).
ByteSet FetchUrl(const Text& url, const FetchOptions& options = {});

}  // namespace velmora
