#include "host/server/socket_progress.h"

// linux/tcp.h, not netinet/tcp.h: only the kernel's own tcp_info is sure to
// carry tcpi_bytes_acked, and the two headers cannot meet in one file.
#include <linux/tcp.h>
#include <netinet/in.h>
#include <sys/socket.h>

namespace velmora::host {

std::optional<std::uint64_t> BytesAcked(int socket) {
  tcp_info info{};
  socklen_t size = sizeof info;
  if (getsockopt(socket, IPPROTO_TCP, TCP_INFO, &info, &size) != 0) return std::nullopt;
  // A kernel older than the field fills less of the struct.
  if (size < offsetof(tcp_info, tcpi_bytes_acked) + sizeof info.tcpi_bytes_acked) {
    return std::nullopt;
  }
  return info.tcpi_bytes_acked;
}

}  // namespace velmora::host
