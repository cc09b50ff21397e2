#include "upload/host_setting.h"

#include <gtest/gtest.h>

#include <string>

namespace velmora::testing {
namespace {

TEST(HostSetting, HostsWithAndWithoutAPortAreTaken) {
  for (const char* value : {"localhost", "127.0.0.1:8765", "pictures.example", "a_b-c.example:1",
                            "x:65535", "[::1]:8766", "[::1]", "[fe80::1:2]:443", "host.example."}) {
    EXPECT_EQ(HostSettingProblem(value), "") << value;
  }
}

TEST(HostSetting, EachWrongValueSaysWhatIsWrong) {
  const std::pair<std::string, std::string> cases[] = {
      {"127.0.0.1:99999", "the port must be a number from 1 to 65535, not 99999"},
      {"127.0.0.1:0", "the port must be a number from 1 to 65535, not 0"},
      {"host:", "the port after ':' is missing"},
      {"host:80a", "the port must be a number from 1 to 65535, not 80a"},
      {"host:80/wb", "the port must be a number from 1 to 65535, not 80/wb"},
      {"up host:80", "a host name holds only letters, digits, '-', '.' and '_', not a space"},
      {" host", "a host name holds only letters, digits, '-', '.' and '_', not a space"},
      {"/srv/pictures", "a path has no place in it ('/')"},
      {"host/wb", "a path has no place in it ('/')"},
      {"user@host", "a user name has no place in it ('@')"},
      {"http://host", "it takes no scheme, only host[:port]"},
      {"host\n:80", "a host name holds only letters, digits, '-', '.' and '_', not '\\n'"},
      {":80", "the host name is missing"},
      {"a..b", "a host name has no empty part between dots"},
      {"::1", "an IPv6 address must be written in brackets, [address]:port"},
      {"[::1", "the IPv6 address has no closing ']'"},
      {"[::1]80", "only ':' and a port may follow the IPv6 address"},
      {"[host]", "the brackets hold no IPv6 address"},
      {"[::g]", "an IPv6 address holds no 'g'"},
      {"", "it is empty"},
  };
  for (const auto& [value, problem] : cases) EXPECT_EQ(HostSettingProblem(value), problem) << value;
}

}  // namespace
}  // namespace velmora::testing
