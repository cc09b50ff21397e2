#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "host/server/exchange.h"

namespace velmora::host {

// The upload page on the upload listener: GET (or HEAD) on one of these
// paths answers one of its files, built into the binary.
//   /              the page (index.html)
//   /web/app.js    its script
//   /web/app.css   its style sheet
// The page runs under its own policy: its script and style from this
// origin only, pictures from here and from the picture host
// (`pictureBase`, whose origin is taken from it), requests to this origin
// only, no frame around it, no inline script.
class WebPage final {
 public:
  explicit WebPage(std::string pictureBase) : pictureBase_(std::move(pictureBase)) {}

  // Whether a request for `path` is the page's.
  static bool Handles(std::string_view path);

  // The answer to GET or HEAD on one of the page's paths (other methods are
  // the listener's 404, as on any path that takes none).
  Reply answer(const RequestHead& head) const;

  // The Content-Security-Policy the page is served with.
  std::string policy() const;

 private:
  std::string pictureBase_;
};

// scheme://host[:port] of an http(s) link, or nothing when the link has
// no such start or holds characters that a policy could not carry.
std::optional<std::string> LinkOrigin(std::string_view link);

}  // namespace velmora::host
