#include "host/server/exchange.h"

#include <algorithm>
#include <cctype>

namespace velmora::host {

namespace {

bool SameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) ==
                  std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

std::optional<std::string_view> RequestHead::field(std::string_view name) const {
  for (const auto& [key, value] : fields) {
    if (SameLetters(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

std::string_view RequestHead::path() const {
  const std::string_view view(target);
  return view.substr(0, view.find('?'));
}

std::string_view RequestHead::query() const {
  const auto question = target.find('?');
  return question == std::string::npos ? std::string_view()
                                       : std::string_view(target).substr(question + 1);
}

}  // namespace velmora::host
