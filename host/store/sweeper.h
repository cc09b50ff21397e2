#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "host/store/upload_records.h"

namespace velmora::host {

// Sweeps the records every `interval` on a thread of its own, from the
// start, until it is stopped. Each pass this host made says in the log how
// many pictures it removed.
class Sweeper final {
 public:
  Sweeper(UploadRecords& records, std::chrono::milliseconds interval);
  ~Sweeper();
  Sweeper(const Sweeper&) = delete;
  Sweeper& operator=(const Sweeper&) = delete;

  // Ends the pass under way first, if any.
  void stop();

 private:
  void run();

  UploadRecords& records_;
  const std::chrono::milliseconds interval_;
  std::mutex mutex_;
  std::condition_variable wake_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace velmora::host
