#pragma once

// Programs that tests start record their uploads in a history and may tell
// the desktop about batches. A test program registers this environment
// (AddGlobalTestEnvironment) so that neither reaches the user's own: the
// history (and the window's settings) go to a folder of the run's own,
// notifications to a bus that is not there.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/temp_dir.h"

namespace velmora::testing {

class PrivateDataHome final : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    setenv("XDG_DATA_HOME", home_->path().c_str(), 1);
    // The window's lasting choices too, and the destinations: tests never
    // send pictures to the user's own.
    const std::string config = (home_->path() / "config").string();
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    const std::string noBus = "unix:path=" + (home_->path() / "no-session-bus").string();
    setenv("DBUS_SESSION_BUS_ADDRESS", noBus.c_str(), 1);
    unsetenv("VELMORA_NO_HISTORY");
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<TempDir> home_;
};

}  // namespace velmora::testing
