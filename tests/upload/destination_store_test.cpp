// The destinations file: what is written is read back, whole or not at all,
// private to the user; a broken file is an error, never an empty set.
#include "upload/destination_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <variant>

#include "tests/support/temp_dir.h"
#include "tests/support/wire.h"

namespace velmora::testing {
namespace {

Destination Bucket(const std::string& name) {
  Destination destination;
  destination.name = name;
  destination.kind = DestinationKind::S3;
  destination.s3.endpoint = "https://s3.example.org:9000";
  destination.s3.bucket = "pictures";
  destination.s3.region = "eu-west-3";
  destination.s3.pathStyle = true;
  destination.s3.publicUrl = "https://cdn.example.org/p";
  destination.s3.profile = "work";
  destination.s3.caFile = "/etc/ssl/mine.pem";
  return destination;
}

TEST(DestinationStore, ASavedSetIsReadBackAsItWas) {
  TempDir dir;
  const auto file = dir.path() / "velmora" / "destinations.json";
  DestinationSet set;
  set.destinations.push_back(Bucket("书 & pictures"));
  set.destinations.push_back(Bucket("second"));
  set.current = "second";
  ASSERT_EQ(SaveDestinations(file, set), "");

  const DestinationsLoad load = LoadDestinations(file);
  EXPECT_EQ(load.error, "");
  EXPECT_EQ(load.set.destinations, set.destinations);
  EXPECT_EQ(load.set.current, "second");
  EXPECT_EQ(load.set.Current().name, "second");
  EXPECT_EQ(load.set.destinations.front().kind, DestinationKind::Builtin);
}

TEST(DestinationStore, TheFileIsTheUsersAloneAndNoTemporaryIsLeft) {
  TempDir dir;
  const auto file = dir.path() / "cfg" / "velmora" / "destinations.json";
  DestinationSet set;
  set.destinations.push_back(Bucket("b"));
  for (int k = 0; k < 2; ++k) ASSERT_EQ(SaveDestinations(file, set), "");
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(file.parent_path().c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0700u);
  std::size_t entries = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(file.parent_path()))
    ++entries;
  EXPECT_EQ(entries, 1u);
}

TEST(DestinationStore, AMissingFileHoldsOnlyTheBuiltinOne) {
  TempDir dir;
  const DestinationsLoad load = LoadDestinations(dir.path() / "none.json");
  EXPECT_EQ(load.error, "");
  ASSERT_EQ(load.set.destinations.size(), 1u);
  EXPECT_EQ(load.set.Current().kind, DestinationKind::Builtin);
  EXPECT_EQ(load.set.Current().name, kBuiltinDestinationName);
}

// A file that cannot be understood is said, naming it; the pictures must
// not quietly go to the built-in host instead of the chosen one.
TEST(DestinationStore, ABrokenFileIsAnErrorThatNamesIt) {
  TempDir dir;
  const std::pair<const char*, const char*> cases[] = {
      {"not json", "{"},
      {"no list", R"({"current":"x"})"},
      {"unknown kind", R"({"destinations":[{"name":"a","kind":"ftp"}]})"},
      {"builtin kept", R"({"destinations":[{"name":"a","kind":"builtin"}]})"},
      {"bad bucket", R"({"destinations":[{"name":"a","kind":"s3","s3":{"endpoint":"ftp://x",
          "bucket":"pictures"}}]})"},
      {"twice", R"({"destinations":[{"name":"a","kind":"s3","s3":{"endpoint":"http://x",
          "bucket":"pictures"}},{"name":"a","kind":"s3","s3":{"endpoint":"http://y",
          "bucket":"pictures"}}]})"},
  };
  for (const auto& [what, text] : cases) {
    const std::string file = dir.Write("d.json", text);
    const DestinationsLoad load = LoadDestinations(file);
    EXPECT_NE(load.error.find(file), std::string::npos) << what << ": " << load.error;
    EXPECT_EQ(load.set.destinations.size(), 1u) << what;
  }
}

TEST(DestinationStore, AnImportTakesAFreeName) {
  DestinationSet set;
  EXPECT_EQ(AddUnderFreeName(set, Bucket("velmora")), "velmora (2)");
  EXPECT_EQ(AddUnderFreeName(set, Bucket("velmora")), "velmora (3)");
  EXPECT_EQ(AddUnderFreeName(set, Bucket("b")), "b");
  EXPECT_EQ(set.destinations.size(), 4u);
}

TEST(DestinationStore, OurOwnDestinationFileIsReadBack) {
  const Destination bucket = Bucket("bucket");
  auto read = ReadDestinationText(DestinationJson(bucket));
  ASSERT_TRUE(std::holds_alternative<Destination>(read)) << std::get<std::string>(read);
  EXPECT_EQ(std::get<Destination>(read), bucket);
}

TEST(DestinationStore, TheFileLivesInTheConfigHome) {
  {
    ScopedEnv config("XDG_CONFIG_HOME", "/x/config");
    EXPECT_EQ(DestinationsFile(), std::filesystem::path("/x/config/velmora/destinations.json"));
  }
  ScopedEnv relative("XDG_CONFIG_HOME", "relative");
  ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(DestinationsFile(), std::filesystem::path("/home/u/.config/velmora/destinations.json"));
}

TEST(S3BucketSettings, BadOnesAreRefusedWithAReason) {
  const std::pair<const char*, void (*)(S3Bucket&)> cases[] = {
      {"no endpoint", [](S3Bucket& b) { b.endpoint.clear(); }},
      {"scheme", [](S3Bucket& b) { b.endpoint = "s3://x"; }},
      {"endpoint path query", [](S3Bucket& b) { b.endpoint = "http://x/?a"; }},
      {"bucket case", [](S3Bucket& b) { b.bucket = "Pictures"; }},
      {"bucket short", [](S3Bucket& b) { b.bucket = "ab"; }},
      {"region", [](S3Bucket& b) { b.region = "eu west"; }},
      {"no sha256", [](S3Bucket& b) { b.keyTemplate = "{date}/{name}.{ext}"; }},
      {"public url", [](S3Bucket& b) { b.publicUrl = "cdn.example"; }},
      {"acl", [](S3Bucket& b) { b.acl = "public read\r\nx: y"; }},
  };
  for (const auto& [what, spoil] : cases) {
    S3Bucket bucket = Bucket("b").s3;
    ASSERT_EQ(S3BucketProblem(bucket), "");
    spoil(bucket);
    EXPECT_NE(S3BucketProblem(bucket), "") << what;
  }
}

}  // namespace
}  // namespace velmora::testing
