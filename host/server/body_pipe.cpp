#include "host/server/body_pipe.h"

#include <algorithm>
#include <utility>

namespace velmora::host {

// What the connection holds; its end is the end of the pipe's reading side.
class BodyPipe::Reader final : public BodyStream {
 public:
  explicit Reader(std::shared_ptr<BodyPipe> pipe) : pipe_(std::move(pipe)) {}
  ~Reader() override { pipe_->readerGone(); }
  void next(std::size_t limit, std::function<void(Piece)> deliver) override {
    pipe_->next(limit, std::move(deliver));
  }

 private:
  std::shared_ptr<BodyPipe> pipe_;
};

std::shared_ptr<BodyPipe> BodyPipe::Make(std::size_t capacity, std::chrono::milliseconds stall,
                                         const std::atomic<bool>* cancelled) {
  return std::shared_ptr<BodyPipe>(
      new BodyPipe(std::max<std::size_t>(capacity, 1), stall, cancelled, true));
}

std::shared_ptr<BodyPipe> BodyPipe::MakeForLoop(std::size_t capacity) {
  return std::shared_ptr<BodyPipe>(
      new BodyPipe(std::max<std::size_t>(capacity, 1), {}, nullptr, false));
}

void BodyPipe::onWake(std::function<void()> wake) {
  std::lock_guard lock(mutex_);
  wake_ = std::move(wake);
}

bool BodyPipe::full() {
  std::lock_guard lock(mutex_);
  return queued_ >= capacity_;
}

std::shared_ptr<BodyStream> BodyPipe::reader() {
  return std::make_shared<Reader>(shared_from_this());
}

bool BodyPipe::push(std::string bytes) {
  if (bytes.empty()) return true;
  Deliver deliver;
  BodyStream::Piece piece;
  {
    std::unique_lock lock(mutex_);
    // Woken by the reader; the cancel flag is looked at between short waits.
    const auto giveUp = std::chrono::steady_clock::now() + stall_;
    while (waits_ && !readerGone_ && queued_ >= capacity_) {
      if ((cancelled_ && *cancelled_) || std::chrono::steady_clock::now() >= giveUp) return false;
      room_.wait_for(lock, std::chrono::milliseconds(100));
    }
    if (readerGone_ || (cancelled_ && *cancelled_)) return false;
    queued_ += bytes.size();
    pieces_.push_back(std::move(bytes));
    if (waiting_) {
      piece = take(waitingLimit_);
      deliver = std::move(waiting_);
      waiting_ = nullptr;
    }
  }
  // Outside the lock: the reader may ask for more from inside.
  if (deliver) deliver(std::move(piece));
  return true;
}

void BodyPipe::finish(bool complete) {
  Deliver deliver;
  BodyStream::Piece piece;
  {
    std::lock_guard lock(mutex_);
    if (finished_) return;
    finished_ = true;
    complete_ = complete;
    if (waiting_) {
      piece = take(waitingLimit_);
      deliver = std::move(waiting_);
      waiting_ = nullptr;
    }
  }
  if (deliver) deliver(std::move(piece));
}

BodyStream::Piece BodyPipe::take(std::size_t limit) {
  BodyStream::Piece piece;
  while (!pieces_.empty() && piece.bytes.size() < limit) {
    std::string& front = pieces_.front();
    const std::size_t room = limit - piece.bytes.size();
    if (front.size() <= room) {
      if (piece.bytes.empty()) {
        piece.bytes = std::move(front);
      } else {
        // Small pieces are joined once, without regrowing on the way.
        piece.bytes.reserve(limit);
        piece.bytes += front;
      }
      pieces_.pop_front();
    } else {
      piece.bytes.reserve(limit);
      piece.bytes.append(front, 0, room);
      front.erase(0, room);
    }
  }
  queued_ -= piece.bytes.size();
  if (!piece.bytes.empty()) room_.notify_all();
  if (piece.bytes.empty() && finished_) {
    piece.last = complete_;
    piece.failed = !complete_;
  }
  return piece;
}

void BodyPipe::next(std::size_t limit, Deliver deliver) {
  BodyStream::Piece piece;
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    if (!answerable()) {
      waiting_ = std::move(deliver);
      waitingLimit_ = std::max<std::size_t>(limit, 1);
      return;
    }
    const bool wasFull = queued_ >= capacity_;
    piece = take(std::max<std::size_t>(limit, 1));
    if (wasFull && queued_ < capacity_) wake = wake_;
  }
  deliver(std::move(piece));
  if (wake) wake();
}

void BodyPipe::readerGone() {
  Deliver dropped;
  std::function<void()> wake;
  {
    std::lock_guard lock(mutex_);
    readerGone_ = true;
    dropped = std::move(waiting_);
    waiting_ = nullptr;
    pieces_.clear();
    queued_ = 0;
    wake = std::move(wake_);
    wake_ = nullptr;
  }
  room_.notify_all();
  // A source held back learns that nobody wants the rest.
  if (wake) wake();
}

}  // namespace velmora::host
