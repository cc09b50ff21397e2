// The whole program under a virtual X server: files dragged from another
// process onto the window are uploaded to velmora-host and listed; text is
// refused; the dragged files survive even a drop that asked for a move.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/background_process.h"
#include "tests/e2e/window_session.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/file_bytes.h"
#include "tests/support/poll_until.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;
using Environment = std::vector<std::pair<std::string, std::string>>;

constexpr int kScreenWidth = 1280;
constexpr int kScreenHeight = 1024;
const char* const kXvfb = "/usr/bin/Xvfb";
const char* const kXdotool = "/usr/bin/xdotool";

// A tiny whole PNG of its own bytes per `shade`.
void WritePicture(const fs::path& path, unsigned char shade) {
  std::ofstream(path, std::ios::binary) << SamplePng(shade, 100);
}

class DropOnWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!fs::exists(kXvfb) || !fs::exists(kXdotool)) GTEST_SKIP() << "needs Xvfb and xdotool";
    display_ = ":" + std::to_string(FreeDisplayNumber());
    xvfb_ = std::make_unique<BackgroundProcess>(
        kXvfb,
        std::vector<std::string>{display_, "-noreset", "-nolisten", "tcp", "-screen", "0",
                                 std::to_string(kScreenWidth) + "x" + std::to_string(kScreenHeight) + "x24"},
        Environment{}, scratch_.path() / "xvfb.log");
    ASSERT_TRUE(PollUntil([&] { return Xdotool({"getmouselocation"}).exitCode == 0; }))
        << FileBytes(scratch_.path() / "xvfb.log");

    fs::create_directories(scratch_.path() / "runtime");
    fs::permissions(scratch_.path() / "runtime", fs::perms::owner_all);
    state_ = scratch_.path() / "state.txt";
    velmora_ = std::make_unique<BackgroundProcess>(
        VELMORA_BINARY, std::vector<std::string>{},
        Environment{{"DISPLAY", display_},
                    {"QT_QPA_PLATFORM", "xcb"},
                    {"XDG_RUNTIME_DIR", (scratch_.path() / "runtime").string()},
                    {"VELMORA_UPLOAD_HOST", host_.uploadHost()},
                    {"VELMORA_PICTURE_HOST", host_.pictureHost()},
                    {"VELMORA_CA_FILE", host_.caFile().string()},
                    {"VELMORA_STATE_FILE", state_.string()}},
        scratch_.path() / "velmora.log");
    window_ = WaitForWindow("^Velmora  By:Dunwell$");
    ASSERT_FALSE(window_.empty()) << FileBytes(scratch_.path() / "velmora.log");
  }

  ProgramRun Xdotool(const std::vector<std::string>& args) {
    return RunProgram(kXdotool, args, {{"DISPLAY", display_}});
  }

  std::string WaitForWindow(const std::string& namePattern) {
    std::string id;
    PollUntil([&] {
      const ProgramRun found = Xdotool({"search", "--onlyvisible", "--name", namePattern});
      id = found.out.substr(0, found.out.find('\n'));
      return found.exitCode == 0 && !id.empty();
    });
    return id;
  }

  // Drags from a source window at the top left of the screen into the
  // window's link list, holding `keys` (xdotool names) while it hovers and
  // drops; returns what the source printed once its drag has ended.
  std::string DragFromSource(const std::vector<std::string>& sourceArgs,
                             const std::vector<std::string>& keys = {}) {
    std::vector<std::string> args{"20", "20"};
    args.insert(args.end(), sourceArgs.begin(), sourceArgs.end());
    const fs::path log = scratch_.path() / ("source" + std::to_string(++drags_) + ".log");
    BackgroundProcess source(VELMORA_DRAG_SOURCE_BINARY, args,
                             {{"DISPLAY", display_}, {"QT_QPA_PLATFORM", "xcb"},
                              {"XDG_RUNTIME_DIR", (scratch_.path() / "runtime").string()}},
                             log);
    const std::string sourceWindow = WaitForWindow("^velmora drag source$");
    if (sourceWindow.empty()) return "no source window: " + FileBytes(log);

    // The window is centred; its link list starts 248, 8 into it.
    const int targetX = (kScreenWidth - 738) / 2 + 248 + 200;
    const int targetY = (kScreenHeight - 430) / 2 + 8 + 150;
    std::vector<std::string> gesture{"mousemove", "120", "120", "sleep", "0.2", "mousedown", "1"};
    for (int step = 1; step <= 8; ++step) {
      gesture.insert(gesture.end(), {"sleep", "0.05", "mousemove", std::to_string(120 + (targetX - 120) * step / 8),
                                     std::to_string(120 + (targetY - 120) * step / 8)});
    }
    for (const std::string& key : keys) gesture.insert(gesture.end(), {"keydown", key});
    gesture.insert(gesture.end(), {"sleep", "0.1", "mousemove", std::to_string(targetX + 3),
                                   std::to_string(targetY + 3), "sleep", "0.2", "mouseup", "1"});
    for (const std::string& key : keys) gesture.insert(gesture.end(), {"keyup", key});
    const ProgramRun moved = Xdotool(gesture);
    if (moved.exitCode != 0) return "xdotool failed: " + moved.err;
    if (!source.WaitForExit()) return "the drag did not end";
    return FileBytes(log);
  }

  std::string State() { return FileBytes(state_); }

  HostProcess host_;
  TempDir scratch_;
  TempDir pictures_;
  std::string display_;
  std::unique_ptr<BackgroundProcess> xvfb_;
  std::unique_ptr<BackgroundProcess> velmora_;
  fs::path state_;
  std::string window_;
  int drags_ = 0;
};

