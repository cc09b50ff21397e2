#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "host/server/exchange.h"

namespace velmora::host {

// Hands a reply body from the thread that fetches it (a transfer from the
// object store) to the connection that sends it. At most `capacity` bytes
// wait in between: the fetching thread is held while the pipe is full, so
// the store's connection, not the host's memory, absorbs a slow client.
class BodyPipe final : public std::enable_shared_from_this<BodyPipe> {
 public:
  // `cancelled`, when given, stops a waiting push() within a moment once it
  // turns true (the host is stopping); it must outlive the pipe's producer.
  static std::shared_ptr<BodyPipe> Make(std::size_t capacity, std::chrono::milliseconds stall,
                                        const std::atomic<bool>* cancelled = nullptr);
  // A pipe filled on the loop of the connection that reads it, where
  // nothing may wait: push() never does. The producer asks full() before it
  // takes more, and holds its source back until `wake` (set with onWake)
  // runs: when the reader has taken enough to make room, or has gone.
  static std::shared_ptr<BodyPipe> MakeForLoop(std::size_t capacity);
  void onWake(std::function<void()> wake);
  bool full();
  BodyPipe(const BodyPipe&) = delete;
  BodyPipe& operator=(const BodyPipe&) = delete;

  // The sending side, for a Reply. Once every copy of it is gone, push()
  // returns false: nobody wants the rest.
  std::shared_ptr<BodyStream> reader();

  // Waits for room, then queues the bytes. False when the reader is gone,
  // or took nothing for `stall` (a client that stopped reading), or the
  // pipe was cancelled: the transfer should stop. The bytes are moved in,
  // so pieces of the size the reader asks for pass through uncopied.
  bool push(std::string bytes);
  // No more bytes come; `complete` says whether all of them came.
  void finish(bool complete);

 private:
  class Reader;
  using Deliver = std::function<void(BodyStream::Piece)>;

  BodyPipe(std::size_t capacity, std::chrono::milliseconds stall,
           const std::atomic<bool>* cancelled, bool waits)
      : capacity_(capacity), stall_(stall), cancelled_(cancelled), waits_(waits) {}
  // Runs under the lock: the next piece for a reader's request.
  BodyStream::Piece take(std::size_t limit);
  bool answerable() const { return queued_ > 0 || finished_; }
  void next(std::size_t limit, Deliver deliver);
  void readerGone();

  const std::size_t capacity_;
  const std::chrono::milliseconds stall_;
  const std::atomic<bool>* const cancelled_;
  const bool waits_;
  std::function<void()> wake_;
  std::mutex mutex_;
  std::condition_variable room_;
  std::deque<std::string> pieces_;
  std::size_t queued_ = 0;
  bool finished_ = false;
  bool complete_ = false;
  bool readerGone_ = false;
  // A reader's request that no bytes could answer yet.
  Deliver waiting_;
  std::size_t waitingLimit_ = 0;
};

}  // namespace velmora::host
