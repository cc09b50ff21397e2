#include "upload/history_lines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

namespace velmora::testing {
namespace {

HistoryEntry Entry(std::int64_t time, std::string name, std::string path, std::int64_t size,
                   bool succeeded, std::string outcome) {
  HistoryEntry entry;
  entry.time = time;
  entry.name = Text(std::move(name));
  entry.path = Text(std::move(path));
  entry.size = size;
  entry.succeeded = succeeded;
  entry.outcome = Text(std::move(outcome));
  return entry;
}

struct LineCase {
  const char* name;
  HistoryEntry entry;
  std::string line;
};

void PrintTo(const LineCase& c, std::ostream* out) { *out << c.name; }

class HistoryLineTable : public ::testing::TestWithParam<LineCase> {};

// Every record is one line of five tab-separated fields, whatever its
// bytes; the escapes keep it reversible.
TEST_P(HistoryLineTable, IsOneLineOfFiveFields) {
  const std::string line = HistoryLine(GetParam().entry);

  EXPECT_EQ(line, GetParam().line);
  EXPECT_EQ(line.find('\n'), line.size() - 1);
  EXPECT_EQ(std::count(line.begin(), line.end(), '\t'), 4);
  EXPECT_EQ(line.find('\r'), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryLineTable,
    ::testing::Values(
        LineCase{
            "Uploaded",
            Entry(1714566896, "cat.png", "/home/u/cat.png", 123456, true, "https://p/large/abc"),
            "2024-05-01T12:34:56Z\tcat.png\t/home/u/cat.png\t123456\thttps://p/large/abc\n"},
        LineCase{"Failed",
                 Entry(0, "dog.jpg", "/home/u/dog.jpg", 7, false, "the host answered HTTP 502"),
                 "1970-01-01T00:00:00Z\tdog.jpg\t/home/u/dog.jpg\t7\t"
                 "failed: the host answered HTTP 502\n"},
        LineCase{"PastedHasNoPath",
                 Entry(1714566896, "clipboard-20240501-123456.png", "", 99, true, "https://p/l/x"),
                 "2024-05-01T12:34:56Z\tclipboard-20240501-123456.png\t\t99\thttps://p/l/x\n"},
        LineCase{"TabsAndLineBreaksInFields",
                 Entry(1714566896, "a\tb\nc.png", "/x/a\tb\nc\r.png", 1, false, "reply:\r\n\tbad"),
                 "2024-05-01T12:34:56Z\ta\\tb\\nc.png\t/x/a\\tb\\nc\\r.png\t1\t"
                 "failed: reply:\\r\\n\\tbad\n"},
        LineCase{"BackslashAndControlBytes",
                 Entry(1714566896, "a\\n\x1b[31m.png", "/x/\x01\x7f", 1, true, "https://p/a"),
                 "2024-05-01T12:34:56Z\ta\\\\n\\x1b[31m.png\t/x/\\x01\\x7f\t1\thttps://p/a\n"},
        LineCase{
            "NonUtf8BytesPassThrough",
            Entry(1714566896, "\xCD\xBC.png", "/\xD6\xD0/\xCD\xBC.png", 2, true, "https://p/b"),
            "2024-05-01T12:34:56Z\t\xCD\xBC.png\t/\xD6\xD0/\xCD\xBC.png\t2\thttps://p/b\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(HistoryLines, KeepTheOrderGiven) {
  const std::vector<HistoryEntry> entries{Entry(2, "new.png", "/new.png", 1, true, "https://n"),
                                          Entry(1, "old.png", "/old.png", 1, true, "https://o")};
  EXPECT_EQ(HistoryLines(entries),
            "1970-01-01T00:00:02Z\tnew.png\t/new.png\t1\thttps://n\n"
            "1970-01-01T00:00:01Z\told.png\t/old.png\t1\thttps://o\n");
  EXPECT_EQ(HistoryLines({}), "");
}

}  // namespace
}  // namespace velmora::testing
