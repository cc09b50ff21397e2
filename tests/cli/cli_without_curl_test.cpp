// velmora-upload opens libcurl only when it sends: a system where
// libcurl.so.4 is something else must give a failed upload that names the
// library, not a crash.
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <link.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tests/support/run_program.h"
#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Where the system keeps zlib: a real shared library that lacks every curl
// function.
fs::path ZlibPath() {
  void* zlib = dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  if (zlib == nullptr) return {};
  link_map* map = nullptr;
  fs::path path;
  if (dlinfo(zlib, RTLD_DI_LINKMAP, &map) == 0 && map != nullptr) path = map->l_name;
  dlclose(zlib);
  return path;
}

TEST(CliWithoutCurl, TheUploadFailsNamingTheLibrary) {
  const fs::path zlib = ZlibPath();
  ASSERT_FALSE(zlib.empty());
  TempDir dir;
  fs::create_symlink(zlib, dir.path() / "libcurl.so.4");
  const fs::path picture = dir.path() / "f.png";
  std::ofstream(picture, std::ios::binary)
      << std::string("\x89PNG\r\n\x1a\n", 8) << std::string(256, 'p');

  const ProgramRun run = RunProgram(VELMORA_UPLOAD_BINARY, {picture.string()},
                                    {{"LD_LIBRARY_PATH", dir.path().string()},
                                     {"VELMORA_UPLOAD_HOST", "127.0.0.1:9"},
                                     {"VELMORA_PICTURE_HOST", "pictures.example"}});
  EXPECT_EQ(run.exitCode, 1);
  EXPECT_EQ(run.out, "");
  EXPECT_EQ(run.err.rfind("velmora-upload: " + picture.string() +
                              ": upload failed: the transfer failed (libcurl.so.4 lacks "
                              "curl_global_init: ",
                          0),
            0u)
      << run.err;
}

}  // namespace
}  // namespace velmora::testing
