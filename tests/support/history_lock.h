#pragma once

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace velmora::testing {

// Another program holding an SQLite history locked for writing: a child
// process opens `file`, runs `begin` ("BEGIN IMMEDIATE" or "BEGIN
// EXCLUSIVE"), reads, and keeps the transaction open until Release (or the
// holder's end) commits it. The file should be a history already: a child
// that creates it leaves it out of WAL. The constructor returns once the lock is held; held() says
// whether it could be taken, and problem() why not.
class HistoryLock final {
 public:
  HistoryLock(const std::filesystem::path& file, const char* begin = "BEGIN IMMEDIATE");
  ~HistoryLock();
  HistoryLock(const HistoryLock&) = delete;
  HistoryLock& operator=(const HistoryLock&) = delete;

  bool held() const { return held_; }
  const std::string& problem() const { return problem_; }

  // Commits and ends the child; true when it committed cleanly.
  bool Release();

 private:
  pid_t child_ = -1;
  int release_ = -1;  // a byte (or its closing) lets the child commit
  bool held_ = false;
  std::string problem_;
};

}  // namespace velmora::testing
