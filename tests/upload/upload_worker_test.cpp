// The worker a front end's batches run on: one thread, the batches in the
// order they came, and a stop that ends a batch in the middle of an upload
// to a host that has stopped reading, joining the thread at once.
#include "upload/upload_worker.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "tests/support/http_message.h"
#include "tests/support/poll_until.h"
#include "tests/support/scripted_server.h"
#include "upload/upload_batch.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

// What the batches did, from whichever thread.
class Journal {
 public:
  void Note(int batch) {
    std::lock_guard lock(mutex_);
    batches_.push_back(batch);
    threads_.push_back(std::this_thread::get_id());
  }
  std::vector<int> Batches() const {
    std::lock_guard lock(mutex_);
    return batches_;
  }
  std::vector<std::thread::id> Threads() const {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<int> batches_;
  std::vector<std::thread::id> threads_;
};

class StageView : public BatchView {
 public:
  void ShowStage(BatchStage stage, int) override { stages.push_back(stage); }
  void ShowNotPicture(const Text&) override {}
  void AddUploaded(const UploadOutcome& outcome, const Text&, const Text&) override {
    listed.push_back(outcome);
  }
  std::vector<BatchStage> stages;
  std::vector<UploadOutcome> listed;
};

TEST(UploadWorker, RunsTheBatchesInOrderOnOneThreadOfItsOwn) {
  Journal journal;
  UploadWorker worker;
  EXPECT_TRUE(worker.Idle());
  EXPECT_FALSE(worker.AnyAdded());
  for (int batch = 1; batch <= 4; ++batch) {
    ASSERT_TRUE(worker.Add([&journal, batch](const std::shared_ptr<UploadStop>& stop) {
      EXPECT_FALSE(stop->Requested());
      journal.Note(batch);
    }));
  }
  EXPECT_TRUE(worker.AnyAdded());
  ASSERT_TRUE(PollUntil([&] { return worker.Idle(); }));
  EXPECT_EQ(journal.Batches(), (std::vector<int>{1, 2, 3, 4}));
  const std::vector<std::thread::id> threads = journal.Threads();
  for (const std::thread::id& thread : threads) {
    EXPECT_EQ(thread, threads.front());
    EXPECT_NE(thread, std::this_thread::get_id());
  }
}

TEST(UploadWorker, AThrowingBatchDoesNotStopTheOthers) {
  Journal journal;
  UploadWorker worker;
  worker.Add([](const std::shared_ptr<UploadStop>&) { throw std::runtime_error("broken"); });
  worker.Add([&journal](const std::shared_ptr<UploadStop>&) { journal.Note(2); });
  ASSERT_TRUE(PollUntil([&] { return worker.Idle(); }));
  EXPECT_EQ(journal.Batches(), std::vector<int>{2});
}

// The host holds the picture half-read for as long as the test wants: the
// stop does not wait for it. The upload's transfer ends at the stop, on the
// worker's thread, which is joined; it is never listed, and the batch
// waiting behind never runs.
TEST(UploadWorker, AStopInTheMiddleOfAnUploadEndsItAndJoins) {
  ScriptedServer host(
      StallBodyAfter(1024 * 1024, HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"abc.png"})")));
  host.hold();
  const UploadEndpoint endpoint{Text(host.origin()), "pictures.example"};
  auto ended = std::make_shared<std::atomic<bool>>(false);
  const PictureUploader upload = [endpoint, ended](ByteView bytes, const SendProgress& progress,
                                                   const StillWanted& stillWanted) {
    UploadOutcome outcome = UploadWithOutcome(bytes, endpoint, nullptr, progress, stillWanted);
    *ended = true;
    return outcome;
  };
  StageView view;
  bool secondRan = false;
  UploadWorker worker;
  ASSERT_TRUE(worker.Add([&view, upload](const std::shared_ptr<UploadStop>& stop) {
    UploadItems({UploadItem::Picture("big.png", ByteSet(8 * 1024 * 1024, 0x42)),
                 UploadItem::Picture("next.png", ByteSet(10, 0x43))},
                view, upload, stop);
  }));
  ASSERT_TRUE(worker.Add([&secondRan](const std::shared_ptr<UploadStop>&) { secondRan = true; }));
  const bool stalled = host.waitUntilHeld();
  worker.Stop();
  const bool endedAtStop = *ended;
  host.release();
  ASSERT_TRUE(stalled);
  EXPECT_TRUE(endedAtStop) << "the upload was left running after the stop";
  EXPECT_TRUE(worker.Idle());
  EXPECT_FALSE(secondRan);
  EXPECT_EQ(view.stages, std::vector<BatchStage>{BatchStage::Uploading});
  EXPECT_TRUE(view.listed.empty());
  EXPECT_FALSE(worker.Add([](const std::shared_ptr<UploadStop>&) {}));
}

// A batch handed a stop runs each upload to its end when nobody stops it,
// with the same outcome and progress as without one.
TEST(UploadWorker, AnUnstoppedBatchListsEveryOutcome) {
  const PictureUploader upload = [](ByteView bytes, const SendProgress& progress,
                                    const StillWanted&) {
    progress(static_cast<std::int64_t>(bytes.size()), static_cast<std::int64_t>(bytes.size()));
    return UploadOutcome{Text("https://pics/large/" + std::to_string(bytes.size()))};
  };
  struct ProgressView : StageView {
    void ShowProgress(const UploadProgress& progress) override { sent.push_back(progress.sent); }
    std::vector<std::int64_t> sent;
  } progressView;
  UploadWorker worker;
  worker.Add([&progressView, upload](const std::shared_ptr<UploadStop>& stop) {
    UploadItems(
        {UploadItem::Picture("a.png", ByteSet(3, 1)), UploadItem::Picture("b.png", ByteSet(5, 1))},
        progressView, upload, stop);
  });
  ASSERT_TRUE(PollUntil([&] { return worker.Idle(); }));
  ASSERT_EQ(progressView.listed.size(), 2u);
  EXPECT_EQ(progressView.listed[0].link, Text("https://pics/large/3"));
  EXPECT_EQ(progressView.listed[1].link, Text("https://pics/large/5"));
  EXPECT_EQ(progressView.listed[1].size, 5);
  EXPECT_EQ(progressView.sent, (std::vector<std::int64_t>{3, 5}));
  EXPECT_EQ(progressView.stages.back(), BatchStage::Done);
}

}  // namespace
}  // namespace velmora::testing
