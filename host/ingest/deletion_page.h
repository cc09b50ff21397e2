#pragma once

#include <string>

#include "host/server/exchange.h"

namespace velmora::host {

// The pages a person sees at an upload's deletion link. GET only shows the
// question, so that a link previewer or a browser's prefetch that follows
// the link deletes nothing; the button posts the form back to the same
// link. Each page stands alone: no script, style sheet, picture or font
// from anywhere, under a policy that allows nothing but posting the form
// to this host, in no frame.
Reply DeletionQuestionPage(const std::string& pictureId, const std::string& key);
Reply DeletionDonePage(const std::string& pictureId);
// A page for a link that deletes nothing: `status` with `message`.
Reply DeletionRefusalPage(int status, const std::string& message);

}  // namespace velmora::host
