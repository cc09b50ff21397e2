#pragma once

#include <span>
#include <string_view>

namespace velmora::host {

// One file of the upload page as built into the binary from host/web/.
struct WebFile {
  std::string_view name;  // "index.html", "app.js", "app.css"
  std::string_view text;
};

// Defined in the source that the build makes from host/web/ (embed.cmake).
std::span<const WebFile> WebFiles();

}  // namespace velmora::host
