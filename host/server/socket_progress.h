#pragma once

#include <cstdint>
#include <optional>

namespace velmora::host {

// How many bytes of what was sent on a TCP socket the peer has acknowledged:
// taken into its own receive buffer, no longer held by this host's kernel.
// A count that only grows; nullopt when the kernel does not say.
std::optional<std::uint64_t> BytesAcked(int socket);

}  // namespace velmora::host
