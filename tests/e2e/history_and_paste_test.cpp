// The real program under Xvfb with the real host: what it uploads lands in
// the history that velmora-upload --history reads; a corrupt history is
// said in the notice pane's tip and the uploads go on; Ctrl+V pastes a
// picture that another program (xclip) holds on the X clipboard.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/background_process.h"
#include "tests/e2e/window_session.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sample_pictures.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// A small whole PNG of its own bytes per `shade`.
std::string Picture(const fs::path& dir, const std::string& name, unsigned char shade) {
  const fs::path path = dir / name;
  std::ofstream(path, std::ios::binary) << SamplePng(shade, 100);
  return path.string();
}

std::vector<std::string> Split(const std::string& text, char at) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (std::size_t end; (end = text.find(at, start)) != std::string::npos; start = end + 1) {
    parts.push_back(text.substr(start, end - start));
  }
  if (start < text.size()) parts.push_back(text.substr(start));
  return parts;
}

class WindowHistoryAndPaste : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WindowSession::Available()) GTEST_SKIP() << "needs Xvfb, xdotool and xprop";
  }
  void Start() {
    session_ = std::make_unique<WindowSession>(std::vector<std::pair<std::string, std::string>>{
        {"VELMORA_UPLOAD_HOST", host_.uploadHost()},
        {"VELMORA_PICTURE_HOST", host_.pictureHost()},
        {"VELMORA_CA_FILE", host_.caFile().string()}});
  }
  void TearDown() override {
    if (!session_) return;
    session_->Xdotool({"windowfocus", "--sync", session_->window(), "key", "Escape"});
    EXPECT_EQ(session_->program().WaitForExit(), 0) << session_->Log();
  }
  ProgramRun History() {
    return RunProgram(VELMORA_UPLOAD_BINARY, {"--history"},
                      {{"XDG_DATA_HOME", session_->dataHome().string()}});
  }

  HostProcess host_;
  TempDir pictures_;
  std::unique_ptr<WindowSession> session_;
};

TEST_F(WindowHistoryAndPaste, WhatTheWindowUploadsTheCommandLineReadsBack) {
  Start();
  const std::string good = Picture(pictures_.path(), "good.png", 1);
  const std::string fake = (pictures_.path() / "fake.png").string();
  std::ofstream(fake) << "no picture inside";
  session_->DragFiles({good, fake});
  ASSERT_TRUE(session_->WaitForState(
      "status\t状态：完成，失败 1 个\nstatus-tip\t状态：上传完成，失败 1 个\n")) << session_->State();
  const std::string state = session_->State();
  const std::size_t linkAt = state.find("link\thttps://");
  ASSERT_NE(linkAt, std::string::npos) << state;
  const std::string link = state.substr(linkAt + 5, state.find('\n', linkAt) - linkAt - 5);

  const ProgramRun history = History();
  ASSERT_EQ(history.exitCode, 0) << history.err;
  const std::vector<std::string> lines = Split(history.out, '\n');
  ASSERT_EQ(lines.size(), 2u) << history.out;
  const std::vector<std::string> failed = Split(lines[0], '\t');
  ASSERT_EQ(failed.size(), 5u);
  EXPECT_EQ(failed[1], "fake.png");
  EXPECT_EQ(failed[2], fake);
  EXPECT_EQ(failed[4].rfind("failed: HTTP 4", 0), 0u) << failed[4];
  const std::vector<std::string> uploaded = Split(lines[1], '\t');
  ASSERT_EQ(uploaded.size(), 5u);
  EXPECT_EQ(uploaded[2], good);
  EXPECT_EQ(uploaded[4], link);
}

TEST_F(WindowHistoryAndPaste, ACorruptHistoryIsSaidInTheNoticeTip) {
  Start();
  const fs::path file = session_->dataHome() / "velmora" / "history.sqlite";
  fs::create_directories(file.parent_path());
  std::ofstream(file, std::ios::binary) << std::string(9000, 'z');
  session_->DragFiles({Picture(pictures_.path(), "a.png", 2)});
  ASSERT_TRUE(session_->WaitForState("status\t状态：上传完成\n")) << session_->State();
  const std::string state = session_->State();
  EXPECT_NE(
      state.find("notice-tip\t历史记录不可用，上传不会被记录：cannot use the upload history " +
                 file.string()),
      std::string::npos)
      << state;
  EXPECT_NE(state.find("link\thttps://" + host_.pictureHost() + "/large/"), std::string::npos);
}

TEST_F(WindowHistoryAndPaste, CtrlVUploadsThePictureOnTheClipboard) {
  if (!fs::exists("/usr/bin/xclip")) GTEST_SKIP() << "needs xclip";
  Start();
  const std::string shot = Picture(pictures_.path(), "shot.png", 3);
  // xclip keeps the clipboard in the foreground while it runs.
  BackgroundProcess xclip("/usr/bin/xclip",
                          {"-quiet", "-selection", "clipboard", "-t", "image/png", "-i", shot},
                          {{"DISPLAY", session_->Display()}}, pictures_.path() / "xclip.log");
  // Pasted only once the clipboard offers the picture, as another program
  // would see it.
  bool offered = false;
  for (int attempt = 0; attempt < 600 && !offered; ++attempt) {
    const ProgramRun targets =
        RunProgram("/usr/bin/xclip", {"-o", "-selection", "clipboard", "-t", "TARGETS"},
                   {{"DISPLAY", session_->Display()}});
    offered = targets.out.find("image/png") != std::string::npos;
    if (!offered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ASSERT_TRUE(offered);
  ASSERT_EQ(
      session_->Xdotool({"windowfocus", "--sync", session_->window(), "key", "ctrl+v"}).exitCode,
      0);
  ASSERT_TRUE(session_->WaitForState("file\tclipboard-")) << session_->State();
  ASSERT_TRUE(session_->WaitForState("status\t状态：上传完成\n")) << session_->State();
  const std::string state = session_->State();
  const std::size_t row = state.find("file\tclipboard-");
  const std::string line = state.substr(row, state.find('\n', row) - row);
  EXPECT_EQ(line.size(), std::string("file\tclipboard-20240501-090807.png\t").size()) << line;
  EXPECT_EQ(line.substr(line.size() - 5), ".png\t") << line;  // and no path
  EXPECT_NE(state.find("link\thttps://" + host_.pictureHost() + "/large/"), std::string::npos);
}

}  // namespace
}  // namespace velmora::testing
