#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace velmora::host {

// An upload's bytes, whole, wherever they wait: a view of the string that
// holds them, or a read-only mapping of their spool file, so that a large
// picture is read from the page cache rather than copied onto the heap.
// An empty view when the file cannot be mapped (errno tells why).
class WholeBytes final {
 public:
  // `fd` < 0: the bytes are `held`.
  WholeBytes(int fd, const std::string& held, std::uint64_t size);
  ~WholeBytes();
  WholeBytes(const WholeBytes&) = delete;
  WholeBytes& operator=(const WholeBytes&) = delete;

  std::span<const std::uint8_t> bytes() const { return bytes_; }

 private:
  void* mapping_ = nullptr;
  std::size_t mappedSize_ = 0;
  std::span<const std::uint8_t> bytes_;
};

}  // namespace velmora::host
