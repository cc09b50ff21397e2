#include "http/cookies.h"

#include <gtest/gtest.h>

namespace velmora::testing {
namespace {

struct MergeCase {
  const char* cookies;
  const char* replyCookies;
  const char* merged;
  const char* replyAfter;
};

TEST(MergeCookies, Table) {
  const MergeCase cases[] = {
      {"a=1; b=2", "b=3", "b=3; a=1", "b=3"},
      {"a=1", "a=deleted", "", "a=deleted"},
      {"a=1; b=deleted", "", "a=1", ""},
      {"", "a=1; b=2", "a=1; b=2", "a=1;b=2"},
      {"", "", "", ""},
      {"", "a=1;a=2", "a=1; a=2", "a=1;a=2"},
      {"a=1;a=2", "", "a=1", ""},
      {"a=x y", "", "a=xy", ""},
      {"SID=1", "sid=2", "sid=2; SID=1", "sid=2"},
      {"", "a=1;", "a=1", "a=1;"},
      {"", "a=1;;b=2", "a=1; ; b=2", "a=1;;b=2"},
      {"flag; a=1", "flag=on", "flag=on; a=1", "flag=on"},
  };
  for (const MergeCase& c : cases) {
    SCOPED_TRACE(std::string(c.cookies) + " + " + c.replyCookies);
    Text cookies = c.cookies, reply = c.replyCookies;
    const Text returned = MergeCookies(cookies, reply);
    EXPECT_EQ(cookies, Text(c.merged));
    EXPECT_EQ(returned, cookies);
    EXPECT_EQ(reply, Text(c.replyAfter));
  }
}

TEST(MergeCookies, FullWidthSpacesGoToo) {
  Text cookies = "a=1\xE3\x80\x80", reply = "";
  EXPECT_EQ(MergeCookies(cookies, reply), "a=1");
}

TEST(CookieListHas, ComparesNamesExactly) {
  const TextList entries = {" sid =1", "flag", "=x"};
  EXPECT_TRUE(CookieListHas(entries, "sid"));
  EXPECT_TRUE(CookieListHas(entries, "flag"));
  EXPECT_TRUE(CookieListHas(entries, ""));
  EXPECT_FALSE(CookieListHas(entries, "SID"));
  EXPECT_FALSE(CookieListHas({}, "a"));
}

}  // namespace
}  // namespace velmora::testing
