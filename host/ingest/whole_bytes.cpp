#include "host/ingest/whole_bytes.h"

#include <sys/mman.h>

namespace velmora::host {

WholeBytes::WholeBytes(int fd, const std::string& held, std::uint64_t size) {
  if (fd < 0) {
    bytes_ = {reinterpret_cast<const std::uint8_t*>(held.data()), held.size()};
    return;
  }
  if (size == 0 || size > SIZE_MAX) return;
  void* mapping = mmap(nullptr, static_cast<std::size_t>(size), PROT_READ, MAP_SHARED, fd, 0);
  if (mapping == MAP_FAILED) return;
  mapping_ = mapping;
  mappedSize_ = static_cast<std::size_t>(size);
  bytes_ = {static_cast<const std::uint8_t*>(mapping), mappedSize_};
}

WholeBytes::~WholeBytes() {
  if (mapping_ != nullptr) munmap(mapping_, mappedSize_);
}

}  // namespace velmora::host
