// The window's records of handled files, without the window: what each
// change leaves in them, what a view of them is told, and which records can
// be tried again with what.
#include "upload/upload_records.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "text/text_ops.h"

namespace velmora::testing {
namespace {

const UploadOutcome kRefused{"https://pics.example/large/", UploadFailure::HttpStatus, 503};
UploadOutcome Link(const char* id) {
  return UploadOutcome{Text("https://pics.example/large/") + id};
}
const ByteSet kPng = ToBytes(Text("png bytes"));

// What a record looked like, as the test states it.
struct Shown {
  std::uint64_t number;
  std::string name;
  std::string path;
  std::string link;
  bool failed;
  bool kept;
  bool canRetry;
  friend bool operator==(const Shown&, const Shown&) = default;
};
void PrintTo(const Shown& shown, std::ostream* out) {
  *out << "#" << shown.number << " " << shown.name << " (" << shown.path << ") " << shown.link
       << (shown.failed ? " failed" : "") << (shown.kept ? " kept" : "")
       << (shown.canRetry ? " retry" : "");
}

std::vector<Shown> ShownOf(const UploadRecords& records) {
  std::vector<Shown> shown;
  for (const UploadRecord& record : records.all()) {
    shown.push_back({record.number, record.name.str(), record.path.str(), record.outcome.link.str(),
                     record.failed(), record.keptBytes.has_value(), record.CanRetry()});
  }
  return shown;
}

std::string Told(const RecordChange& change) {
  switch (change.kind) {
    case RecordChange::Kind::Added:
      return "added " + std::to_string(change.index);
    case RecordChange::Kind::Replaced:
      return "replaced " + std::to_string(change.index);
    case RecordChange::Kind::Cleared:
      return "cleared";
  }
  return "?";
}

struct RecordsCase {
  const char* name;
  std::function<void(UploadRecords&)> steps;
  std::vector<Shown> after;
  std::vector<std::string> told;
};
void PrintTo(const RecordsCase& c, std::ostream* out) { *out << c.name; }

class Records : public ::testing::TestWithParam<RecordsCase> {};

TEST_P(Records, LeaveTheRecordsAndTellTheView) {
  UploadRecords records;
  std::vector<std::string> told;
  records.SetListener([&](const RecordChange& change) { told.push_back(Told(change)); });
  GetParam().steps(records);
  EXPECT_EQ(ShownOf(records), GetParam().after);
  EXPECT_EQ(told, GetParam().told);
  EXPECT_EQ(records.size(), GetParam().after.size());
  EXPECT_EQ(records.empty(), GetParam().after.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Cases, Records,
    ::testing::Values(
        RecordsCase{"AddSuccess",
                    [](UploadRecords& records) {
                      records.Add(Link("a"), "a.png", "/p/a.png");
                      // Bytes of a picture that became a link are not kept.
                      records.Add(Link("b"), "b.png", "", kPng);
                    },
                    {{1, "a.png", "/p/a.png", "https://pics.example/large/a", false, false, false},
                     {2, "b.png", "", "https://pics.example/large/b", false, false, false}},
                    {"added 0", "added 1"}},
        RecordsCase{"AddFailure",
                    [](UploadRecords& records) {
                      records.Add(kRefused, "a.png", "/p/a.png");
                      records.Add(kRefused, "clip.png", "", kPng);
                      // A failed picture from memory with nothing kept has
                      // nothing to try again with.
                      records.Add(kRefused, "lost.png", "");
                    },
                    {{1, "a.png", "/p/a.png", "https://pics.example/large/", true, false, true},
                     {2, "clip.png", "", "https://pics.example/large/", true, true, true},
                     {3, "lost.png", "", "https://pics.example/large/", true, false, false}},
                    {"added 0", "added 1", "added 2"}},
        RecordsCase{
            "RetryReplacesInPlace",
            [](UploadRecords& records) {
              records.Add(kRefused, "a.png", "/p/a.png");
              records.Add(Link("b"), "b.png", "/p/b.png");
              const std::optional<UploadItem> again = records.StartRetry(1);
              ASSERT_TRUE(again);
              EXPECT_EQ(*again, UploadItem::File("/p/a.png"));
              EXPECT_FALSE(records.CanRetry(1));  // not twice at once
              EXPECT_FALSE(records.StartRetry(1));
              EXPECT_FALSE(records.StartRetry(2));  // b became a link
              records.FinishRetry(1, Link("a-again"), "a.png", "/p/a.png");
            },
            {{1, "a.png", "/p/a.png", "https://pics.example/large/a-again", false, false, false},
             {2, "b.png", "/p/b.png", "https://pics.example/large/b", false, false, false}},
            {"added 0", "added 1", "replaced 0"}},
        RecordsCase{"RetryOfAPastedPicture",
                    [](UploadRecords& records) {
                      records.Add(kRefused, "clip.png", "", kPng);
                      std::optional<UploadItem> again = records.StartRetry(1);
                      ASSERT_TRUE(again);
                      EXPECT_EQ(*again, UploadItem::Picture("clip.png", kPng));
                      // Failed again: the bytes stay for a next try.
                      records.FinishRetry(1, kRefused, "clip.png", "");
                      EXPECT_TRUE(records.CanRetry(1));
                      again = records.StartRetry(1);
                      ASSERT_TRUE(again);
                      EXPECT_EQ(again->bytes, kPng);
                      records.FinishRetry(1, Link("pasted"), "clip.png", "");
                    },
                    {{1, "clip.png", "", "https://pics.example/large/pasted", false, false, false}},
                    {"added 0", "replaced 0", "replaced 0"}},
        RecordsCase{"RetryThatNeverStartedCanBeTriedAgain",
                    [](UploadRecords& records) {
                      records.Add(kRefused, "a.png", "/p/a.png");
                      ASSERT_TRUE(records.StartRetry(1));
                      records.CancelRetry(1);
                    },
                    {{1, "a.png", "/p/a.png", "https://pics.example/large/", true, false, true}},
                    {"added 0"}},
        RecordsCase{"Clear",
                    [](UploadRecords& records) {
                      records.Add(Link("a"), "a.png", "/p/a.png");
                      records.Add(kRefused, "clip.png", "", kPng);
                      records.Clear();
                      EXPECT_EQ(records.Find(2), nullptr);
                      EXPECT_FALSE(records.StartRetry(2));
                      // Numbers are never given twice.
                      records.Add(Link("c"), "c.png", "/p/c.png");
                    },
                    {{3, "c.png", "/p/c.png", "https://pics.example/large/c", false, false, false}},
                    {"added 0", "added 1", "cleared", "added 0"}},
        RecordsCase{"RetryFinishedAfterAClearIsListedAnew",
                    [](UploadRecords& records) {
                      records.Add(kRefused, "clip.png", "", kPng);
                      ASSERT_TRUE(records.StartRetry(1));
                      records.Clear();
                      // The batch brings the bytes it was given.
                      records.FinishRetry(1, kRefused, "clip.png", "", kPng);
                    },
                    {{2, "clip.png", "", "https://pics.example/large/", true, true, true}},
                    {"added 0", "cleared", "added 0"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(UploadRecords, FindsRecordsByNumber) {
  UploadRecords records;
  records.Add(Link("a"), "a.png", "/p/a.png");
  const UploadRecord& b = records.Add(kRefused, "b.png", "/p/b.png");
  EXPECT_EQ(b.number, 2u);
  ASSERT_NE(records.Find(2), nullptr);
  EXPECT_EQ(records.Find(2)->name, Text("b.png"));
  EXPECT_EQ(records.Find(2)->outcome.status, 503);
  EXPECT_EQ(records.Find(3), nullptr);
  EXPECT_FALSE(records.CanRetry(3));
}

}  // namespace
}  // namespace velmora::testing
