#include "text/extract.h"

#include <gtest/gtest.h>

#include "code_page_scope.h"

namespace velmora::testing {
namespace {

struct BetweenCase {
  const char* source;
  const char* start;
  const char* end;
  TextIndex startPosition;
  bool caseSensitive;
  const char* expected;
};

TEST(TextBetween, Table) {
  const BetweenCase cases[] = {
      {"k=[ab] [cd]", "[", "]", 0, false, "ab"},
      {"ab[]c", "[", "]", 0, false, ""},
      {"abc[", "[", "]", 0, false, ""},            // start marker ends the text
      {"a]b[c", "[", "]", 0, false, ""},           // end marker only before the start
      {"abc]", "[", "]", 0, false, ""},            // no start marker
      {"a[b [c]", "[", "]", 0, false, "b [c"},     // the first start marker decides
      {"a[b c[d]", "[", "]", 0, false, "b c[d"},
      {"Set-Cookie: sid=1; path=/", "set-cookie:", ";", 0, false, " sid=1"},
      {"Set-Cookie: sid=1; path=/", "set-cookie:", ";", 0, true, ""},
      {"x[a] y[b]", "[", "]", 4, false, "b"},
      {"x[a] y", "[", "]", 3, false, ""},          // start position past the only marker
      {"x[a]", "[", "]", -5, false, "a"},
      {"x[a]", "[", "]", 0, false, "a"},
      {"[a]", "[", "", 0, false, ""},              // empty marker is never found
      {"{\"id\":\"abc.png\",\"size\":1}", ":\"", "\"", 0, false, "abc.png"},
      {"{\"id\":\"\"}", ":\"", "\"", 0, false, ""},
      {"{\"id\":\"abc", ":\"", "\"", 0, false, ""},
  };
  for (const BetweenCase& c : cases) {
    EXPECT_EQ(TextBetween(c.source, c.start, c.end, c.startPosition, c.caseSensitive),
              Text(c.expected))
        << c.source << " | " << c.start << " | " << c.end;
  }
}

TEST(TextBetween, QuotePlaceholderStandsForADoubleQuoteInBothCodePages) {
  for (CodePage page : {CodePage::Gbk, CodePage::Utf8}) {
    CodePageScope scope(page);
    const Text q = QuotePlaceholder();
    EXPECT_EQ(TextBetween("say \"word\" now", q, q), "word");
    // The source is never rewritten: the placeholder itself in the source
    // is not a quote.
    EXPECT_EQ(TextBetween(q + "x" + q, "\"", "\""), "");
  }
  {
    CodePageScope gbk(CodePage::Gbk);
    EXPECT_EQ(QuotePlaceholder(), Text("\x23\xD2\xFD\xBA\xC5"));
  }
  {
    CodePageScope utf8(CodePage::Utf8);
    EXPECT_EQ(QuotePlaceholder(), Text("#引号"));
  }
}

TEST(TextBetween, MarkersAreNeverFoundAtTheSecondByteOfACharacter) {
  {
    CodePageScope gbk(CodePage::Gbk);
    // 0xD5 0x5B is one character whose second byte is "[".
    EXPECT_EQ(TextBetween("\xD5[x]y[z]", "[", "]"), "z");
  }
  {
    CodePageScope utf8(CodePage::Utf8);
    // A broken two-byte lead followed by "[" does not hide the bracket.
    EXPECT_EQ(TextBetween("\xC3[x]", "[", "]"), "x");
    EXPECT_EQ(TextBetween("中[x]", "[", "]"), "x");
  }
}

TEST(HeaderValue, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {"Name:  a: b ", "a: b"}, {"Name:", ""}, {"no colon", ""},
      {"Name:\tv", "\tv"},      {"Location: /x", "/x"},
  };
  for (const auto& [line, value] : cases) EXPECT_EQ(HeaderValue(line), Text(value)) << line;
}

TEST(CookieName, Table) {
  const std::pair<const char*, const char*> cases[] = {
      {" sid =abc", "sid"}, {"flag", "flag"}, {"=abc", ""}, {"a=b=c", "a"}, {" flag ", "flag"},
  };
  for (const auto& [entry, name] : cases) EXPECT_EQ(CookieName(entry), Text(name)) << entry;
}

}  // namespace
}  // namespace velmora::testing
