#include "tests/support/private_data_home.h"

namespace velmora::testing {
namespace {

[[maybe_unused]] ::testing::Environment* const kPrivateDataHome =
    ::testing::AddGlobalTestEnvironment(new PrivateDataHome);

}  // namespace
}  // namespace velmora::testing
