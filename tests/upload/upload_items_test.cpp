// Batches of items: pictures held in memory beside files, the size each
// outcome carries, the progress a batch passes on to its view, and the
// uploader the batch is lent the bytes by.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/http_message.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"
#include "text/text_ops.h"
#include "upload/upload_batch.h"
#include "upload/upload_image.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

struct Listed {
  UploadOutcome outcome;
  Text name;
  Text path;
};

class ItemView : public BatchView {
 public:
  void ShowStage(BatchStage stage, int) override { stages.push_back(stage); }
  void ShowNotPicture(const Text& path) override { refused.push_back(path); }
  void AddUploaded(const UploadOutcome& outcome, const Text& name, const Text& path) override {
    listed.push_back({outcome, name, path});
  }
  void ShowProgress(const UploadProgress& progress) override { progress_.push_back(progress); }

  std::vector<BatchStage> stages;
  std::vector<Text> refused;
  std::vector<Listed> listed;
  std::vector<UploadProgress> progress_;
};

ByteSet Bytes(const std::string& text) { return ToBytes(Text(text)); }

// The link names the bytes, so a test sees what was posted for each row.
PictureUploader Echo() {
  return [](ByteView bytes, const SendProgress&, const StillWanted&) {
    return UploadOutcome{Text("https://pics/large/") +
                         Text(std::string(bytes.begin(), bytes.end()))};
  };
}

// The uploader sees the same bytes for a picture in memory as for a file,
// an empty file included.
TEST(UploadItems, PostsTheSameBytesForFilesAndPictures) {
  TempDir scratch;
  const fs::path file = scratch.path() / "disk.png";
  std::ofstream(file, std::ios::binary) << std::string("on\0disk", 7);
  const fs::path empty = scratch.path() / "empty.png";
  std::ofstream(empty, std::ios::binary) << "";
  ItemView view;
  UploadItems({UploadItem::Picture("pasted.png", Bytes("pasted bytes")),
               UploadItem::File(Text(file.string())), UploadItem::File(Text(empty.string()))},
              view, Echo());
  ASSERT_EQ(view.listed.size(), 3u);
  EXPECT_EQ(view.listed[0].outcome.link, Text("https://pics/large/pasted bytes"));
  // A Text ends at a zero byte: the link shows the bytes before it.
  EXPECT_EQ(view.listed[1].outcome.link, Text("https://pics/large/on"));
  EXPECT_EQ(view.listed[1].outcome.size, 7);
  EXPECT_FALSE(view.listed[1].outcome.failed());
  EXPECT_EQ(view.listed[2].outcome.link, Text("https://pics/large/"));
  EXPECT_EQ(view.listed[2].outcome.size, 0);
}

// Another program cuts the file short while the upload reads it: the bytes
// past the cut read as zeros, and the file is listed as failed with its own
// cause, whatever the upload made of them.
TEST(UploadItems, AFileCutShortUnderALentUploadFails) {
  TempDir scratch;
  const fs::path file = scratch.path() / "cut.png";
  std::ofstream(file, std::ios::binary) << std::string(1024 * 1024, 'p');
  std::string seen;
  const PictureUploader cutting = [&](ByteView bytes, const SendProgress&, const StillWanted&) {
    const int other = open(file.c_str(), O_WRONLY);
    if (other < 0 || ftruncate(other, 10) != 0) return UploadOutcome{"", UploadFailure::Internal};
    close(other);
    seen.assign(bytes.begin(), bytes.end());
    return UploadOutcome{"https://pics/large/id"};
  };
  ItemView view;
  UploadBatch({Text(file.string())}, view, cutting);
  ASSERT_EQ(view.listed.size(), 1u);
  EXPECT_EQ(view.listed[0].outcome.failure, UploadFailure::FileChanged);
  EXPECT_EQ(view.listed[0].outcome.size, 1024 * 1024);
  ASSERT_EQ(seen.size(), 1024u * 1024);
  EXPECT_EQ(seen.substr(0, 10), std::string(10, 'p'));
  EXPECT_EQ(seen.find_first_not_of('\0', 10), std::string::npos);
  EXPECT_EQ(view.stages.back(), BatchStage::Done);
}

TEST(UploadItems, PictureInMemoryIsPostedAsItIsWithAnEmptyPath) {
  TempDir scratch;
  const fs::path file = scratch.path() / "disk.png";
  std::ofstream(file, std::ios::binary) << "on disk";
  ItemView view;
  UploadItems({UploadItem::Picture("clipboard-20240501-090807.png", Bytes("pasted bytes")),
               UploadItem::File(Text(file.string()))},
              view, Echo());
  ASSERT_EQ(view.listed.size(), 2u);
  EXPECT_EQ(view.listed[0].outcome.link, Text("https://pics/large/pasted bytes"));
  EXPECT_EQ(view.listed[0].name, Text("clipboard-20240501-090807.png"));
  EXPECT_EQ(view.listed[0].path, Text());
  EXPECT_EQ(view.listed[0].outcome.size, 12);
  EXPECT_EQ(view.listed[1].name, Text("disk.png"));
  EXPECT_EQ(view.listed[1].path, Text(file.string()));
  EXPECT_EQ(view.listed[1].outcome.size, 7);
  EXPECT_EQ(view.stages.back(), BatchStage::Done);
}

