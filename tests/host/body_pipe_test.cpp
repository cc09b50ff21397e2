// The pipe between a thread that fetches a picture from the object store and
// the connection that sends it: order, bounds, and both ends going away.

#include "host/server/body_pipe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

namespace velmora::testing {
namespace {

using host::BodyPipe;
using host::BodyStream;
using std::chrono::milliseconds;
using std::chrono::seconds;

// Asks for the next piece and waits for it, within a guard against a hang.
BodyStream::Piece Next(BodyStream& stream, std::size_t limit) {
  auto promise = std::make_shared<std::promise<BodyStream::Piece>>();
  std::future<BodyStream::Piece> piece = promise->get_future();
  stream.next(limit, [promise](BodyStream::Piece got) { promise->set_value(std::move(got)); });
  if (piece.wait_for(seconds(30)) != std::future_status::ready) {
    throw std::runtime_error("no piece came");
  }
  return piece.get();
}

TEST(BodyPipeTest, BytesArriveInOrderInPiecesNoLargerThanAsked) {
  const auto pipe = BodyPipe::Make(1024, seconds(30));
  const auto reader = pipe->reader();
  std::string sent;
  for (int i = 0; i < 300; ++i) sent += std::to_string(i) + ",";
  std::thread producer([&] {
    for (std::size_t at = 0; at < sent.size(); at += 7) {
      ASSERT_TRUE(pipe->push(sent.substr(at, 7)));
    }
    pipe->finish(true);
  });
  std::string received;
  for (;;) {
    const BodyStream::Piece piece = Next(*reader, 100);
    EXPECT_LE(piece.bytes.size(), 100u);
    EXPECT_FALSE(piece.failed);
    received += piece.bytes;
    if (piece.last) break;
    EXPECT_FALSE(piece.bytes.empty());
  }
  producer.join();
  EXPECT_EQ(received, sent);
}

TEST(BodyPipeTest, AFullPipeHoldsTheProducerUntilTheReaderTakes) {
  const auto pipe = BodyPipe::Make(10, seconds(30));
  const auto reader = pipe->reader();
  ASSERT_TRUE(pipe->push("0123456789"));
  std::atomic<bool> pushed{false};
  std::thread producer([&] {
    pushed = pipe->push("abc");
  });
  // The second push cannot have gone through: nothing was taken yet.
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_FALSE(pushed);
  EXPECT_EQ(Next(*reader, 4).bytes, "0123");
  producer.join();
  EXPECT_TRUE(pushed);
  EXPECT_EQ(Next(*reader, 100).bytes, "456789abc");
}

TEST(BodyPipeTest, AFailedSourceEndsTheBodyAsFailed) {
  const auto pipe = BodyPipe::Make(100, seconds(30));
  const auto reader = pipe->reader();
  ASSERT_TRUE(pipe->push("part"));
  pipe->finish(false);
  EXPECT_EQ(Next(*reader, 100).bytes, "part");
  const BodyStream::Piece end = Next(*reader, 100);
  EXPECT_TRUE(end.failed);
  EXPECT_FALSE(end.last);
  EXPECT_TRUE(end.bytes.empty());
}

TEST(BodyPipeTest, AReaderWaitingForBytesGetsThemWhenTheyCome) {
  const auto pipe = BodyPipe::Make(100, seconds(30));
  const auto reader = pipe->reader();
  std::thread producer([&] {
    std::this_thread::sleep_for(milliseconds(50));
    pipe->push("late");
    pipe->finish(true);
  });
  EXPECT_EQ(Next(*reader, 100).bytes, "late");
  EXPECT_TRUE(Next(*reader, 100).last);
  producer.join();
}

TEST(BodyPipeTest, TheProducerStopsWhenTheReaderIsGone) {
  const auto pipe = BodyPipe::Make(4, seconds(30));
  auto reader = pipe->reader();
  ASSERT_TRUE(pipe->push("full"));
  std::thread producer([&] { EXPECT_FALSE(pipe->push("more")); });
  reader.reset();  // the client's connection ended
  producer.join();
  EXPECT_FALSE(pipe->push("after"));
}

TEST(BodyPipeTest, TheProducerStopsWhenCancelledOrStalled) {
  std::atomic<bool> cancelled{false};
  const auto pipe = BodyPipe::Make(4, seconds(30), &cancelled);
  const auto reader = pipe->reader();
  ASSERT_TRUE(pipe->push("full"));
  std::thread producer([&] { EXPECT_FALSE(pipe->push("more")); });
  cancelled = true;  // the host is stopping
  producer.join();

  const auto stalled = BodyPipe::Make(4, milliseconds(200));
  const auto idle = stalled->reader();
  ASSERT_TRUE(stalled->push("full"));
  // Nobody reads: the push gives up once the stall has passed.
  EXPECT_FALSE(stalled->push("more"));
}

}  // namespace
}  // namespace velmora::testing
