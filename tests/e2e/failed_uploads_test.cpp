// The real window under Xvfb, with files dragged from another process: a
// stopped host gives failed rows and a count, never links; a picture cut
// short by another program while it is posted is a failed row, not a
// crash; camera names (.JPG, .jpeg) and names that are no UTF-8 or hold
// CR LF are uploaded; the refusal box belongs above the window and the
// status says the batch stopped.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "tests/e2e/window_session.h"
#include "tests/support/host_process.h"
#include "tests/support/http_message.h"
#include "tests/support/loopback_port.h"
#include "tests/support/scripted_server.h"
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

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class FailedUploadsOnScreen : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WindowSession::Available()) GTEST_SKIP() << "needs Xvfb, xdotool and xprop";
  }
  void StartWith(const std::string& uploadHost, const HostProcess* host = nullptr) {
    std::vector<std::pair<std::string, std::string>> env{{"VELMORA_UPLOAD_HOST", uploadHost}};
    if (host != nullptr) {
      env.push_back({"VELMORA_PICTURE_HOST", host->pictureHost()});
      env.push_back({"VELMORA_CA_FILE", host->caFile().string()});
    }
    session_ = std::make_unique<WindowSession>(env);
  }
  void TearDown() override {
    if (!session_) return;
    session_->Xdotool({"windowfocus", "--sync", session_->window(), "key", "Escape"});
    EXPECT_EQ(session_->program().WaitForExit(), 0) << session_->Log();
  }

  TempDir pictures_;
  std::unique_ptr<WindowSession> session_;
};

TEST_F(FailedUploadsOnScreen, HostStoppedGivesFailedRowsAndTheirCount) {
  StartWith("127.0.0.1:" + std::to_string(UnusedPort()));
  const std::string a = Picture(pictures_.path(), "a.png", 1);
  const std::string b = Picture(pictures_.path(), "b.png", 2);
  session_->DragFiles({a, b});
  ASSERT_TRUE(session_->WaitForState(
      "status\t状态：完成，失败 2 个\nstatus-tip\t状态：上传完成，失败 2 个\n")) << session_->State();
  const std::string state = session_->State();
  EXPECT_EQ(Count(state, "link\t上传失败：连接被拒绝\n"), 2u) << state;
  EXPECT_EQ(Count(state, "/large/"), 0u) << state;
  EXPECT_NE(state.find("file\ta.png\t" + a + "\nfile\tb.png\t" + b + "\n"), std::string::npos)
      << state;
}

// The window posts a big picture straight from its file; another program
// truncates the file while the host holds the upload half-read.
TEST_F(FailedUploadsOnScreen, APictureCutShortMidUploadIsAFailedRow) {
  constexpr std::size_t kSize = 48 * 1024 * 1024;
  const fs::path big = pictures_.path() / "big.png";
  {
    std::ofstream out(big, std::ios::binary);
    const std::string block(1024 * 1024, 'b');
    for (std::size_t written = 0; written < kSize; written += block.size()) out << block;
  }
  ScriptedServer host(
      StallBodyAfter(1024 * 1024, HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"abc.png"})")));
  host.hold();
  StartWith(host.origin());
  session_->DragFiles({big.string()});
  const bool stalled = host.waitUntilHeld();
  // Cut even when the wait gave up, so that the upload ends either way.
  ASSERT_EQ(truncate(big.c_str(), 3 * 4096 + 5), 0);
  host.release();
  ASSERT_TRUE(stalled) << "the upload never reached the host\n" << session_->Log();
  ASSERT_TRUE(session_->WaitForState(
      "status\t状态：完成，失败 1 个\nstatus-tip\t状态：上传完成，失败 1 个\n")) << session_->State();
  const std::string state = session_->State();
  EXPECT_EQ(Count(state, "link\t上传失败：上传时文件被改动\n"), 1u) << state;
  EXPECT_EQ(Count(state, "/large/"), 0u) << state;
}

