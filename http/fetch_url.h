#pragma once

#include "text/text.h"

namespace velmora {

// GETs `url` (http or https only, anything after "#" cut off) and returns the
// reply body whatever its status, with the bytes read before a failure; the
// empty byte set when nothing could be fetched. Blocks until done, so the
// window calls it from a background thread; safe on several at once.
// Connections reuse one process-long root handle (DNS and TLS sessions).
ByteSet FetchUrl(const Text& url);

}  // namespace velmora
