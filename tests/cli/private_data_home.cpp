// Every velmora-upload these tests start records its uploads; they go into
// a history of the test run's own, never the user's.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "tests/support/temp_dir.h"

namespace velmora::testing {
namespace {

class PrivateDataHome final : public ::testing::Environment {
 public:
  void SetUp() override {
    home_ = std::make_unique<TempDir>();
    setenv("XDG_DATA_HOME", home_->path().c_str(), 1);
    unsetenv("VELMORA_NO_HISTORY");
  }
  void TearDown() override { home_.reset(); }

 private:
  std::unique_ptr<TempDir> home_;
};

[[maybe_unused]] ::testing::Environment* const kPrivateDataHome =
    ::testing::AddGlobalTestEnvironment(new PrivateDataHome);

}  // namespace
}  // namespace velmora::testing
