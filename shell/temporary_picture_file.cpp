#include "shell/temporary_picture_file.h"

#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <utility>
#include <vector>

#include "text/unique_fd.h"

namespace velmora {

namespace {

// The last part of the name, or a plain one when that part is empty or
// too long to fit in a file name with the prefix.
std::string SafeName(const Text& name) {
  const std::string& bytes = name.str();
  const std::size_t slash = bytes.rfind('/');
  std::string last = slash == std::string::npos ? bytes : bytes.substr(slash + 1);
  if (last.empty() || last == "." || last == ".." || last.size() > 200) last = "picture.png";
  return last;
}

bool WriteAll(int fd, const ByteSet& bytes) {
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    done += static_cast<std::size_t>(wrote);
  }
  return true;
}

std::string Problem(const std::filesystem::path& where, int error) {
  return "cannot write the pasted picture to " + where.string() + ": " +
         std::generic_category().message(error);
}

}  // namespace

std::filesystem::path TemporaryPictureFile::DefaultFolder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (runtime != nullptr && runtime[0] == '/') {
    std::error_code error;
    if (std::filesystem::is_directory(runtime, error)) return runtime;
  }
  std::error_code error;
  std::filesystem::path temp = std::filesystem::temp_directory_path(error);
  return error ? std::filesystem::path("/tmp") : temp;
}

TemporaryPictureWriting TemporaryPictureFile::Write(const ByteSet& bytes, const Text& name,
                                                    const std::filesystem::path& folder) {
  const std::string suffix = "-" + SafeName(name);
  std::string pattern = (folder / "velmora-XXXXXX").native() + suffix;
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  // mkstemps opens with O_CREAT | O_EXCL and mode 0600: a name somebody
  // placed there first is never written through.
  UniqueFd fd(::mkstemps(buffer.data(), static_cast<int>(suffix.size())));
  if (!fd) return {std::nullopt, Problem(folder, errno)};
  TemporaryPictureFile file{std::filesystem::path(buffer.data())};
  errno = 0;
  if (!WriteAll(fd.get(), bytes)) {
    const int error = errno;
    return {std::nullopt, Problem(file.path(), error == 0 ? EIO : error)};  // `file` removes it
  }
  const int closed = ::close(fd.release());
  if (closed != 0) return {std::nullopt, Problem(file.path(), errno)};
  return {std::move(file), {}};
}

TemporaryPictureFile::~TemporaryPictureFile() { Remove(); }

TemporaryPictureFile::TemporaryPictureFile(TemporaryPictureFile&& other) noexcept
    : path_(std::exchange(other.path_, {})) {}

TemporaryPictureFile& TemporaryPictureFile::operator=(TemporaryPictureFile&& other) noexcept {
  if (this != &other) {
    Remove();
    path_ = std::exchange(other.path_, {});
  }
  return *this;
}

void TemporaryPictureFile::Remove() {
  if (!path_.empty()) ::unlink(path_.c_str());
  path_.clear();
}

}  // namespace velmora
