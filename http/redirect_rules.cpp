#include "http/redirect_rules.h"

namespace velmora {

namespace {

bool IsPlainHttp(std::string_view url) { return url.starts_with("http://"); }

}  // namespace

bool IsFollowedRedirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool MayRedirect(std::string_view from, std::string_view to) {
  if (to.starts_with("https://")) {
    return true;
  }
  return IsPlainHttp(to) && IsPlainHttp(from);
}

}  // namespace velmora
