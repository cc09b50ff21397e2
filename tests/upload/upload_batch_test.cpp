#include "upload/upload_batch.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/temp_dir.h"
#include "text/text_ops.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Records what a batch shows, in order, as one line per call.
class RecordingView : public BatchView {
 public:
  void ShowStage(BatchStage stage, int failures) override {
    const char* name = stage == BatchStage::Uploading ? "stage uploading"
                       : stage == BatchStage::Done    ? "stage done"
                                                      : "stage refused";
    events.push_back(failures == 0 ? name : name + (" " + std::to_string(failures)));
  }
  void ShowNotPicture(const Text& path) override { events.push_back("refused " + path.str()); }
  void AddUploaded(const UploadOutcome& outcome, const Text& name, const Text& path) override {
    const std::string shown = outcome.failed()
                                  ? "failed " + std::to_string(static_cast<int>(outcome.failure))
                                  : outcome.link.str();
    events.push_back("listed " + shown + " | " + name.str() + " | " + path.str());
  }
  std::vector<std::string> events;
};

class UploadBatchTest : public ::testing::Test {
 protected:
  Text File(const std::string& name, const std::string& bytes) {
    std::ofstream(dir_ / name, std::ios::binary) << bytes;
    return Text((dir_ / name).string());
  }

  // Stands in for the image host: the link names the bytes it was given,
  // so a test sees which file was read for which row.
  PictureUploader Uploader() {
    return [this](ByteView bytes, const SendProgress&, const StillWanted&) {
      const std::string contents(bytes.begin(), bytes.end());
      uploadedContents.push_back(contents);
      return UploadOutcome{Text("https://pics/large/") + Text(contents)};
    };
  }

  TempDir scratch_;
  const fs::path& dir_ = scratch_.path();
  std::vector<std::string> uploadedContents;
};

TEST(PictureName, EndingsInAnyLetterCase) {
  const std::pair<const char*, bool> cases[] = {
      {"/a/b.jpg", true},
      {"/a/b.bmp", true},
      {"/a/b.png", true},
      {"/a/b.gif", true},
      {"/a/b.webp", true},
      {"/a/b.JPG", true},
      {"/a/b.jpeg", true},
      {"/a/b.png.txt", false},
      {".png", true},
      {"png", false},
      {"", false},
      {"/a/dir", false},
      {"/a/IMG_0001.JPG", true},
      {"/a/b.JpEg", true},
      {"/a/b.WEBP", true},
      {"/a/b.jpe", false},
      {"/a/b.tiff", false},
  };
  for (const auto& [path, picture] : cases) EXPECT_EQ(IsPictureName(path), picture) << path;
}

TEST(PictureName, FileNameIsThePartAfterTheLastSlash) {
  const std::pair<const char*, const char*> cases[] = {
      {"/home/me/a.png", "a.png"},
      {"a.png", "a.png"},
      {"/home/me/", ""},
      {"/home/中文/图片.png", "图片.png"},
      {"C:\\x\\a.png", "C:\\x\\a.png"},
  };
  for (const auto& [path, name] : cases) EXPECT_EQ(FileNameOf(path), Text(name)) << path;
}

TEST(PictureName, DroppedTextSplitsAtCrLf) {
  EXPECT_EQ(SplitDroppedText("/a.png"), (TextList{"/a.png"}));
  EXPECT_EQ(SplitDroppedText("/a.png\r\n/b.png\r\n"), (TextList{"/a.png", "/b.png"}));
  EXPECT_EQ(SplitDroppedText("/a.png\r\n\r\n/b.png\r\n"), (TextList{"/a.png", "", "/b.png"}));
  EXPECT_TRUE(SplitDroppedText("").empty());
}

TEST_F(UploadBatchTest, UploadsEachPictureInOrderThenSaysDone) {
  const Text first = File("one.png", "1"), second = File("two.webp", "2");
  RecordingView view;
  UploadBatch({first, second}, view, Uploader());
  EXPECT_EQ(view.events, (std::vector<std::string>{
                             "stage uploading",
                             "listed https://pics/large/1 | one.png | " + first.str(),
                             "stage uploading",
                             "listed https://pics/large/2 | two.webp | " + second.str(),
                             "stage done",
                         }));
}

TEST_F(UploadBatchTest, AFileThatIsNoPictureStopsTheBatch) {
  const Text first = File("one.png", "1"), text = File("notes.txt", "t"),
             third = File("three.png", "3");
  RecordingView view;
  UploadBatch({first, text, third}, view, Uploader());
  EXPECT_EQ(view.events, (std::vector<std::string>{
                             "stage uploading",
                             "listed https://pics/large/1 | one.png | " + first.str(),
                             "stage refused",
                             "refused " + text.str(),
                         }));
  EXPECT_EQ(uploadedContents, (std::vector<std::string>{"1"}));  // the third is never read
}

// The command line's way: each file that is no picture is named, and the
// rest go on.
TEST_F(UploadBatchTest, SkippingNamesEachNonPictureAndUploadsTheRest) {
  const Text text = File("notes.txt", "t"), second = File("two.png", "2"),
             folder = File("list.tiff", "x"), fourth = File("four.gif", "4");
  RecordingView view;
  UploadBatch({text, second, folder, fourth}, view, Uploader(), NotPictureStep::SkipItem);
  EXPECT_EQ(view.events, (std::vector<std::string>{
                             "refused " + text.str(),
                             "stage uploading",
                             "listed https://pics/large/2 | two.png | " + second.str(),
                             "refused " + folder.str(),
                             "stage uploading",
                             "listed https://pics/large/4 | four.gif | " + fourth.str(),
                             "stage done",
                         }));
  EXPECT_EQ(uploadedContents, (std::vector<std::string>{"2", "4"}));
}

TEST_F(UploadBatchTest, RefusedFirstPathSaysTheBatchStopped) {
  RecordingView view;
  UploadBatch({File("a.tiff", "x"), File("b.png", "y")}, view, Uploader());
  ASSERT_EQ(view.events.size(), 2u);
  EXPECT_EQ(view.events[0], "stage refused");
  EXPECT_EQ(view.events[1].rfind("refused ", 0), 0u);
  EXPECT_TRUE(uploadedContents.empty());
}

TEST_F(UploadBatchTest, EmptyListSaysDoneAtOnce) {
  RecordingView view;
  UploadBatch({}, view, Uploader());
  EXPECT_EQ(view.events, (std::vector<std::string>{"stage done"}));
}

TEST_F(UploadBatchTest, UnreadablePictureIsListedAsFailedWithoutAPost) {
  const Text missing = Text((dir_ / "gone.png").string());
  RecordingView view;
  UploadBatch({missing}, view, Uploader());
  EXPECT_TRUE(uploadedContents.empty());
  EXPECT_EQ(view.events.at(1), "listed failed " +
                                   std::to_string(static_cast<int>(UploadFailure::FileMissing)) +
                                   " | gone.png | " + missing.str());
  EXPECT_EQ(view.events.at(2), "stage done 1");
}

}  // namespace
}  // namespace velmora::testing
