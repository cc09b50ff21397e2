#include "host/store/folder_records.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <system_error>

#include "host/store/picture_id.h"
#include "text/unique_fd.h"

namespace velmora::host {

namespace {

constexpr std::string_view kTemporaryPrefix = ".tmp-";
// Records being written and flushed at once, and deletions.
constexpr unsigned kRecordThreads = 4;

std::string Describe(int error) { return std::generic_category().message(error); }

// A folder that a sweep removed meanwhile needs no flush.
void FlushFolder(const std::filesystem::path& folder) {
  UniqueFd fd(open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!fd && errno == ENOENT) return;
  if (!fd || fsync(fd.get()) != 0) {
    throw StoreError("cannot flush the folder " + folder.string() + ": " + Describe(errno));
  }
}

}  // namespace

FolderRecords::FolderRecords(FolderStore& store, const std::filesystem::path& dataDir)
    : UploadRecords(kRecordThreads), store_(store), folder_(dataDir / "refs") {
  std::error_code error;
  std::filesystem::create_directories(folder_, error);
  if (error) {
    throw StoreError("cannot create the records folder " + folder_.string() + ": " +
                     error.message());
  }
  // A killed host's half-written records; this host holds the data lock.
  for (const std::string& name : namesIn(folder_)) {
    if (name.starts_with(kTemporaryPrefix)) unlink((folder_ / name).c_str());
  }
}

std::vector<std::string> FolderRecords::namesIn(const std::filesystem::path& folder) const {
  std::vector<std::string> names;
  DIR* dir = opendir(folder.c_str());
  if (dir == nullptr) {
    if (errno == ENOENT) return names;
    throw StoreError("cannot read the records folder " + folder.string() + ": " + Describe(errno));
  }
  while (const dirent* entry = readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  closedir(dir);
  return names;
}

std::filesystem::path FolderRecords::prepare(const std::string& name,
                                             const std::string& bytes) const {
  // In refs/ itself, whose name no sweep takes for a picture's folder, so
  // that the folder it goes to may come and go meanwhile.
  const std::filesystem::path temporary = folder_ / (std::string(kTemporaryPrefix) + name);
  UniqueFd fd(open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644));
  if (!fd) throw StoreError("cannot write " + temporary.string() + ": " + Describe(errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = write(fd.get(), bytes.data() + done, bytes.size() - done);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      unlink(temporary.c_str());
      throw StoreError("cannot write " + temporary.string() + ": " + Describe(errno));
    }
    done += static_cast<std::size_t>(written);
  }
  if (fsync(fd.get()) != 0) {
    unlink(temporary.c_str());
    throw StoreError("cannot flush " + temporary.string() + ": " + Describe(errno));
  }
  return temporary;
}

void FolderRecords::publish(const std::filesystem::path& temporary,
                            const std::filesystem::path& path) const {
  const std::filesystem::path folder = path.parent_path();
  if (mkdir(folder.c_str(), 0755) != 0 && errno != EEXIST) {
    unlink(temporary.c_str());
    throw StoreError("cannot create " + folder.string() + ": " + Describe(errno));
  }
  if (rename(temporary.c_str(), path.c_str()) != 0) {
    unlink(temporary.c_str());
    throw StoreError("cannot store " + path.string() + ": " + Describe(errno));
  }
}

void FolderRecords::keep(TransferLoop& loop, const ReceivedPicture& picture,
                         const std::string& uploadId, const std::string& keyHashHex,
                         std::function<void(KeepOutcome)> done) {
  const std::filesystem::path record =
      folder_ / ReferenceKey(picture.id, uploadId).substr(kReferencesFolder.size());
  // The record's flushes wait for the disk: not on the connection's loop.
  run([this, &loop, picture, uploadId, record, keyHashHex, done = std::move(done)]() mutable {
    try {
      // The record first, named under the sweep's mutex (written and
      // flushed before, so that uploads wait for the disk side by side);
      // the bytes after it.
      const std::filesystem::path temporary =
          prepare(picture.id + "-" + uploadId, keyHashHex + "\n");
      {
        std::lock_guard lock(sweepMutex_);
        publish(temporary, record);
      }
      // The picture's folder may be new: refs/ holds its name.
      FlushFolder(record.parent_path());
      FlushFolder(folder_);
    } catch (const StoreError& error) {
      store_.writeFailed(error.what());
      return done({error});
    }
    store_.keep(loop, picture, [record, done = std::move(done)](KeepOutcome outcome) {
      // A picture that was not kept has no upload to refer to it.
      if (!outcome.kept()) unlink(record.c_str());
      done(std::move(outcome));
    });
  });
}

FoundUpload FolderRecords::find(const std::string& pictureId, const std::string& uploadId) {
  const std::optional<UnixSeconds> expires = ExpiryOfUploadId(uploadId);
  if (!ParsePictureId(pictureId) || !expires) return {};
  const std::filesystem::path folder = folder_ / pictureId;
  if (access((folder / (uploadId + std::string(kDeletedSuffix))).c_str(), F_OK) == 0) return {};
  UniqueFd fd(open((folder / uploadId).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (!fd) {
    if (errno == ENOENT || errno == ENOTDIR) return {};
    throw StoreError("cannot read the record of an upload of " + pictureId + ": " +
                     Describe(errno));
  }
  char text[128];
  const ssize_t got = read(fd.get(), text, sizeof text);
  if (got < 0) {
    throw StoreError("cannot read the record of an upload of " + pictureId + ": " +
                     Describe(errno));
  }
  FoundUpload found;
  if (*expires != 0 && *expires <= UnixNow()) {
    found.state = UploadState::kExpired;
    return found;
  }
  found.state = UploadState::kLive;
  found.keyHashHex.assign(text, static_cast<std::size_t>(got));
  while (!found.keyHashHex.empty() && found.keyHashHex.back() == '\n') found.keyHashHex.pop_back();
  return found;
}

void FolderRecords::remove(const std::string& pictureId, const std::string& uploadId) {
  if (!ParsePictureId(pictureId) || !ExpiryOfUploadId(uploadId)) return;
  const std::filesystem::path folder = folder_ / pictureId;
  // The mark first: the picture's folder never looks as if it had never
  // had records while its bytes are there, which would make it servable.
  const std::string mark = uploadId + std::string(kDeletedSuffix);
  {
    // The sweep may be removing the picture's folder: the mark goes in
    // while it cannot.
    const std::filesystem::path temporary = prepare(pictureId + "-" + mark, "");
    std::lock_guard lock(sweepMutex_);
    publish(temporary, folder / mark);
  }
  if (unlink((folder / uploadId).c_str()) != 0 && errno != ENOENT) {
    throw StoreError("cannot remove the record of an upload of " + pictureId + ": " +
                     Describe(errno));
  }
  FlushFolder(folder);
}

bool FolderRecords::servable(const std::string& pictureId) {
  return Servable(CountReferences(namesIn(folder_ / pictureId), UnixNow()));
}

int FolderRecords::sweep() {
  int removed = 0;
  for (const std::string& pictureId : namesIn(folder_)) {
    if (halted()) break;
    if (!ParsePictureId(pictureId)) continue;
    const std::filesystem::path folder = folder_ / pictureId;
    std::vector<std::string> names;
    {
      std::lock_guard lock(sweepMutex_);
      // Looked at again under the mutex: no record is being written now,
      // so a temporary file here is a killed host's.
      names = namesIn(folder);
      if (CountReferences(names, UnixNow()).live) continue;
      const std::filesystem::path bytes = store_.folder() / pictureId;
      if (unlink(bytes.c_str()) == 0) {
        ++removed;
      } else if (errno != ENOENT) {
        std::fprintf(stderr, "velmora-host: cannot remove %s: %s\n", bytes.c_str(),
                     Describe(errno).c_str());
        continue;
      }
      // Its records go once the bytes are gone; a new upload's record may
      // come after this, which is why only the names seen here go.
      for (const std::string& name : names) unlink((folder / name).c_str());
      rmdir(folder.c_str());
    }
  }
  return removed;
}

}  // namespace velmora::host
