#pragma once

#include <string>
#include <string_view>

namespace velmora {

// Why `value` is not a "host[:port]" setting such as VELMORA_UPLOAD_HOST, in
// English; empty when it is one. The host is a name of letters, digits,
// '-', '.' and '_', or an IPv6 address in brackets; the port, when given,
// a number from 1 to 65535. Spaces, a path, a scheme or user name have no
// place in it: they would go into the request's URL, where they fail each
// upload in turn, or quietly reach some other host.
std::string HostSettingProblem(std::string_view value);

}  // namespace velmora
