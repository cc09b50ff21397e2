#pragma once

#include <coroutine>
#include <exception>
#include <optional>
#include <string>
#include <utility>

namespace velmora::walk {

// What a walk found wrong with the part of a picture it went over; nothing
// when that part is whole.
using Fault = std::optional<std::string>;

// One walk over a part of a picture, written as a coroutine so that it reads
// top to bottom like the format's layout while its bytes arrive in pieces of
// any size: it waits on WalkInput for the bytes it needs. A walk that awaits
// another runs it to its end and takes its fault.
class [[nodiscard]] WalkTask final {
 public:
  struct promise_type {
    Fault fault;
    // Who waits for this walk; nobody for the outermost one.
    std::coroutine_handle<> continuation = std::noop_coroutine();

    WalkTask get_return_object() {
      return WalkTask(std::coroutine_handle<promise_type>::from_promise(*this));
    }
    std::suspend_always initial_suspend() noexcept { return {}; }
    struct FinalAwaiter {
      bool await_ready() noexcept { return false; }
      std::coroutine_handle<> await_suspend(std::coroutine_handle<promise_type> done) noexcept {
        return done.promise().continuation;
      }
      void await_resume() noexcept {}
    };
    FinalAwaiter final_suspend() noexcept { return {}; }
    void return_value(Fault value) { fault = std::move(value); }
    // The walks throw nothing of their own; running out of memory ends the
    // process as it would anywhere else.
    void unhandled_exception() noexcept { std::terminate(); }
  };

  WalkTask(WalkTask&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  WalkTask& operator=(WalkTask&& other) noexcept {
    if (this != &other) {
      if (handle_) handle_.destroy();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  WalkTask(const WalkTask&) = delete;
  WalkTask& operator=(const WalkTask&) = delete;
  ~WalkTask() {
    if (handle_) handle_.destroy();
  }

  // For the outermost walk: runs it until it first waits for bytes.
  void start() { handle_.resume(); }
  bool done() const { return handle_.done(); }
  const Fault& fault() const { return handle_.promise().fault; }

  // For a walk inside another.
  bool await_ready() const noexcept { return false; }
  std::coroutine_handle<> await_suspend(std::coroutine_handle<> awaiting) noexcept {
    handle_.promise().continuation = awaiting;
    return handle_;
  }
  Fault await_resume() { return std::move(handle_.promise().fault); }

 private:
  explicit WalkTask(std::coroutine_handle<promise_type> handle) : handle_(handle) {}

  std::coroutine_handle<promise_type> handle_;
};

}  // namespace velmora::walk
