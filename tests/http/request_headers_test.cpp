// The agent choice as a pure text rule.
#include "http/request_headers.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>

namespace velmora::testing {
namespace {

struct AgentCase {
  const char* name;
  std::string headers;
  // Holds the literal expected agent, or the marker when the default is expected.
  std::string agent;  // {default} stands for DefaultAgent()
};

void PrintTo(const AgentCase& c, std::ostream* out) { *out << c.name; }

class Agent : public ::testing::TestWithParam<AgentCase> {};

TEST_P(Agent, IsChosenFromTheHeaders) {
  const AgentCase& c = GetParam();
  // The marker is resolved here because the default text comes from a function call, not from a
  // constant.
  const std::string expected = c.agent == "{default}" ? DefaultAgent().str() : c.agent;
  EXPECT_EQ(ChooseAgent(Text(c.headers)).str(), expected);
}

// Spaces around the value are trimmed on both sides, the first matching line wins, and a trailing
// line break is dropped. A name is matched case-insensitively, even inside a longer name such as
// "X-User-Agent".
INSTANTIATE_TEST_SUITE_P(
    Cases, Agent,
    ::testing::Values(
        AgentCase{"NoHeaders", "", "{default}"},
        AgentCase{"NoUserAgentLine", "Referer: http://r.example/\r\nX-A: 1", "{default}"},
        AgentCase{"AloneWithoutLineBreak", "User-Agent:  Probe/1.0 ", "Probe/1.0"},
        AgentCase{"AnyLetterCase", "X-A: 1\r\nuSeR-aGeNt: Lower/2\r\nX-B: 2", "Lower/2"},
        AgentCase{"FirstOfTwo", "User-Agent: One\r\nUser-Agent: Two", "One"},
        AgentCase{"InsideALongerName", "X-User-Agent: Inner/4\r\n", "Inner/4"},
        // Last of several lines: the text after the whole text's first colon.
        AgentCase{"LastOfSeveralLines", "Referer: r\r\nUser-Agent: Last/3",
                  "r\r\nUser-Agent: Last/3"}),
    [](const auto& info) { return std::string(info.param.name); });

// The exact default text is pinned, so any change to it is caught here and in every wire test that
// uses it.
TEST(DefaultAgent, IsTheFixedText) {
  EXPECT_EQ(DefaultAgent().str(),
            "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1; Xorb; .NET CLR 2.0.50727; "
            ".NET CLR 3.0.04506.648; .NET CLR 3.5.21022)");
}

}  // namespace
}  // namespace velmora::testing
