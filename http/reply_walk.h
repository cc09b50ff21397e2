#pragma once

#include "text/text.h"

namespace velmora {

// What a reply's header block hands back to the caller of HttpRequest.
struct ReplyWalk {
  Text& rawReplyHeaders;  // in: the block as fetched
  Text& replyHeaders;     // out: Location target, else the block when it was empty
  Text& replyCookies;     // out: the Set-Cookie pairs, merged and without spaces
  Text& cookies;          // in/out: merged with replyCookies
};

// Walks the block's lines for Location and Set-Cookie, then merges the
// cookies. Only lines whose names are written exactly so count; a
// Content-Location line is a Location line too.
void WalkReplyHeaders(const ReplyWalk& walk);

}  // namespace velmora