TEST_F(DropOnWindow, OpensCentredAtItsSizeAndClosesWithZero) {
  const ProgramRun geometry = Xdotool({"getwindowgeometry", window_});
  // No window manager runs here, so there is no frame: the client area sits
  // where the centred outer frame starts.
  EXPECT_NE(geometry.out.find("Position: " + std::to_string((kScreenWidth - 738) / 2) + "," +
                              std::to_string((kScreenHeight - 430) / 2)),
            std::string::npos)
      << geometry.out;
  EXPECT_NE(geometry.out.find("Geometry: 732x395"), std::string::npos) << geometry.out;
  ASSERT_EQ(Xdotool({"windowfocus", "--sync", window_, "key", "Escape"}).exitCode, 0);
  EXPECT_EQ(velmora_->WaitForExit(), 0) << FileBytes(scratch_.path() / "velmora.log");
}

TEST(WithoutDisplay, TheWindowCannotBeCreatedAndTheProgramEndsWithMinusOne) {
  // No display named, and a local display that no server answers on.
  for (const std::string& display : {std::string(), ":" + std::to_string(FreeDisplayNumber())}) {
    SCOPED_TRACE("DISPLAY=" + display);
    const ProgramRun run = RunProgram(
        VELMORA_BINARY, {}, {{"DISPLAY", display}, {"WAYLAND_DISPLAY", ""}, {"QT_QPA_PLATFORM", ""}});
    EXPECT_EQ(run.exitCode, 255);
    EXPECT_NE(run.err.find("the main window could not be created"), std::string::npos) << run.err;
  }
}

