#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace velmora {

// The allocator of byte sets. New bytes (resize, the sized constructor) are
// left uninitialised rather than zeroed: a picture of hundreds of megabytes
// read into a fresh byte set is then written once instead of twice, and its
// pages are first touched by the read itself. A caller that wants zeros
// says so, as in ByteSet(n, 0).
template <class T>
class ByteAllocator {
 public:
  using value_type = T;

  ByteAllocator() noexcept = default;
  template <class U>
  ByteAllocator(const ByteAllocator<U>&) noexcept {}  // NOLINT: rebinding is implicit

  T* allocate(std::size_t count) { return std::allocator<T>().allocate(count); }
  void deallocate(T* block, std::size_t count) noexcept {
    std::allocator<T>().deallocate(block, count);
  }

  template <class U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <class U, class... Arguments>
  void construct(U* place, Arguments&&... arguments) {
    ::new (static_cast<void*>(place)) U(std::forward<Arguments>(arguments)...);
  }

  friend bool operator==(const ByteAllocator&, const ByteAllocator&) noexcept { return true; }
};

}  // namespace velmora
