// The list menu's "上传前去除照片信息": off at first, kept between runs, and
// while on, what the uploader is given is the photo without its metadata;
// the file on disk is never changed.
#include "shell/strip_metadata_choice.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QFile>
#include <QMenu>
#include <mutex>

#include "picture/strip_metadata.h"
#include "shell/main_window.h"
#include "shell/window_design.h"
#include "tests/fixtures/picture_fixtures.h"
#include "tests/shell/window_test_support.h"
#include "tests/support/camera_metadata.h"
#include "tests/support/sample_pictures.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

class Posted {
 public:
  PictureUploader Uploader() {
    return [this](ByteView bytes, const SendProgress&, const StillWanted&) {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.emplace_back(bytes.begin(), bytes.end());
      return UploadOutcome{"https://pics.example/large/x.jpg"};
    };
  }
  std::size_t Count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_.size();
  }
  std::string Last() {
    std::lock_guard<std::mutex> lock(mutex_);
    return posted_.empty() ? std::string() : posted_.back();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> posted_;
};

QAction* StripItem(MainWindow& window) {
  for (QAction* action : window.ListMenu().actions()) {
    if (action->text() == QString::fromUtf8(design::kStripMetadataItemText)) return action;
  }
  return nullptr;
}

TEST(StripMetadataChoiceTest, StrippedBytesGoUpAndTheChoiceIsKept) {
  QFile::remove(StripMetadataChoice::SettingsFile());
  TempDir files;
  CameraMetadata metadata;
  metadata.orientation = 6;
  const ByteSet jpeg = CmykJpeg(QuadrantImage(64, 48));
  const std::string photo =
      WithCameraMetadata(std::string(jpeg.begin(), jpeg.end()), "jpg", metadata);
  const std::string path = files.Write("photo.jpg", photo);
  const auto original =
      std::span(reinterpret_cast<const std::uint8_t*>(photo.data()), photo.size());
  const ByteSet strippedBytes = StripMetadata(original).picture->assemble(original);
  const std::string stripped(strippedBytes.begin(), strippedBytes.end());

  Posted posted;
  {
    MainWindow window(posted.Uploader());
    QAction* item = StripItem(window);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isCheckable());
    EXPECT_FALSE(item->isChecked());
    window.OnFilesDropped(Text(path));
    ASSERT_TRUE(RunEventsUntil([&] { return posted.Count() == 1 && window.Worker().Idle(); }));
    EXPECT_TRUE(posted.Last() == photo);

    item->trigger();
    EXPECT_TRUE(item->isChecked());
    window.OnFilesDropped(Text(path));
    ASSERT_TRUE(RunEventsUntil([&] { return posted.Count() == 2 && window.Worker().Idle(); }));
    EXPECT_TRUE(posted.Last() == stripped);
    EXPECT_TRUE(ReadFile(path) == photo) << "the file on disk changed";
    EXPECT_EQ(RevealingTags(TagsOf(posted.Last(), "jpg")), (std::map<std::string, std::string>{}));
  }
  EXPECT_TRUE(QFile::exists(StripMetadataChoice::SettingsFile()));
  {
    // The next run starts with the choice made.
    MainWindow window(posted.Uploader());
    QAction* item = StripItem(window);
    ASSERT_NE(item, nullptr);
    EXPECT_TRUE(item->isChecked());
    item->trigger();
    EXPECT_FALSE(item->isChecked());
  }
  EXPECT_FALSE(StripMetadataChoice().chosen());
}

}  // namespace
}  // namespace velmora::testing
