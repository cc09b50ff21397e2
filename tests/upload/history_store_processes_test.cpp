#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <iostream>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "upload/history_store.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

constexpr int kRowsPerWriter = 300;

std::string RowName(int writer, int row) {
  return "w" + std::to_string(writer) + "-" + std::to_string(row) + ".png";
}

// One writer process, like a velmora-upload run: opens the history (maybe
// at the same moment as the others create it) and records its rows, every
// tenth through a freshly opened store as a new CLI run would.
int WriteRows(const fs::path& file, int writer, int startPipe) {
  char go = 0;
  if (read(startPipe, &go, 1) != 1) return 10;
  HistoryOpening opening = HistoryStore::Open(file);
  for (int row = 0; row < kRowsPerWriter; ++row) {
    if (row % 10 == 0) opening = HistoryStore::Open(file);
    if (opening.store == nullptr) {
      std::cerr << "writer " << writer << ": " << opening.error.message << "\n";
      return 11;
    }
    HistoryEntry entry;
    entry.name = Text(RowName(writer, row));
    entry.path = Text("/pictures/" + entry.name.str());
    entry.size = row;
    entry.succeeded = row % 7 != 0;
    entry.outcome = Text("https://p/large/" + entry.name.str());
    const HistoryError error = opening.store->Record(entry);
    if (!error.ok()) {
      std::cerr << "writer " << writer << ": " << error.message << "\n";
      return 12;
    }
  }
  return 0;
}

// Two processes write into one new history at once; afterwards the file
// opens cleanly and holds every row of both exactly once.
TEST(HistoryProcesses, TwoWritersAtOnceLoseNoRow) {
  TempDir scratch;
  const fs::path file = scratch.path() / "velmora" / "history.sqlite";
  int start[2];
  ASSERT_EQ(pipe(start), 0);

  std::vector<pid_t> writers;
  for (int writer = 0; writer < 2; ++writer) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      close(start[1]);
      _exit(WriteRows(file, writer, start[0]));
    }
    writers.push_back(child);
  }
  close(start[0]);
  // Both are waiting on the pipe; one write each lets them go together.
  ASSERT_EQ(write(start[1], "gg", 2), 2);
  close(start[1]);
  for (const pid_t child : writers) {
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
  }

  HistoryOpening opening = HistoryStore::Open(file);
  ASSERT_NE(opening.store, nullptr) << opening.error.message;
  const HistoryRows rows = opening.store->Recent(10 * kRowsPerWriter);
  ASSERT_TRUE(rows.error.ok()) << rows.error.message;
  std::multiset<std::string> names;
  for (const HistoryEntry& entry : rows.entries) names.insert(entry.name.str());
  EXPECT_EQ(rows.entries.size(), std::size_t{2 * kRowsPerWriter});
  for (int writer = 0; writer < 2; ++writer)
    for (int row = 0; row < kRowsPerWriter; ++row)
      EXPECT_EQ(names.count(RowName(writer, row)), 1u) << RowName(writer, row);
}

}  // namespace
}  // namespace velmora::testing
