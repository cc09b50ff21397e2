// The expressions of custom uploaders, evaluated against replies as hosts
// send them.
#include "upload/sxcu_syntax.h"

#include <gtest/gtest.h>

#include <string>

#include "upload/reply_regex.h"
#include "upload/retry_after.h"

namespace velmora {
namespace {

constexpr const char* kJson =
    R"({"status":200,"data":{"link":"https://i.example/a.png","list":[{"u":"x"},{"u":"y"}],)"
    R"("odd key":"o","n":3.5,"ok":true,"none":null,"obj":{"k":1}},"error":{"message":"no"}})";
constexpr const char* kXml =
    "<?xml version=\"1.0\"?><r xmlns:m=\"urn:m\"><upload><links><original>https://i.example/"
    "x.png</original><delete_page>https://i.example/d/1</delete_page></links></upload>"
    "<item>one</item><item>two<b>!</b></item><m:url kind=\"k\">ns</m:url>"
    "<e>a &amp; b<![CDATA[<c>]]></e></r>";
constexpr const char* kHead =
    "HTTP/1.1 201 Created\r\nContent-Type: text/plain\r\nLocation:  https://i.example/h.png \r\n"
    "X-Delete: https://i.example/del\r\n\r\n";

struct Case {
  const char* expression;
  const char* response;
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.expression; }

class SxcuEvaluation : public ::testing::TestWithParam<Case> {};

TEST_P(SxcuEvaluation, GivesWhatTheExpressionSays) {
  const Case& c = GetParam();
  SxcuContext context;
  context.response = c.response;
  context.headerBlock = kHead;
  context.responseUrl = "https://up.example/api";
  context.fileName = "shot 1.png";
  context.hasReply = true;
  context.pick = [](std::size_t count) { return count - 1; };
  const auto value = EvaluateSxcu(c.expression, context);
  ASSERT_TRUE(std::holds_alternative<std::string>(value)) << std::get<SxcuSyntaxError>(value).why;
  EXPECT_EQ(std::get<std::string>(value), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SxcuEvaluation,
    ::testing::Values(
        Case{"plain text", "", "plain text"}, Case{"{response}", "body", "body"},
        Case{"{RESPONSE}", "body", "body"}, Case{"{responseurl}", "", "https://up.example/api"},
        Case{"{header:location}", "", "https://i.example/h.png"},
        Case{"{Header:X-Delete}", "", "https://i.example/del"}, Case{"{header:Missing}", "", ""},
        Case{"{json:data.link}", kJson, "https://i.example/a.png"},
        Case{"{json:$.data.link}", kJson, "https://i.example/a.png"},
        Case{"{json:data.list[1].u}", kJson, "y"}, Case{"{json:data['odd key']}", kJson, "o"},
        Case{"{json:data[\"odd key\"]}", kJson, "o"},
        Case{"{json:['data']['list'][0]['u']}", kJson, "x"}, Case{"{json:data.n}", kJson, "3.5"},
        Case{"{json:data.ok}", kJson, "true"}, Case{"{json:data.none}", kJson, ""},
        Case{"{json:data.obj}", kJson, "{\"k\":1}"}, Case{"{json:data.missing}", kJson, ""},
        Case{"{json:data.list[7].u}", kJson, ""}, Case{"{json:data.link}", "not json", ""},
        Case{"{json:{response}|a.b}", R"({"a":{"b":"in"}})", "in"},
        Case{"{json:\\{\"u\":\"v\"\\}|u}", "", "v"},
        Case{"https://i.example/{json:id}.png", R"({"id":"q1"})", "https://i.example/q1.png"},
        Case{"{xml:/r/upload/links/original}", kXml, "https://i.example/x.png"},
        Case{"{xml:r/upload/links/delete_page}", kXml, "https://i.example/d/1"},
        Case{"{xml://original}", kXml, "https://i.example/x.png"},
        Case{"{xml://item[2]}", kXml, "two!"}, Case{"{xml://item[2]/text()}", kXml, "two"},
        Case{"{xml:/r/item[1]}", kXml, "one"}, Case{"{xml://url/@kind}", kXml, "k"},
        Case{"{xml://m:url}", kXml, "ns"}, Case{"{xml://e}", kXml, "a & b<c>"},
        Case{"{xml:/r/*[2]}", kXml, "one"}, Case{"{xml://nothing}", kXml, ""},
        Case{"{xml://a}", "<a>unclosed", ""},
        Case{"{regex:https?://\\S+}", "see https://i.example/r.png now", "https://i.example/r.png"},
        Case{"{regex:id=(\\w+)|1}", "id=abc&x=1", "abc"},
        Case{"{regex:id=(?<id>\\w+)|id}", "id=abc&x=1", "abc"},
        Case{"{regex:(?'a'x)(?<b>y+)|b}", "xyyy", "yyy"},
        Case{"{regex:{header:location}|i\\.(\\w+)\\.com|1}", "", ""},
        Case{"{regex:{header:location}|//(\\w+)\\.|1}", "", "i"},
        Case{"{regex:nomatch(\\d)|1}", "abc", ""},
        Case{"{regex:\"url\":\"(.+?)\"|1}", R"({"url":"https://x.example/1"})",
             "https://x.example/1"},
        Case{"{filename}", "", "shot 1.png"}, Case{"{random:a|b|c}", "", "c"},
        Case{"{random:a|{response}}", "r", "r"}, Case{"{base64:user:pass}", "", "dXNlcjpwYXNz"},
        Case{"{base64:ab}", "", "YWI="}, Case{"\\{json:x\\} \\| \\\\", "", "{json:x} | \\"},
        Case{"a|b:c}", "", "a|b:c}"}, Case{"end\\", "", "end\\"},
        Case{"\\d\\\\d\\.", "", "\\d\\d\\."}, Case{"{regex:(\\d+)\\|(\\w+)|2}", "x 42", "x"}));

struct Bad {
  const char* expression;
  SxcuPlace place;
  const char* words;  // part of the problem's words
};

void PrintTo(const Bad& c, std::ostream* out) { *out << c.expression; }

class SxcuExpressionRefusal : public ::testing::TestWithParam<Bad> {};

TEST_P(SxcuExpressionRefusal, IsNamedBeforeAndWhenEvaluated) {
  const Bad& c = GetParam();
  const auto problem = SxcuSyntaxProblem(c.expression, c.place);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find(c.words), std::string::npos) << *problem;
  SxcuContext context;
  context.hasReply = c.place == SxcuPlace::Reply;
  const auto value = EvaluateSxcu(c.expression, context, c.place);
  ASSERT_TRUE(std::holds_alternative<SxcuSyntaxError>(value));
  EXPECT_EQ(std::get<SxcuSyntaxError>(value).why, *problem);
}

INSTANTIATE_TEST_SUITE_P(
    Table, SxcuExpressionRefusal,
    ::testing::Values(Bad{"{nosuch}", SxcuPlace::Reply, "unknown function {nosuch}"},
                      Bad{"{json:a", SxcuPlace::Reply, "no closing }"},
                      Bad{"{response", SxcuPlace::Reply, "no closing }"},
                      Bad{"{inputbox:Title|x}", SxcuPlace::Request, "asks the user"},
                      Bad{"{prompt}", SxcuPlace::Request, "asks the user"},
                      Bad{"{select:a|b}", SxcuPlace::Request, "asks the user"},
                      Bad{"{outputbox:t|x}", SxcuPlace::Reply, "asks the user"},
                      Bad{"{input}", SxcuPlace::Request, "text or URL"},
                      Bad{"{random:a}", SxcuPlace::Request, "at least two"},
                      Bad{"{response:x}", SxcuPlace::Reply, "takes no parameters"},
                      Bad{"{json:a|b|c}", SxcuPlace::Reply, "takes 1 to 2 parameters"},
                      Bad{"{response}", SxcuPlace::Request, "reads the reply"},
                      Bad{"{json:a.b}", SxcuPlace::RequestUrl, "reads the reply"},
                      Bad{"{json:a..b}", SxcuPlace::Reply, "empty name"},
                      Bad{"{json:a[x]}", SxcuPlace::Reply, "no index"},
                      Bad{"{xml:/a[0]}", SxcuPlace::Reply, "position from 1"},
                      Bad{"{xml:/a/text()/b}", SxcuPlace::Reply, "can only end"},
                      Bad{"{regex:(a}", SxcuPlace::Reply, "not a regular expression"},
                      Bad{"{regex:(a)|2}", SxcuPlace::Reply, "no group 2"},
                      Bad{"{regex:(a)|name}", SxcuPlace::Reply, "no group named name"}));

TEST(SxcuEvaluation, CallsNestOnlySoDeep) {
  std::string deep;
  for (int i = 0; i < 40; ++i) deep += "{base64:";
  deep += "x" + std::string(40, '}');
  const auto problem = SxcuSyntaxProblem(deep, SxcuPlace::Request);
  ASSERT_TRUE(problem.has_value());
  EXPECT_NE(problem->find("nest deeper"), std::string::npos) << *problem;
  std::string fine;
  for (int i = 0; i < 3; ++i) fine += "{base64:";
  fine += "x" + std::string(3, '}');
  EXPECT_EQ(std::get<std::string>(EvaluateSxcu(fine, {}, SxcuPlace::Request)), "WlVFOVBRPT0=");
}

TEST(SxcuEvaluation, FileNameIsEncodedWhereItGoesIntoTheRequestUrl) {
  SxcuContext context;
  context.fileName = "a b&c/ü.png";
  const auto inUrl = EvaluateSxcu("https://h/{filename}", context, SxcuPlace::RequestUrl);
  EXPECT_EQ(std::get<std::string>(inUrl), "https://h/a%20b%26c%2F%C3%BC.png");
  const auto inHeader = EvaluateSxcu("{filename}", context, SxcuPlace::Request);
  EXPECT_EQ(std::get<std::string>(inHeader), "a b&c/ü.png");
}

TEST(SxcuEvaluation, RandomChoosesOnlyAmongItsChoices) {
  SxcuContext context;
  for (std::size_t chosen = 0; chosen < 3; ++chosen) {
    context.pick = [chosen](std::size_t count) {
      EXPECT_EQ(count, 3u);
      return chosen;
    };
    EXPECT_EQ(std::get<std::string>(EvaluateSxcu("{random:x|y|z}", context)),
              std::string(1, static_cast<char>('x' + chosen)));
  }
  context.pick = {};
  const std::string real = std::get<std::string>(EvaluateSxcu("{random:x|y}", context));
  EXPECT_TRUE(real == "x" || real == "y");
}

// A search is bounded: a pattern that would backtrack for ever gives up
// with an error, and the text it runs over has a cap.
TEST(SxcuEvaluation, RegexSearchesEndOnAnyReply) {
  std::string reply(64 * 1024, 'a');
  SxcuContext context;
  context.response = reply;
  context.hasReply = true;
  const auto endless = EvaluateSxcu("{regex:^(a+)+b}", context);
  ASSERT_TRUE(std::holds_alternative<SxcuSyntaxError>(endless));
  EXPECT_NE(std::get<SxcuSyntaxError>(endless).why.find("gave up"), std::string::npos)
      << std::get<SxcuSyntaxError>(endless).why;
  EXPECT_EQ(std::get<std::string>(EvaluateSxcu("{regex:(a\\|b)*c}", context)), "");
  EXPECT_EQ(std::get<std::string>(EvaluateSxcu("{regex:(a)\\1(a)|2}", context)), "a");

  const std::string tooLong(kMaxRegexInputBytes + 1, 'a');
  context.response = tooLong;
  const auto value = EvaluateSxcu("{regex:a}", context);
  ASSERT_TRUE(std::holds_alternative<SxcuSyntaxError>(value));
  EXPECT_NE(std::get<SxcuSyntaxError>(value).why.find("longer than"), std::string::npos);
}

TEST(SxcuEvaluation, ValuesStopGrowingAtTheirBound) {
  const std::string reply(300 * 1024, 'r');
  SxcuContext context;
  context.response = reply;
  context.hasReply = true;
  EXPECT_TRUE(std::holds_alternative<SxcuSyntaxError>(
      EvaluateSxcu("{response}{response}{response}{response}", context)));
}

TEST(SxcuMigration, OldSyntaxBecomesTheNewOneOrIsRefused) {
  struct Old {
    const char* text;
    const char* migrated;  // null: refused
  };
  for (const Old& old :
       std::initializer_list<Old>{{"$json:data.url$", "{json:data.url}"},
                                  {"https://x/$response$", "https://x/{response}"},
                                  {"cost \\$5 $json:a$", "cost $5 {json:a}"},
                                  {"a{b}|c\\d $response$", "a\\{b\\}\\|c\\\\d {response}"},
                                  {"{json:url}", "{json:url}"},
                                  {"$regex:1|1$", nullptr},
                                  {"$Regex:2|name$", nullptr},
                                  {"$json:a", nullptr}}) {
    const auto result = MigrateOldSxcuSyntax(old.text);
    if (old.migrated == nullptr) {
      EXPECT_TRUE(std::holds_alternative<SxcuSyntaxError>(result)) << old.text;
    } else {
      ASSERT_TRUE(std::holds_alternative<std::string>(result)) << old.text;
      EXPECT_EQ(std::get<std::string>(result), old.migrated);
    }
  }
}

TEST(RetryAfter, SecondsAndTheThreeDateForms) {
  using std::chrono::seconds;
  using std::chrono::system_clock;
  // Sun, 06 Nov 1994 08:49:37 GMT
  const system_clock::time_point now{seconds(784111777)};
  EXPECT_EQ(RetryAfterDelay("120", now), seconds(120));
  EXPECT_EQ(RetryAfterDelay(" 0 ", now), seconds(0));
  EXPECT_EQ(RetryAfterDelay("Sun, 06 Nov 1994 08:50:07 GMT", now), seconds(30));
  EXPECT_EQ(RetryAfterDelay("Sunday, 06-Nov-94 08:49:47 GMT", now), seconds(10));
  EXPECT_EQ(RetryAfterDelay("Sun Nov  6 08:49:38 1994", now), seconds(1));
  EXPECT_EQ(RetryAfterDelay("Sat, 05 Nov 1994 08:49:37 GMT", now), seconds(0));
  EXPECT_GT(RetryAfterDelay("99999999999999999999999", now).value(), seconds(1000000));
  EXPECT_FALSE(RetryAfterDelay("", now));
  EXPECT_FALSE(RetryAfterDelay("-5", now));
  EXPECT_FALSE(RetryAfterDelay("soon", now));
  EXPECT_FALSE(RetryAfterDelay("Sun, 32 Nov 1994 08:49:37 GMT", now));
}

}  // namespace
}  // namespace velmora
