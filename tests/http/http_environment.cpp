#include <gtest/gtest.h>

#include "http/http_request.h"

namespace velmora::testing {
namespace {

// curl's global set-up, once and before any test starts a thread.
class HttpEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { InitHttpGlobal(); }
};

[[maybe_unused]] ::testing::Environment* const kHttpEnvironment =
    ::testing::AddGlobalTestEnvironment(new HttpEnvironment);

}  // namespace
}  // namespace velmora::testing
