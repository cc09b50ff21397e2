// velmora-upload and the upload history, against the real velmora-host:
// every upload is recorded, --history prints the records tab-separated and
// creates nothing, VELMORA_NO_HISTORY records nothing, and a corrupt
// history is said once and never stops an upload.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/history_lock.h"
#include "tests/support/host_process.h"
#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"
#include "tests/support/sample_pictures.h"
#include "text/text_ops.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// A whole PNG of `size` bytes whose bytes depend on the seed.
std::string PictureBytes(char seed, std::size_t size = 4096) {
  return SamplePng(static_cast<unsigned char>(seed), size);
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  for (const Text& line : Split(Text(text), "\n")) lines.push_back(line.str());
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  for (const Text& field : Split(Text(line), "\t")) fields.push_back(field.str());
  return fields;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t count = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
  return count;
}

class CliHistory : public ::testing::Test {
 protected:
  std::string File(const std::string& name, const std::string& bytes) {
    return files_.Write(name, bytes);
  }
  ProgramRun Run(const std::vector<std::string>& args,
                 std::vector<std::pair<std::string, std::string>> extra = {}) {
    std::vector<std::pair<std::string, std::string>> environment{
        {"VELMORA_UPLOAD_HOST", host_.uploadHost()},
        {"VELMORA_PICTURE_HOST", host_.pictureHost()},
        {"VELMORA_CA_FILE", host_.caFile().string()},
        {"XDG_DATA_HOME", dataHome_.path().string()}};
    environment.insert(environment.end(), extra.begin(), extra.end());
    return RunProgram(VELMORA_UPLOAD_BINARY, args, environment);
  }
  fs::path HistoryFile() const { return dataHome_.path() / "velmora" / "history.sqlite"; }
  std::string Prefix() const { return "https://" + host_.pictureHost() + "/large/"; }

  HostProcess host_;
  TempDir files_;
  TempDir dataHome_;
};

TEST_F(CliHistory, EveryUploadIsRecordedAndPrintedNewestFirst) {
  const std::string good = File("good one.png", PictureBytes('g'));
  const std::string fake = File("fake.png", "just text");  // the host refuses it
  const ProgramRun upload = Run({good, fake});
  ASSERT_EQ(upload.exitCode, 1) << upload.err;
  const std::string link = Lines(upload.out).at(0);

  const ProgramRun history = Run({"--history"});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  EXPECT_EQ(history.err, "");
  const std::vector<std::string> lines = Lines(history.out);
  ASSERT_EQ(lines.size(), 2u) << history.out;

  const std::vector<std::string> failed = Fields(lines[0]);
  ASSERT_EQ(failed.size(), 5u) << lines[0];
  EXPECT_EQ(failed[1], "fake.png");
  EXPECT_EQ(failed[2], fake);
  EXPECT_EQ(failed[3], "9");
  EXPECT_EQ(failed[4].rfind("failed: the host answered HTTP 4", 0), 0u) << failed[4];

  const std::vector<std::string> uploaded = Fields(lines[1]);
  ASSERT_EQ(uploaded.size(), 5u) << lines[1];
  EXPECT_EQ(uploaded[0].size(), std::string("2024-05-01T12:34:56Z").size());
  EXPECT_EQ(uploaded[0].back(), 'Z');
  EXPECT_EQ(uploaded[1], "good one.png");
  EXPECT_EQ(uploaded[2], good);
  EXPECT_EQ(uploaded[3], "4096");
  EXPECT_EQ(uploaded[4], link);
  EXPECT_EQ(link.rfind(Prefix(), 0), 0u);

  const ProgramRun last = Run({"--history", "1"});
  EXPECT_EQ(Lines(last.out), std::vector<std::string>{lines[0]});
}

TEST_F(CliHistory, ReadingAHistoryThatIsNotThereCreatesNothing) {
  const ProgramRun history = Run({"--history", "5"});
  EXPECT_EQ(history.exitCode, 0) << history.err;
  EXPECT_EQ(history.out, "");
  EXPECT_EQ(history.err, "");
  EXPECT_FALSE(fs::exists(dataHome_.path() / "velmora"));
}

TEST_F(CliHistory, RecordingOffRecordsNothing) {
  const ProgramRun upload = Run({File("a.png", PictureBytes('a'))}, {{"VELMORA_NO_HISTORY", "1"}});
  EXPECT_EQ(upload.exitCode, 0) << upload.err;
  EXPECT_EQ(upload.err, "");
  EXPECT_EQ(Lines(upload.out).size(), 1u);
  EXPECT_FALSE(fs::exists(HistoryFile()));
  EXPECT_EQ(Run({"--history"}).out, "");
}