TEST_F(DropOnWindow, DraggedFilesAreUploadedTextIsRefusedAndFilesSurvive) {
  const fs::path first = pictures_.path() / "first.png";
  const fs::path second = pictures_.path() / "second.png";
  const fs::path bait = pictures_.path() / "bait.png";
  WritePicture(first, 1);
  WritePicture(second, 2);
  WritePicture(bait, 3);
  ASSERT_TRUE(PollUntil([&] { return State() == "status\t状态：等待上传\n"; })) << State();

  // Text naming a picture is no file drop: nothing may come of it.
  // The window refuses it while it is dragged over, so it is never dropped.
  const std::string textDrag = DragFromSource({"--text", bait.string()});
  EXPECT_EQ(textDrag, "drag finished=0 accepted=0 action=none\n");
  // Files with Ctrl and Shift held are refused as well.
  const std::string bothKeys = DragFromSource({"--files", bait.string()}, {"ctrl", "shift"});
  EXPECT_EQ(bothKeys, "drag finished=0 accepted=0 action=none\n");

  // Shift asks for a move, which the source allows; the drop is taken but
  // reported as not done, so the source keeps its files.
  const std::string fileDrag =
      DragFromSource({"--delete-on-move", "--files", first.string(), second.string()}, {"shift"});
  EXPECT_EQ(fileDrag, "drag finished=1 accepted=0 action=none\n");

  ASSERT_TRUE(PollUntil([&] { return State().find("status\t状态：上传完成\n") == 0; })) << State();
  const std::string state = State();
  const std::string prefix = "https://" + host_.pictureHost() + "/large/";
  EXPECT_NE(state.find("file\tfirst.png\t" + first.string() + "\nfile\tsecond.png\t" + second.string() + "\n"),
            std::string::npos)
      << state;
  EXPECT_EQ(state.find("bait"), std::string::npos) << state;
  size_t links = 0;
  for (size_t at = state.find("link\t" + prefix); at != std::string::npos;
       at = state.find("link\t" + prefix, at + 1)) {
    ++links;
  }
  EXPECT_EQ(links, 2u) << state;
  EXPECT_TRUE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second));
  EXPECT_TRUE(fs::exists(bait));

  // Esc closes the window and the program ends with 0.
  ASSERT_EQ(Xdotool({"windowfocus", "--sync", window_, "key", "Escape"}).exitCode, 0);
  EXPECT_EQ(velmora_->WaitForExit(), 0) << FileBytes(scratch_.path() / "velmora.log");
}

TEST_F(DropOnWindow, ClosingWhileTheMessageIsOpenEndsTheProgramWithZero) {
  const fs::path picture = pictures_.path() / "shown.png";
  const fs::path notes = pictures_.path() / "notes.txt";
  WritePicture(picture, 4);
  std::ofstream(notes) << "no picture";
  ASSERT_TRUE(PollUntil([&] { return !State().empty(); }));

  DragFromSource({"--files", picture.string(), notes.string()});
  // The picture is listed, then the batch stops at the message box.
  ASSERT_TRUE(PollUntil([&] { return State().find("file\tshown.png") != std::string::npos; })) << State();
  ASSERT_FALSE(WaitForWindow("^信息：$").empty());

  ASSERT_EQ(Xdotool({"windowfocus", "--sync", window_, "key", "Escape"}).exitCode, 0);
  EXPECT_EQ(velmora_->WaitForExit(), 0) << FileBytes(scratch_.path() / "velmora.log");
  EXPECT_EQ(State().find("status\t状态：上传中止\n"), 0u) << State();
}

TEST_F(DropOnWindow, ClosingWhileUploadingEndsTheProgramWithZero) {
  std::vector<std::string> args{"--files"};
  // Enough files that the batch is still under way when Esc arrives.
  for (int k = 0; k < 60; ++k) {
    const fs::path picture = pictures_.path() / ("many" + std::to_string(k) + ".png");
    WritePicture(picture, static_cast<unsigned char>(10 + k));
    args.push_back(picture.string());
  }
  ASSERT_TRUE(PollUntil([&] { return !State().empty(); }));
  DragFromSource(args);
  ASSERT_TRUE(PollUntil([&] { return State().find("状态：正在上传...") != std::string::npos; })) << State();

  ASSERT_EQ(Xdotool({"windowfocus", "--sync", window_, "key", "Escape"}).exitCode, 0);
  EXPECT_EQ(velmora_->WaitForExit(), 0) << FileBytes(scratch_.path() / "velmora.log");
}

}  // namespace
}  // namespace velmora::testing
