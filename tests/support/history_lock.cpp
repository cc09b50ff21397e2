#include "tests/support/history_lock.h"

#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

namespace velmora::testing {

namespace {

// The child's part; its exit code says how it went.
int HoldLock(const std::filesystem::path& file, const char* begin, int ready, int release) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK) {
    return 3;
  }
  sqlite3_busy_timeout(db, 10000);
  // A read as well, as a program that looks before it writes would: the
  // transaction then holds a snapshot besides the write lock.
  const bool locked = sqlite3_exec(db, begin, nullptr, nullptr, nullptr) == SQLITE_OK &&
                      sqlite3_exec(db, "SELECT count(*) FROM sqlite_schema", nullptr, nullptr,
                                   nullptr) == SQLITE_OK;
  const char answer = locked ? 'L' : 'F';
  if (write(ready, &answer, 1) != 1 || !locked) return 4;
  char go = 0;
  while (read(release, &go, 1) < 0) {
  }
  const int committed = sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
  sqlite3_close(db);
  return committed == SQLITE_OK ? 0 : 5;
}

}  // namespace

HistoryLock::HistoryLock(const std::filesystem::path& file, const char* begin) {
  int ready[2];
  int release[2];
  if (pipe(ready) != 0) {
    problem_ = "no pipe";
    return;
  }
  if (pipe(release) != 0) {
    close(ready[0]);
    close(ready[1]);
    problem_ = "no pipe";
    return;
  }
  child_ = fork();
  if (child_ == 0) {
    close(ready[0]);
    close(release[1]);
    _exit(HoldLock(file, begin, ready[1], release[0]));
  }
  close(ready[1]);
  close(release[0]);
  release_ = release[1];
  char answer = 0;
  if (child_ < 0) {
    problem_ = "cannot fork";
  } else if (read(ready[0], &answer, 1) != 1 || answer != 'L') {
    problem_ = std::string(begin) + " failed in the lock holder";
  } else {
    held_ = true;
  }
  close(ready[0]);
}

HistoryLock::~HistoryLock() { Release(); }

bool HistoryLock::Release() {
  if (child_ <= 0) return false;
  if (release_ >= 0) {
    close(release_);
    release_ = -1;
  }
  int status = 0;
  waitpid(child_, &status, 0);
  child_ = -1;
  held_ = false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace velmora::testing