TEST_F(CliHistory, ACorruptHistoryIsSaidOnceAndTheUploadsGoOn) {
  fs::create_directories(HistoryFile().parent_path());
  const std::string garbage(16384, '\x6b');
  std::ofstream(HistoryFile(), std::ios::binary) << garbage;
  const ProgramRun upload =
      Run({File("a.png", PictureBytes('a')), File("b.png", PictureBytes('b'))});
  EXPECT_EQ(upload.exitCode, 0) << upload.err;
  const std::vector<std::string> links = Lines(upload.out);
  ASSERT_EQ(links.size(), 2u) << upload.out;
  for (const std::string& link : links) EXPECT_EQ(link.rfind(Prefix(), 0), 0u) << link;
  EXPECT_EQ(
      Count(upload.err, "velmora-upload: cannot use the upload history " + HistoryFile().string()),
      1u)
      << upload.err;
  EXPECT_EQ(Count(upload.err, "uploads are not recorded"), 1u) << upload.err;
  // The file is left as it was, for the user to look at.
  std::ifstream in(HistoryFile(), std::ios::binary);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), garbage);

  const ProgramRun history = Run({"--history"});
  EXPECT_EQ(history.exitCode, 1);
  EXPECT_EQ(history.out, "");
  EXPECT_NE(history.err.find("cannot use the upload history"), std::string::npos);
}

// Another program holds the history locked for writing while files go up:
// every link still comes out, the records wait beside the history (said
// once, at the end), --history reads at once meanwhile, and the next run,
// the lock gone, puts them in before its own, in order.
TEST_F(CliHistory, ALockedHistoryKeepsEveryRecordForLater) {
  const ProgramRun first = Run({File("first.png", PictureBytes('f'))});
  ASSERT_EQ(first.exitCode, 0) << first.err;
  const fs::path pending = HistoryFile().string() + ".pending";
  {
    HistoryLock lock(HistoryFile());
    ASSERT_TRUE(lock.held()) << lock.problem();
    std::vector<std::string> files;
    for (int i = 0; i < 5; ++i) {
      files.push_back(File("locked-" + std::to_string(i) + ".png", PictureBytes('a' + i)));
    }
    const ProgramRun locked = Run(files);
    EXPECT_EQ(locked.exitCode, 0) << locked.err;
    EXPECT_EQ(Lines(locked.out).size(), 5u) << locked.out;
    EXPECT_EQ(Count(locked.err, "velmora-upload: "), 1u) << locked.err;
    EXPECT_NE(locked.err.find("5 upload records are kept in " + pending.string()),
              std::string::npos)
        << locked.err;
    EXPECT_EQ(Count(locked.err, "not recorded"), 0u) << locked.err;
    EXPECT_TRUE(fs::exists(pending));

    const ProgramRun reading = Run({"--history"});
    EXPECT_EQ(reading.exitCode, 0) << reading.err;
    EXPECT_EQ(reading.err, "");
    ASSERT_EQ(Lines(reading.out).size(), 1u) << reading.out;
    EXPECT_EQ(Fields(Lines(reading.out)[0]).at(1), "first.png");
  }
  const ProgramRun after = Run({File("after.png", PictureBytes('z'))});
  EXPECT_EQ(after.exitCode, 0) << after.err;
  EXPECT_EQ(after.err, "");
  EXPECT_FALSE(fs::exists(pending));

  const ProgramRun history = Run({"--history"});
  ASSERT_EQ(history.exitCode, 0) << history.err;
  std::vector<std::string> names;
  for (const std::string& line : Lines(history.out)) names.push_back(Fields(line).at(1));
  EXPECT_EQ(names,
            (std::vector<std::string>{"after.png", "locked-4.png", "locked-3.png", "locked-2.png",
                                      "locked-1.png", "locked-0.png", "first.png"}));
}

struct ArgumentCase {
  const char* name;
  std::vector<std::string> args;
  std::string complaint;
};
void PrintTo(const ArgumentCase& c, std::ostream* out) { *out << c.name; }

class CliHistoryArguments : public ::testing::TestWithParam<ArgumentCase> {};

TEST_P(CliHistoryArguments, AreRefusedWithTheReason) {
  TempDir dataHome;
  const ProgramRun run = RunProgram(VELMORA_UPLOAD_BINARY, GetParam().args,
                                    {{"XDG_DATA_HOME", dataHome.path().string()}});
  EXPECT_EQ(run.exitCode, 2);
  EXPECT_EQ(run.out, "");
  EXPECT_NE(run.err.find("velmora-upload: " + GetParam().complaint), std::string::npos) << run.err;
  EXPECT_FALSE(fs::exists(dataHome.path() / "velmora"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CliHistoryArguments,
    ::testing::Values(
        ArgumentCase{"Zero", {"--history", "0"}, "--history takes a whole number from 1, not 0"},
        ArgumentCase{"NotANumber", {"--history", "ten"}, "--history takes a whole number"},
        ArgumentCase{"Negative", {"--history", "-3"}, "unknown option -3"},
        ArgumentCase{"WithFiles", {"--history", "3", "a.png"}, "--history takes no files"},
        ArgumentCase{"WithAFormat",
                     {"--history", "--format", "html"},
                     "--history prints records, not links: --format does not apply"},
        ArgumentCase{"Twice", {"--history", "--history"}, "--history given twice"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
