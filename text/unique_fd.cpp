#include "text/unique_fd.h"

#include <unistd.h>

namespace velmora {

void UniqueFd::reset(int fd) {
  const int old = std::exchange(fd_, fd);
  // Not retried on EINTR: Linux releases the descriptor even then, and a
  // second close could hit one another thread has just opened.
  if (old >= 0) ::close(old);
}

}  // namespace velmora
