#pragma once

#include <coroutine>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace velmora::walk {

// The bytes of a picture as they arrive, for the walks: a walk asks for the
// next n bytes, to pass over n bytes (checksumming them on the way), or for
// the next JPEG marker after entropy-coded data, and waits until the pieces
// fed so far hold them. Only the bytes a walk asks to see are ever copied,
// and only when a piece's end cuts them, so a picture of any size costs a
// few bytes of memory.
class WalkInput final {
 public:
  WalkInput() = default;
  WalkInput(const WalkInput&) = delete;
  WalkInput& operator=(const WalkInput&) = delete;

  // ---- the side that feeds

  // The next piece; it must stay valid until the next call of resume() ends.
  void setPiece(std::span<const std::uint8_t> piece);
  // Runs the waiting walk as long as the piece lets it go on.
  void resume();
  // Bytes of the current piece that no walk has taken (yet).
  std::size_t left() const { return piece_.size() - at_; }
  // The body is over: a walk waiting on byteOrEnd() learns so and goes on;
  // any other wait stays unmet.
  void end();

  // ---- the side that walks

  // How many bytes the walks have taken so far.
  std::uint64_t position() const { return position_; }

  struct BytesAwaiter {
    WalkInput& input;
    bool await_ready() { return input.progress(); }
    void await_suspend(std::coroutine_handle<> walk) { input.waiting_ = walk; }
    std::span<const std::uint8_t> await_resume() const { return input.taken_; }
  };
  struct SkipAwaiter {
    WalkInput& input;
    bool await_ready() { return input.progress(); }
    void await_suspend(std::coroutine_handle<> walk) { input.waiting_ = walk; }
    void await_resume() const {}
  };
  struct MarkerAwaiter {
    WalkInput& input;
    bool await_ready() { return input.progress(); }
    void await_suspend(std::coroutine_handle<> walk) { input.waiting_ = walk; }
    std::uint8_t await_resume() const { return input.marker_; }
  };
  struct ByteOrEndAwaiter {
    WalkInput& input;
    bool await_ready() { return input.progress(); }
    void await_suspend(std::coroutine_handle<> walk) { input.waiting_ = walk; }
    std::optional<std::uint8_t> await_resume() const { return input.byteOrEnd_; }
  };

  // The next `count` bytes; the span is valid until the walk next waits.
  BytesAwaiter bytes(std::size_t count);
  // Passes over `count` bytes, adding them to `crc` (zlib's CRC-32) when
  // one is given.
  SkipAwaiter skip(std::uint64_t count, std::uint32_t* crc = nullptr);
  // Passes over GIF data sub-blocks (a size byte, that many bytes) up to
  // and with the empty one that ends them.
  SkipAwaiter subBlocks();
  // Passes over JPEG entropy-coded data, stuffed zero bytes and restart
  // markers included, up to the next other marker; gives the marker's code
  // (the byte after 0xFF).
  MarkerAwaiter nextMarker();
  // The next byte, or nothing when the body ends before it: for a walk at
  // a place where the picture may as well end as go on.
  ByteOrEndAwaiter byteOrEnd();

 private:
  enum class Want { Nothing, Bytes, Skip, SubBlocks, Marker, ByteOrEnd };

  // Advances the walk's current wish with the piece; true once it is met.
  bool progress();
  bool progressBytes();
  bool progressSkip();
  bool progressSubBlocks();
  bool progressMarker();
  bool progressByteOrEnd();
  void take(std::size_t count) {
    at_ += count;
    position_ += count;
  }

  std::span<const std::uint8_t> piece_;
  std::size_t at_ = 0;
  std::uint64_t position_ = 0;
  std::coroutine_handle<> waiting_;

  Want want_ = Want::Nothing;
  std::uint64_t count_ = 0;
  std::uint32_t* crc_ = nullptr;
  std::vector<std::uint8_t> gathered_;
  std::span<const std::uint8_t> taken_;
  bool afterFF_ = false;
  std::uint8_t marker_ = 0;
  bool ended_ = false;
  std::optional<std::uint8_t> byteOrEnd_;
};

}  // namespace velmora::walk
