// Where an upload waits on its way into a store that allows small ones to
// wait in memory: in memory while it is small and a slot is free, in a file
// once it grows or the slots are taken, and never with a byte lost on the
// way from one to the other.

#include "host/ingest/incoming_picture.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "picture/strip_metadata.h"
#include "tests/fixtures/picture_fixtures.h"
#include "tests/support/camera_metadata.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

using host::IncomingPicture;
using host::ReceivedPicture;
using host::SpoolMemory;

constexpr std::size_t kSlots = 2;
constexpr std::size_t kBytesEach = 64 * 1024;

// A store that only reads the upload back, as a bucket does; it is never
// asked to keep or serve anything here.
class ReadingStore final : public host::PictureStore {
 public:
  explicit ReadingStore(std::filesystem::path spool) : spool_(std::move(spool)) {}
  host::SpoolPlan spoolPlan() override { return {spool_, false, &memory_}; }
  void keep(TransferLoop&, const ReceivedPicture&,
            std::function<void(host::KeepOutcome)>) override {}
  host::RequestHandler::Start serve(const host::RequestHead&, const std::string&,
                                    PictureFormat) override {
    return host::Reply{};
  }
  host::StoreHealthReport health() override { return {}; }

  SpoolMemory& memory() { return memory_; }

 private:
  std::filesystem::path spool_;
  SpoolMemory memory_{kSlots, kBytesEach};
};

// The picture as a store gets it, from memory or read back from its file.
std::string BytesOf(const ReceivedPicture& picture) {
  if (picture.inMemory()) return std::string(picture.bytes);
  std::string bytes(picture.size, '\0');
  EXPECT_EQ(pread(picture.fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(picture.size));
  return bytes;
}

// Appends `bytes` in pieces of `piece`, as a connection hands them over.
void Feed(IncomingPicture& incoming, const std::string& bytes, std::size_t piece) {
  for (std::size_t at = 0; at < bytes.size(); at += piece) {
    incoming.append(bytes.data() + at, std::min(piece, bytes.size() - at));
  }
}

TEST(IncomingPictureTest, WaitsInMemoryWhileSmallAndInAFileOnceItGrows) {
  TempDir spool;
  ReadingStore store(spool.path());
  struct Case {
    std::size_t size;
    std::size_t piece;
    bool inMemory;
  };
  for (const Case& c : std::vector<Case>{{1000, 1000, true},
                                         {kBytesEach, 4096, true},
                                         {kBytesEach + 1, 4096, false},
                                         {3 * kBytesEach + 17, 10000, false},
                                         {3 * kBytesEach, 3 * kBytesEach, false}}) {
    SCOPED_TRACE("size " + std::to_string(c.size) + " in pieces of " + std::to_string(c.piece));
    const std::string bytes = SamplePng(7, c.size);
    IncomingPicture incoming(store);
    Feed(incoming, bytes, c.piece);
    const ReceivedPicture picture = incoming.received();
    EXPECT_EQ(picture.inMemory(), c.inMemory);
    EXPECT_EQ(picture.size, bytes.size());
    EXPECT_TRUE(BytesOf(picture) == bytes) << "the bytes a store gets differ";
    EXPECT_EQ(picture.sha256Hex, Sha256Hex(bytes));
  }
  // Every slot came back, whichever way each upload went.
  EXPECT_TRUE(store.memory().take());
  EXPECT_TRUE(store.memory().take());
  EXPECT_FALSE(store.memory().take());
}

TEST(IncomingPictureTest, UploadsBeyondTheSlotsWaitInFilesAndASlotComesBackWithItsUpload) {
  TempDir spool;
  ReadingStore store(spool.path());
  const std::string bytes = SamplePng(8, 5000);
  std::vector<std::unique_ptr<IncomingPicture>> held;
  for (std::size_t i = 0; i < kSlots + 1; ++i) {
    held.push_back(std::make_unique<IncomingPicture>(store));
    Feed(*held.back(), bytes, 1000);
  }
  EXPECT_TRUE(held[0]->received().inMemory());
  EXPECT_TRUE(held[1]->received().inMemory());
  EXPECT_FALSE(held[2]->received().inMemory()) << "more uploads in memory than slots";
  EXPECT_TRUE(BytesOf(held[2]->received()) == bytes);

  // One that never completes gives its slot back to the next.
  held.erase(held.begin());
  IncomingPicture next(store);
  Feed(next, bytes, 1000);
  EXPECT_TRUE(next.received().inMemory());
}

}  // namespace
}  // namespace velmora::testing

namespace velmora::testing {
namespace {

// With metadata removal, what waits (in memory or in a file, the file
// written anew) is the stripped photo, named by its own SHA-256; a piece
// as small as one byte at a time changes nothing.
TEST(IncomingPictureTest, StrippedInMemoryAndInAFile) {
  TempDir spool;
  ReadingStore store(spool.path());
  CameraMetadata metadata;
  metadata.orientation = 8;
  for (const int side : {16, 300}) {
    // Noise, which does not compress: the larger one outgrows memory.
    QImage noise(side, side, QImage::Format_RGB32);
    std::uint32_t seed = 99;
    for (int y = 0; y < side; ++y) {
      for (int x = 0; x < side; ++x) {
        seed = seed * 1664525u + 1013904223u;
        noise.setPixel(x, y, seed >> 8);
      }
    }
    const ByteSet jpeg = CmykJpeg(noise);
    const std::string photo =
        WithCameraMetadata(std::string(jpeg.begin(), jpeg.end()), "jpg", metadata);
    const auto bytes = std::span(reinterpret_cast<const std::uint8_t*>(photo.data()), photo.size());
    const ByteSet strippedSet = StripMetadata(bytes).picture->assemble(bytes);
    const std::string stripped(strippedSet.begin(), strippedSet.end());
    for (const std::size_t piece : {std::size_t{1}, std::size_t{4096}}) {
      SCOPED_TRACE(std::to_string(photo.size()) + " bytes in pieces of " + std::to_string(piece));
      IncomingPicture incoming(store, true);
      Feed(incoming, photo, piece);
      ASSERT_TRUE(incoming.plausible());
      const ReceivedPicture picture = incoming.received();
      EXPECT_EQ(picture.inMemory(), side == 16);
      EXPECT_EQ(picture.size, stripped.size());
      EXPECT_TRUE(BytesOf(picture) == stripped);
      EXPECT_EQ(picture.sha256Hex, Sha256Hex(stripped));
    }
  }
  EXPECT_EQ(FilesIn(spool.path()), std::vector<std::string>{});
}

}  // namespace
}  // namespace velmora::testing
