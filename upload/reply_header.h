#pragma once

#include <string>
#include <string_view>

namespace velmora {

// The value, without the spaces around it, of the first line named `name`
// (in any letter case) in a reply's header block; empty when there is none.
std::string ReplyHeaderValue(std::string_view block, std::string_view name);

}  // namespace velmora
