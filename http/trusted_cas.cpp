#include "http/trusted_cas.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

#include "http/curl_calls.h"
#include "text/unique_fd.h"

namespace velmora {
namespace {

// Tells one version of a file from another without reading it: a host
// started afresh writes a new authority under the same name.
struct FileStamp {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  long long modifiedSeconds = 0;
  long modifiedNanoseconds = 0;

  friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

FileStamp StampOf(const struct stat& status) {
  return {status.st_dev, status.st_ino, status.st_size,
          static_cast<long long>(status.st_mtim.tv_sec), status.st_mtim.tv_nsec};
}

std::optional<FileStamp> CurrentStamp(const std::string& path) {
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0) return std::nullopt;
  return StampOf(status);
}

struct PemFile {
  std::string path;
  std::optional<FileStamp> stamp;  // none: there was no file by that name
  std::string text;
};

// A regular file only, read at its size in one go: a FIFO or a device named
// by mistake must neither block nor stream forever.
std::optional<PemFile> ReadPemFile(const std::string& path) {
  UniqueFd file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!file) return std::nullopt;
  struct stat status {};
  if (::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return std::nullopt;

  std::string text(static_cast<std::size_t>(status.st_size), '\0');
  std::size_t filled = 0;
  while (filled < text.size()) {
    const ssize_t got = ::read(file.get(), text.data() + filled, text.size() - filled);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::nullopt;
    if (got == 0) break;  // shrank meanwhile; its stamp no longer matches, so it is read again
    filled += static_cast<std::size_t>(got);
  }
  text.resize(filled);
  return PemFile{path, StampOf(status), std::move(text)};
}

// The system bundle followed by the extra file. The bundle (hundreds of
// kilobytes, replaced by renaming a new file over it) is read once and kept
// while its stamp holds; the extra file is small and read afresh for each
// call, since a host started again rewrites it in place, maybe within the
// same clock tick and at the same size. The blob is rebuilt only when a
// text changed. Shared by every thread of the process.
class TrustBlobCache {
 public:
  // The blob for the files as they are now; null when the extra file
  // cannot be read.
  std::shared_ptr<const std::string> BlobFor(const std::string& systemPath,
                                             const std::string& extraPath) {
    std::optional<PemFile> extra = ReadPemFile(extraPath);
    if (!extra) return nullptr;

    const std::lock_guard<std::mutex> lock(mutex_);
    if (!blob_ || extra->text != extraText_) {
      extraText_ = std::move(extra->text);
      blob_.reset();
    }
    // Without a readable system bundle the blob still carries the extra
    // authorities; the hashed system folder stays in use either way.
    RefreshSystem(systemPath);
    if (!blob_) {
      auto blob = std::make_shared<std::string>();
      blob->reserve(system_->text.size() + 1 + extraText_.size());
      *blob += system_->text;
      *blob += '\n';
      *blob += extraText_;
      blob_ = std::move(blob);
    }
    return blob_;
  }

 private:
  // Keeps the bundle while it still is what `path` names, and reads it
  // again (dropping the blob built from the old text) once it is not.
  void RefreshSystem(const std::string& path) {
    const std::optional<FileStamp> stamp = path.empty() ? std::nullopt : CurrentStamp(path);
    if (system_ && system_->path == path && system_->stamp == stamp) return;
    std::optional<PemFile> fresh = stamp ? ReadPemFile(path) : std::nullopt;
    system_ = fresh ? std::move(*fresh) : PemFile{path, stamp, {}};
    blob_.reset();
  }

  std::mutex mutex_;
  std::optional<PemFile> system_;
  std::string extraText_;
  std::shared_ptr<const std::string> blob_;
};

TrustBlobCache& Cache() {
  static TrustBlobCache cache;
  return cache;
}

}  // namespace

std::string LocalHostAuthorityFile() {
  // The host's default data folder, as velmora-host picks it.
  std::string folder;
  if (const char* data = std::getenv("XDG_DATA_HOME"); data != nullptr && data[0] == '/') {
    folder = std::string(data) + "/velmora-host";
  } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] != '\0') {
    folder = std::string(home) + "/.local/share/velmora-host";
  } else {
    return {};
  }
  const std::string path = folder + "/ca.pem";
  struct stat status {};
  if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return {};
  return path;
}

std::string TrustSystemAndExtraAuthorities(CURL* handle, const std::string& extraFile) {
  // A program started from the desktop's menu has no VELMORA_CA_FILE; the
  // host on this machine, started with its defaults, is trusted all the
  // same, so that its previews show.
  const char* named = std::getenv("VELMORA_CA_FILE");
  const std::string extraPath = !extraFile.empty()                   ? extraFile
                                : named != nullptr && *named != '\0' ? std::string(named)
                                                                     : LocalHostAuthorityFile();
  if (extraPath.empty()) {
    return {};
  }
  // A CA blob replaces curl's bundle file instead of adding to it, so the
  // bundle goes in first; the system's hashed folder stays in use as well.
  char* systemBundle = nullptr;
  if (CurlEasyGetInfo(handle, CURLINFO_CAINFO, &systemBundle) != CURLE_OK) {
    systemBundle = nullptr;
  }
  const std::shared_ptr<const std::string> blob =
      Cache().BlobFor(systemBundle != nullptr ? systemBundle : "", extraPath);
  if (!blob) {
    return {};
  }

  curl_blob pem{};
  pem.data = const_cast<char*>(blob->data());
  pem.len = blob->size();
  pem.flags = CURL_BLOB_COPY;
  CurlEasySetOpt(handle, CURLOPT_CAINFO_BLOB, &pem);
  return extraPath;
}

}  // namespace velmora
