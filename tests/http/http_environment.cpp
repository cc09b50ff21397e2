#include <gtest/gtest.h>

#include "http/http_request.h"

namespace {

// curl's global set-up, once and before any test starts a thread.
class HttpEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { velmora::InitHttpGlobal(); }
};

[[maybe_unused]] ::testing::Environment* const kHttpEnvironment =
    ::testing::AddGlobalTestEnvironment(new HttpEnvironment);

}  // namespace
