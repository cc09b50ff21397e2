#include "upload/history_location.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

namespace fs = std::filesystem;

// Sets (or, given none, removes) an environment variable for one test and
// puts the old value back afterwards.
class ScopedEnvironment final {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

struct LocationCase {
  const char* name;
  std::optional<std::string> xdgDataHome;
  std::optional<std::string> home;
  std::optional<std::string> file;
};

void PrintTo(const LocationCase& c, std::ostream* out) { *out << c.name; }

class HistoryLocation : public ::testing::TestWithParam<LocationCase> {};

TEST_P(HistoryLocation, FollowsTheXdgDataHomeRules) {
  const ScopedEnvironment xdg("XDG_DATA_HOME", GetParam().xdgDataHome);
  const ScopedEnvironment home("HOME", GetParam().home);

  const std::optional<fs::path> file = DefaultHistoryFile();

  ASSERT_EQ(file.has_value(), GetParam().file.has_value());
  if (file) {
    EXPECT_EQ(file->string(), *GetParam().file);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, HistoryLocation,
    ::testing::Values(
        LocationCase{"XdgDataHome", "/x/data", "/home/u", "/x/data/velmora/history.sqlite"},
        LocationCase{"XdgUnset", std::nullopt, "/home/u",
                     "/home/u/.local/share/velmora/history.sqlite"},
        LocationCase{"XdgEmpty", "", "/home/u", "/home/u/.local/share/velmora/history.sqlite"},
        LocationCase{"XdgRelativeIsIgnored", "data", "/home/u",
                     "/home/u/.local/share/velmora/history.sqlite"},
        LocationCase{"NonUtf8Home", std::nullopt, "/home/\xD5\xC5",
                     "/home/\xD5\xC5/.local/share/velmora/history.sqlite"},
        LocationCase{"NeitherSet", std::nullopt, std::nullopt, std::nullopt},
        LocationCase{"HomeRelative", std::nullopt, "home", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DefaultHistory, OpensUnderXdgDataHomeCreatingPrivateFolders) {
  TempDir scratch;
  const fs::path dataHome = scratch.path() / "share";
  const ScopedEnvironment xdg("XDG_DATA_HOME", dataHome.string());

  HistoryOpening opening = OpenDefaultHistory();

  ASSERT_NE(opening.store, nullptr) << opening.error.message;
  EXPECT_EQ(opening.store->file(), dataHome / "velmora" / "history.sqlite");
  EXPECT_TRUE(fs::is_regular_file(dataHome / "velmora" / "history.sqlite"));
  for (const fs::path& folder : {dataHome, dataHome / "velmora"}) {
    struct stat info {};
    ASSERT_EQ(stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u) << folder;
  }
}

TEST(DefaultHistory, NowhereToPutItIsAnErrorNotACrash) {
  const ScopedEnvironment xdg("XDG_DATA_HOME", std::nullopt);
  const ScopedEnvironment home("HOME", std::nullopt);

  const HistoryOpening opening = OpenDefaultHistory();

  EXPECT_EQ(opening.store, nullptr);
  EXPECT_NE(opening.error.message.find("XDG_DATA_HOME"), std::string::npos)
      << opening.error.message;
}

struct SwitchCase {
  const char* name;
  std::optional<std::string> value;
  bool off;
};

void PrintTo(const SwitchCase& c, std::ostream* out) { *out << c.name; }

class HistorySwitch : public ::testing::TestWithParam<SwitchCase> {};

TEST_P(HistorySwitch, NoHistoryVariableTurnsRecordingOff) {
  const ScopedEnvironment noHistory("VELMORA_NO_HISTORY", GetParam().value);
  EXPECT_EQ(HistoryRecordingOff(), GetParam().off);
}

INSTANTIATE_TEST_SUITE_P(Cases, HistorySwitch,
                         ::testing::Values(SwitchCase{"Unset", std::nullopt, false},
                                           SwitchCase{"Empty", "", false},
                                           SwitchCase{"Zero", "0", false},
                                           SwitchCase{"One", "1", true},
                                           SwitchCase{"Yes", "yes", true}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace velmora::testing
