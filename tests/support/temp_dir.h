#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::testing {

// A fresh folder under the system's temporary directory, removed with all it
// holds when the object goes away.
class TempDir final {
 public:
  TempDir();
  ~TempDir();
  TempDir(TempDir&& other) noexcept;
  TempDir& operator=(TempDir&& other) noexcept;
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

  // Writes `bytes` to the file `name` in the folder and gives its path.
  std::string Write(const std::string& name, std::string_view bytes) const;

 private:
  std::filesystem::path path_;
};

}  // namespace velmora::testing
