#pragma once

#include <chrono>
#include <string>
#include <string_view>

namespace velmora::testing {

// A plain TCP connection to a listener ("127.0.0.1:PORT" or
// "localhost:PORT"), made from a chosen loopback address, for requests no
// HTTP library would send: hand-written heads and bodies, trickled bytes,
// connections that just sit there.
class RawConnection final {
 public:
  explicit RawConnection(const std::string& hostPort, const std::string& from = "127.0.0.1");
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // False when the peer has closed (or reset) the connection.
  bool send(std::string_view bytes);
  // Everything the peer sends until it closes, or until `guard` ends a hang.
  std::string readAll(std::chrono::seconds guard = std::chrono::seconds(30));
  // Whether the peer closes the connection within `guard`; what it sent
  // before is dropped.
  bool closedWithin(std::chrono::seconds guard);
  // Whether the peer has closed the connection already.
  bool closedNow();

 private:
  int fd_ = -1;
};

// The status code of a reply's first line, or 0.
int StatusOf(const std::string& reply);

// Raises the soft descriptor limit to the hard one, for tests that hold many
// connections.
void RaiseDescriptorLimit();

}  // namespace velmora::testing