// A picture in memory is tested by its name: it has no path.
TEST(UploadItems, PictureInMemoryWithoutAPictureNameIsRefused) {
  ItemView view;
  UploadItems({UploadItem::Picture("pasted.txt", Bytes("x"))}, view, Echo());
  EXPECT_TRUE(view.listed.empty());
  EXPECT_EQ(view.refused, std::vector<Text>{"pasted.txt"});
  EXPECT_EQ(view.stages, std::vector<BatchStage>{BatchStage::Refused});
}

// An empty path among dropped paths is a path that names nothing, never a
// picture in memory.
TEST(UploadItems, AnEmptyDroppedPathIsNoPictureInMemory) {
  const UploadItem item = UploadItem::File(Text());
  EXPECT_FALSE(item.InMemory());
  ItemView view;
  UploadBatch({Text()}, view, Echo());
  EXPECT_EQ(view.refused, std::vector<Text>{Text()});
}

TEST(UploadItems, AFailedUploadStillCarriesTheSizeThatWasPosted) {
  ItemView view;
  UploadItems({UploadItem::Picture("a.png", Bytes("12345"))}, view,
              [](ByteView, const SendProgress&, const StillWanted&) {
                return UploadOutcome{"https://pics/large/", UploadFailure::HttpStatus, 500};
              });
  ASSERT_EQ(view.listed.size(), 1u);
  EXPECT_TRUE(view.listed[0].outcome.failed());
  EXPECT_EQ(view.listed[0].outcome.size, 5);
}

// An uploader that reports progress gets an observer per file; what it
// reports reaches the view with the file's place in the batch.
TEST(UploadItems, ProgressReachesTheViewWithThePlaceInTheBatch) {
  ItemView view;
  const PictureUploader reporting = [](ByteView bytes, const SendProgress& progress,
                                       const StillWanted&) {
    const auto size = static_cast<std::int64_t>(bytes.size());
    progress(0, size);
    progress(size, size);
    return UploadOutcome{"https://pics/large/x"};
  };
  UploadItems(
      {UploadItem::Picture("a.png", Bytes("1234")), UploadItem::Picture("b.png", Bytes("123456"))},
      view, reporting);
  ASSERT_EQ(view.progress_.size(), 4u);
  const int expected[4][4] = {{1, 2, 0, 4}, {1, 2, 4, 4}, {2, 2, 0, 6}, {2, 2, 6, 6}};
  for (std::size_t k = 0; k < 4; ++k) {
    EXPECT_EQ(view.progress_[k].index, expected[k][0]) << k;
    EXPECT_EQ(view.progress_[k].count, expected[k][1]) << k;
    EXPECT_EQ(view.progress_[k].sent, expected[k][2]) << k;
    EXPECT_EQ(view.progress_[k].total, expected[k][3]) << k;
    EXPECT_GE(view.progress_[k].elapsed.count(), 0) << k;
  }
}

TEST(PictureUploaderKinds, EmptyOnesAreEmpty) {
  EXPECT_FALSE(PictureUploader());
  EXPECT_FALSE(PictureUploader(
      std::function<UploadOutcome(ByteView, const SendProgress&, const StillWanted&)>()));
  EXPECT_TRUE(PictureUploader(Echo()));
  // A copy is a copy, not an uploader around the other one.
  PictureUploader empty;
  PictureUploader copy(empty);
  EXPECT_FALSE(copy);
}

// A batch given no uploader lists each picture as failed rather than
// calling nothing.
TEST(PictureUploaderKinds, AnEmptyOneFailsEachPicture) {
  ItemView view;
  UploadItems({UploadItem::Picture("a.png", Bytes("1"))}, view, PictureUploader());
  ASSERT_EQ(view.listed.size(), 1u);
  EXPECT_EQ(view.listed[0].outcome.failure, UploadFailure::Internal);
  EXPECT_EQ(view.stages.back(), BatchStage::Done);
}

// The real upload tells its observer how the picture goes out, ending with
// the whole of it, on the thread that uploads.
TEST(UploadWithProgress, TheWholePictureIsReported) {
  ScriptedServer server({HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"abc"})")});
  const UploadEndpoint endpoint{Text(server.origin()), "pictures.example"};
  ByteSet picture(3 * 1024 * 1024, 0x42);
  std::vector<std::pair<std::int64_t, std::int64_t>> reports;
  const UploadOutcome outcome = UploadWithOutcome(
      picture, endpoint, nullptr,
      [&](std::int64_t sent, std::int64_t total) { reports.emplace_back(sent, total); });
  EXPECT_FALSE(outcome.failed()) << outcome.detail;
  EXPECT_EQ(outcome.link, Text("https://pictures.example/large/abc"));
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.back(),
            std::make_pair(std::int64_t{3 * 1024 * 1024}, std::int64_t{3 * 1024 * 1024}));
  EXPECT_EQ(picture.size(), 3u * 1024 * 1024);  // lent, not taken
}

}  // namespace
}  // namespace velmora::testing
