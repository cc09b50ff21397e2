#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace velmora::host {

// A few threads for work that blocks on the disk (flushing pictures), so
// that the threads serving connections never wait for it.
class WorkQueue final {
 public:
  explicit WorkQueue(unsigned threads);
  // Runs what is queued, then joins.
  ~WorkQueue();
  WorkQueue(const WorkQueue&) = delete;
  WorkQueue& operator=(const WorkQueue&) = delete;

  void post(std::function<void()> work);
  // Runs everything queued so far and stops the threads; later posts run
  // on the caller's thread.
  void drain();

 private:
  void serve();

  std::mutex mutex_;
  std::condition_variable ready_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

}  // namespace velmora::host
