#include "http/reply_walk.h"

#include "http/cookies.h"
#include "text/extract.h"
#include "text/text_ops.h"

namespace velmora {

void WalkReplyHeaders(const ReplyWalk& walk) {
  walk.replyCookies = Text();
  for (const Text& piece : Split(walk.rawReplyHeaders, "\r\n")) {
    if (Find(piece, "Location:") != -1) {
      walk.replyHeaders = HeaderValue(piece);
    }
    if (Find(piece, "Set-Cookie") != -1) {
      walk.replyCookies += TrimBothEnds(TextBetween(piece, "Set-Cookie:", ";")) + "; ";
    }
  }
  walk.replyCookies = Left(walk.replyCookies, Length(walk.replyCookies) - 2);
  if (walk.replyHeaders.empty()) {
    walk.replyHeaders = walk.rawReplyHeaders;
  }
  MergeCookies(walk.cookies, walk.replyCookies);
}

}  // namespace velmora
