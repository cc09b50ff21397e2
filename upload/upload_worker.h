#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

#include "upload/upload_stop.h"

namespace velmora {

// The one thread a front end's batches run on, one after another, in the
// order they were handed over. Owned by the front end: Stop() (or the
// destructor) drops the batches still waiting, tells the running one to
// stop and joins the thread, which a batch that looks at its UploadStop
// makes prompt even in the middle of an upload.
class UploadWorker final {
 public:
  // Runs on the worker's thread; `stop` tells it to end early.
  using Batch = std::function<void(const std::shared_ptr<UploadStop>& stop)>;

  // The thread starts with the first batch.
  UploadWorker() = default;
  ~UploadWorker();
  UploadWorker(const UploadWorker&) = delete;
  UploadWorker& operator=(const UploadWorker&) = delete;

  // Queues `batch` behind the others. False when the worker has stopped or
  // its thread could not be started; the batch is then dropped.
  bool Add(Batch batch);
  // Drops the waiting batches, stops the running one and joins the thread.
  // Nothing can be added afterwards.
  void Stop();

  // No batch waits or runs.
  bool Idle() const;
  // Whether any batch was ever handed over.
  bool AnyAdded() const;

 private:
  void Run();

  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<Batch> waiting_;
  bool running_ = false;
  bool stopped_ = false;
  bool anyAdded_ = false;
  const std::shared_ptr<UploadStop> stop_ = std::make_shared<UploadStop>();
  std::thread thread_;
};

}  // namespace velmora
