#include "shell/display_check.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>

#include "text/unique_fd.h"

namespace velmora {

namespace {

std::string Variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// Whether something listens on the local socket of X display `number`,
// under its path or in the abstract namespace, as Xlib tries them.
bool LocalXServerListens(const std::string& number) {
  const std::string path = "/tmp/.X11-unix/X" + number;
  for (bool abstract : {true, false}) {
    const UniqueFd probe(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!probe) return true;  // cannot tell; let Qt try
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const size_t offset = abstract ? 1 : 0;
    if (path.size() + offset >= sizeof address.sun_path) return true;
    std::memcpy(address.sun_path + offset, path.data(), path.size());
    const socklen_t length =
        static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + offset + path.size() + (abstract ? 0 : 1));
    if (connect(probe.get(), reinterpret_cast<sockaddr*>(&address), length) == 0) return true;
  }
  return false;
}

}  // namespace

std::string DisplayProblem() {
  if (!Variable("QT_QPA_PLATFORM").empty() || !Variable("WAYLAND_DISPLAY").empty()) return {};
  const std::string display = Variable("DISPLAY");
  if (display.empty()) return "no display (DISPLAY and WAYLAND_DISPLAY are not set)";
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return {};
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return {};
  const std::string number = display.substr(colon + 1, display.find('.', colon) - colon - 1);
  if (number.empty() || number.find_first_not_of("0123456789") != std::string::npos) return {};
  if (!LocalXServerListens(number)) return "no X server answers on display " + display;
  return {};
}

}  // namespace velmora
