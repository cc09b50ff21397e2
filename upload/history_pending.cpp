#include "upload/history_pending.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <ctime>
#include <system_error>

#include "text/unique_fd.h"
#include "upload/line_escape.h"

namespace velmora {

namespace {

// The first field of every line: a later layout gets another mark, and a
// reader skips the lines it does not know.
constexpr std::string_view kLineMark = "v1";
constexpr std::size_t kFields = 9;

std::string ErrnoWords(const std::filesystem::path& file, const char* doing, int error) {
  return "cannot " + std::string(doing) + " " + file.string() + ": " +
         std::generic_category().message(error);
}

// Opens the file and takes its lock. A move removes the file under the
// lock; whoever opened the old one before that finds, once it has the lock,
// that the name now leads elsewhere (or nowhere) and opens it again.
UniqueFd OpenLocked(const std::filesystem::path& file, int flags, int lockMode,
                    std::string& problem) {
  for (;;) {
    UniqueFd fd(open(file.c_str(), flags | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (!fd) {
      if (errno != ENOENT) problem = ErrnoWords(file, "open", errno);
      return fd;
    }
    while (flock(fd.get(), lockMode) != 0) {
      if (errno != EINTR) {
        problem = ErrnoWords(file, "lock", errno);
        return UniqueFd();
      }
    }
    struct stat held {};
    struct stat named {};
    if (fstat(fd.get(), &held) != 0) {
      problem = ErrnoWords(file, "read", errno);
      return UniqueFd();
    }
    if (stat(file.c_str(), &named) == 0 && named.st_dev == held.st_dev &&
        named.st_ino == held.st_ino) {
      return fd;
    }
  }
}

bool WriteAll(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = write(fd, bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

std::optional<std::string> ReadAll(int fd) {
  std::string bytes;
  char chunk[65536];
  for (;;) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) return bytes;
    bytes.append(chunk, static_cast<std::size_t>(got));
  }
}

// The complete lines' records, oldest first.
std::vector<HistoryEntry> Records(std::string_view bytes) {
  std::vector<HistoryEntry> entries;
  for (std::size_t end; (end = bytes.find('\n')) != std::string_view::npos;) {
    if (std::optional<HistoryEntry> entry = ParsePendingLine(bytes.substr(0, end))) {
      entries.push_back(std::move(*entry));
    }
    bytes.remove_prefix(end + 1);
  }
  return entries;
}

std::optional<std::string> Unescaped(std::string_view field) {
  std::string bytes;
  bytes.reserve(field.size());
  for (std::size_t i = 0; i < field.size(); ++i) {
    if (field[i] != '\\') {
      bytes += field[i];
      continue;
    }
    if (++i >= field.size()) return std::nullopt;
    switch (field[i]) {
      case 't':
        bytes += '\t';
        break;
      case 'n':
        bytes += '\n';
        break;
      case 'r':
        bytes += '\r';
        break;
      case '\\':
        bytes += '\\';
        break;
      case 'x': {
        unsigned value = 0;
        if (i + 2 >= field.size()) return std::nullopt;
        const char* first = field.data() + i + 1;
        const auto [end, error] = std::from_chars(first, first + 2, value, 16);
        if (error != std::errc() || end != first + 2) return std::nullopt;
        bytes += static_cast<char>(value);
        i += 2;
        break;
      }
      default:
        return std::nullopt;
    }
  }
  return bytes;
}

template <typename Number>
bool ParseNumber(std::string_view field, Number& value) {
  const auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
  return error == std::errc() && end == field.data() + field.size();
}

}  // namespace

std::string PendingLine(const HistoryEntry& entry) {
  std::string line(kLineMark);
  line += '\t';
  line += std::to_string(entry.time != 0 ? entry.time : std::time(nullptr));
  line += '\t';
  line += entry.succeeded ? '1' : '0';
  line += '\t';
  line += std::to_string(entry.size);
  for (const Text* field :
       {&entry.name, &entry.path, &entry.outcome, &entry.destination, &entry.deletion}) {
    line += '\t';
    AppendEscapedForLine(line, field->view());
  }
  line += '\n';
  return line;
}

std::optional<HistoryEntry> ParsePendingLine(std::string_view line) {
  std::vector<std::string_view> fields;
  for (std::size_t tab; (tab = line.find('\t')) != std::string_view::npos;) {
    fields.push_back(line.substr(0, tab));
    line.remove_prefix(tab + 1);
  }
  fields.push_back(line);
  if (fields.size() != kFields || fields[0] != kLineMark) return std::nullopt;
  HistoryEntry entry;
  if (!ParseNumber(fields[1], entry.time) || !ParseNumber(fields[3], entry.size)) {
    return std::nullopt;
  }
  if (fields[2] != "0" && fields[2] != "1") return std::nullopt;
  entry.succeeded = fields[2] == "1";
  Text* const texts[] = {&entry.name, &entry.path, &entry.outcome, &entry.destination,
                         &entry.deletion};
  for (std::size_t i = 0; i < 5; ++i) {
    std::optional<std::string> bytes = Unescaped(fields[4 + i]);
    if (!bytes) return std::nullopt;
    *texts[i] = Text(std::move(*bytes));
  }
  return entry;
}

PendingHistory::PendingHistory(const std::filesystem::path& history) : file_(FileFor(history)) {}

std::filesystem::path PendingHistory::FileFor(const std::filesystem::path& history) {
  std::filesystem::path file = history;
  file += ".pending";
  return file;
}

std::string PendingHistory::Append(const std::vector<HistoryEntry>& entries) const {
  if (entries.empty()) return {};
  std::string lines;
  try {
    for (const HistoryEntry& entry : entries) lines += PendingLine(entry);
  } catch (const std::exception& failure) {
    return "cannot keep records in " + file_.string() + ": " + failure.what();
  }
  std::string problem;
  const UniqueFd fd = OpenLocked(file_, O_WRONLY | O_APPEND | O_CREAT, LOCK_EX, problem);
  if (!fd) return problem.empty() ? ErrnoWords(file_, "create", ENOENT) : problem;
  struct stat before {};
  if (fstat(fd.get(), &before) != 0) return ErrnoWords(file_, "write", errno);
  if (!WriteAll(fd.get(), lines)) {
    const int error = errno != 0 ? errno : ENOSPC;
    // All of the batch or none of it: a line cut short would be read as
    // garbage, or glue itself to the next one.
    if (ftruncate(fd.get(), before.st_size) != 0) {
      // Left as it is, the cut line has no end and is not read.
    }
    return ErrnoWords(file_, "write", error);
  }
  return {};
}

bool PendingHistory::HasRecords() const {
  struct stat status {};
  return stat(file_.c_str(), &status) == 0 && status.st_size > 0;
}

HistoryError PendingHistory::DrainInto(HistoryStore& store) const {
  HistoryError error;
  std::string problem;
  const UniqueFd fd = OpenLocked(file_, O_RDWR, LOCK_EX, problem);
  if (!fd) {
    error.message = problem;
    error.retry = true;
    return error;
  }
  const std::optional<std::string> bytes = ReadAll(fd.get());
  if (!bytes) {
    error.message = ErrnoWords(file_, "read", errno);
    error.retry = true;
    return error;
  }
  error = store.RecordAll(Records(*bytes));
  if (!error.ok()) return error;
  // Still under the lock: an append waiting for it finds the name gone and
  // starts a new file. Where the folder forbids removing, emptying it does.
  if (unlink(file_.c_str()) != 0 && ftruncate(fd.get(), 0) != 0) {
    error.message = ErrnoWords(file_, "empty", errno);
  }
  return error;
}

std::vector<HistoryEntry> PendingHistory::Read(std::string& problem) const {
  const UniqueFd fd(open(file_.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    if (errno != ENOENT) problem = ErrnoWords(file_, "open", errno);
    return {};
  }
  const std::optional<std::string> bytes = ReadAll(fd.get());
  if (!bytes) {
    problem = ErrnoWords(file_, "read", errno);
    return {};
  }
  return Records(*bytes);
}

namespace {

std::string JournalPrefix(const std::filesystem::path& history) {
  return PendingHistory::FileFor(history).filename().string() + ".";
}

}  // namespace

std::unique_ptr<HistoryJournal> HistoryJournal::Create(const std::filesystem::path& history,
                                                       std::string& problem) {
  // Unique within the process too: tests run several recorders at once.
  static std::atomic<unsigned> made{0};
  std::filesystem::path file =
      history.parent_path() /
      (JournalPrefix(history) + std::to_string(getpid()) + "-" + std::to_string(made++));
  UniqueFd fd(
      open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
  if (!fd) {
    problem = ErrnoWords(file, "create", errno);
    return nullptr;
  }
  if (flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    problem = ErrnoWords(file, "lock", errno);
    unlink(file.c_str());
    return nullptr;
  }
  return std::unique_ptr<HistoryJournal>(new HistoryJournal(std::move(file), fd.release()));
}

HistoryJournal::HistoryJournal(std::filesystem::path file, int fd)
    : file_(std::move(file)), fd_(fd) {}

HistoryJournal::~HistoryJournal() {
  if (!keep_) unlink(file_.c_str());
  close(fd_);
}

bool HistoryJournal::Add(const HistoryEntry& entry) { return WriteAll(fd_, PendingLine(entry)); }

bool HistoryJournal::Clear() { return ftruncate(fd_, 0) == 0; }

void AdoptAbandonedJournals(const std::filesystem::path& history, const PendingHistory& pending) {
  const std::string prefix = JournalPrefix(history);
  std::error_code error;
  std::vector<std::filesystem::path> journals;
  for (const auto& entry : std::filesystem::directory_iterator(history.parent_path(), error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > prefix.size() && name.compare(0, prefix.size(), prefix) == 0) {
      journals.push_back(entry.path());
    }
  }
  for (const std::filesystem::path& journal : journals) {
    const UniqueFd fd(open(journal.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
    // A journal still locked belongs to a process that runs.
    if (!fd || flock(fd.get(), LOCK_EX | LOCK_NB) != 0) continue;
    const std::optional<std::string> bytes = ReadAll(fd.get());
    if (!bytes) continue;
    if (pending.Append(Records(*bytes)).empty()) unlink(journal.c_str());
  }
}

}  // namespace velmora
