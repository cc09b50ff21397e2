// A picture another program cuts short while velmora-upload is posting it
// straight from its file: the program is not killed (by SIGBUS or
// anything else), the host gets as many bytes as were announced, and the
// upload is reported failed with its own cause, whatever the host answers.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <string>
#include <vector>

#include "tests/support/http_message.h"
#include "tests/support/run_program.h"
#include "tests/support/scripted_server.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

TEST(CliFileChanged, AFileCutShortMidUploadFailsWithItsOwnCause) {
  // Far more than the socket buffers hold while the host stalls.
  constexpr std::size_t kSize = 48 * 1024 * 1024;
  TempDir files;
  const fs::path picture = files.path() / "big.png";
  {
    std::ofstream out(picture, std::ios::binary);
    const std::string block(1024 * 1024, 'b');
    for (std::size_t written = 0; written < kSize; written += block.size()) out << block;
  }
  ScriptedServer host(
      StallBodyAfter(1024 * 1024, HttpReply("HTTP/1.1 200 OK", {}, R"({"id":"abc.png"})")));
  host.hold();

  std::future<ProgramRun> upload = std::async(std::launch::async, [&] {
    return RunProgram(
        VELMORA_UPLOAD_BINARY, {picture.string()},
        {{"VELMORA_UPLOAD_HOST", host.origin()}, {"VELMORA_PICTURE_HOST", "pictures.example"}});
  });
  const bool stalled = host.waitUntilHeld();
  // Cut even when the wait gave up, so that the upload ends either way.
  const bool cut = truncate(picture.c_str(), 3 * 4096 + 5) == 0;
  host.release();
  const ProgramRun run = upload.get();

  ASSERT_TRUE(stalled) << "the upload never reached the host";
  ASSERT_TRUE(cut);
  EXPECT_EQ(run.exitCode, 1) << run.err;
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err, "velmora-upload: " + picture.string() +
                         ": upload failed: the file changed while it was being uploaded\n");
  const std::vector<std::string> requests = host.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(BodyOf(requests[0]).size(), kSize);
}

}  // namespace
}  // namespace velmora::testing