TEST_F(FailedUploadsOnScreen, CameraNamesAndOddNamesAreUploaded) {
  HostProcess host;
  StartWith(host.uploadHost(), &host);
  const std::vector<std::string> names = {"IMG_0001.JPG", "photo.jpeg", "pic\xff.png",
                                          "two\r\nlines.png"};
  std::vector<std::string> paths;
  unsigned char shade = 10;
  for (const std::string& name : names) paths.push_back(Picture(pictures_.path(), name, shade++));
  session_->DragFiles(paths);
  ASSERT_TRUE(session_->WaitForState("status\t状态：上传完成\n")) << session_->State();
  const std::string state = session_->State();
  for (std::size_t k = 0; k < names.size(); ++k) {
    EXPECT_NE(state.find("file\t" + names[k] + "\t" + paths[k] + "\n"), std::string::npos)
        << names[k] << "\n" << state;
  }
  EXPECT_EQ(Count(state, "link\thttps://" + host.pictureHost() + "/large/"), 4u) << state;
  EXPECT_EQ(Count(state, "上传失败"), 0u) << state;
}

// "Open with Velmora" starts the program with the files as arguments: they
// are uploaded as a drop of them would be, relative names made absolute.
TEST_F(FailedUploadsOnScreen, FilesNamedOnTheCommandLineAreUploaded) {
  HostProcess host;
  const std::string a = Picture(pictures_.path(), "a.png", 30);
  const std::string b = Picture(pictures_.path(), "b.png", 31);
  const std::string relativeB = fs::relative(b, fs::current_path()).string();
  session_ = std::make_unique<WindowSession>(
      std::vector<std::pair<std::string, std::string>>{{"VELMORA_UPLOAD_HOST", host.uploadHost()},
                                                       {"VELMORA_PICTURE_HOST", host.pictureHost()},
                                                       {"VELMORA_CA_FILE", host.caFile().string()}},
      std::vector<std::string>{a, relativeB});
  ASSERT_TRUE(session_->WaitForState("status\t状态：上传完成\n")) << session_->State();
  const std::string state = session_->State();
  EXPECT_NE(state.find("file\ta.png\t" + a + "\nfile\tb.png\t" + b + "\n"), std::string::npos)
      << state;
  EXPECT_EQ(Count(state, "link\thttps://" + host.pictureHost() + "/large/"), 2u) << state;
  EXPECT_EQ(Count(state, "上传失败"), 0u) << state;
}

// No window manager runs here to do the stacking, so the test checks what
// every window manager goes by: the box is a transient of the main window.
// A click on the window leaves it open and shown.
TEST_F(FailedUploadsOnScreen, TheRefusalBoxBelongsAboveTheWindow) {
  StartWith("127.0.0.1:" + std::to_string(UnusedPort()));
  std::ofstream(pictures_.path() / "notes.txt") << "words";
  session_->DragFiles({(pictures_.path() / "notes.txt").string()});
  const std::string box = session_->WaitForWindow("^信息：$");
  ASSERT_FALSE(box.empty());
  ASSERT_TRUE(session_->WaitForState("status\t状态：上传中止\n")) << session_->State();

  char mainHex[32];
  std::snprintf(mainHex, sizeof mainHex, "0x%lx", std::stoul(session_->window()));
  const ProgramRun transient = session_->Xprop({"-id", box, "WM_TRANSIENT_FOR"});
  EXPECT_NE(transient.out.find(std::string("window id # ") + mainHex), std::string::npos)
      << transient.out << " main window " << mainHex;

  const int x = (WindowSession::kScreenWidth - 738) / 2 + 100;
  const int y = (WindowSession::kScreenHeight - 430) / 2 + 100;
  session_->Xdotool({"mousemove", std::to_string(x), std::to_string(y), "click", "1"});
  EXPECT_EQ(session_->WaitForWindow("^信息：$"), box);
}

}  // namespace
}  // namespace velmora::testing
