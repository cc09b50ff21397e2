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
  std::string_view view(target);
  // The absolute form ("http://host/path"), which HTTP/1.1 servers must
  // take as well: routed by its path, whatever host it names.
  for (const std::string_view scheme :
       {std::string_view("http://"), std::string_view("https://")}) {
    if (view.size() >= scheme.size() && SameLetters(view.substr(0, scheme.size()), scheme)) {
      view.remove_prefix(scheme.size());
      const auto start = view.find_first_of("/?");
      if (start == std::string_view::npos || view[start] == '?') return "/";
      view.remove_prefix(start);
      break;
    }
  }
  return view.substr(0, view.find('?'));
}

std::string_view RequestHead::query() const {
  const auto question = target.find('?');
  return question == std::string::npos ? std::string_view()
                                       : std::string_view(target).substr(question + 1);
}

}  // namespace velmora::host
