#pragma once

#include <filesystem>
#include <optional>
#include <string>

#include "text/text.h"

namespace velmora {

struct TemporaryPictureWriting;

// A picture held in memory (a pasted one) written to a file of its own,
// for code that reads pictures by path. Only the user can read the file
// (mode 0600, created new, never an existing name); it is removed when the
// object goes. Move-only.
class TemporaryPictureFile final {
 public:
  // Writes `bytes` to a new file in `folder` named "velmora-XXXXXX-" and
  // the last part of `name` (so it keeps the picture's ending), XXXXXX
  // being made unique. Nothing is left behind when writing fails.
  static TemporaryPictureWriting Write(const ByteSet& bytes, const Text& name,
                                       const std::filesystem::path& folder = DefaultFolder());

  // $XDG_RUNTIME_DIR when it names a folder (it is the user's alone), else
  // the system's temporary folder.
  static std::filesystem::path DefaultFolder();

  ~TemporaryPictureFile();
  TemporaryPictureFile(TemporaryPictureFile&& other) noexcept;
  TemporaryPictureFile& operator=(TemporaryPictureFile&& other) noexcept;
  TemporaryPictureFile(const TemporaryPictureFile&) = delete;
  TemporaryPictureFile& operator=(const TemporaryPictureFile&) = delete;

  const std::filesystem::path& path() const { return path_; }
  // The path as the batch takes it.
  Text PathText() const { return Text(path_.native()); }

 private:
  explicit TemporaryPictureFile(std::filesystem::path path) : path_(std::move(path)) {}
  void Remove();

  std::filesystem::path path_;
};

// The outcome of writing one: the file, or why there is none.
struct TemporaryPictureWriting {
  std::optional<TemporaryPictureFile> file;
  std::string error;  // empty when the file was written
};

}  // namespace velmora
