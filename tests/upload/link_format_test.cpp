#include "upload/link_format.h"

#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

namespace velmora::testing {
namespace {

constexpr const char* kLink = "https://p.example/large/abc123";

struct FormatCase {
  const char* name;
  LinkFormat format;
  std::string link;
  std::string fileName;
  std::string expected;
};

void PrintTo(const FormatCase& c, std::ostream* out) { *out << c.name; }

class FormatLinkTable : public ::testing::TestWithParam<FormatCase> {};

TEST_P(FormatLinkTable, GivesTheMarkupWithNothingLeakingOut) {
  const FormatCase& c = GetParam();
  EXPECT_EQ(FormatLink(c.format, Text(c.link), Text(c.fileName)).str(), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Plain, FormatLinkTable,
    ::testing::Values(
        FormatCase{"Url", LinkFormat::Url, kLink, "/home/u/cat.png", kLink},
        FormatCase{"Markdown", LinkFormat::Markdown, kLink, "/home/u/cat.png",
                   "![cat.png](https://p.example/large/abc123)"},
        FormatCase{"Html", LinkFormat::Html, kLink, "/home/u/cat.png",
                   "<img src=\"https://p.example/large/abc123\" alt=\"cat.png\">"},
        FormatCase{"BbCode", LinkFormat::BbCode, kLink, "/home/u/cat.png",
                   "[img]https://p.example/large/abc123[/img]"},
        FormatCase{"BareName", LinkFormat::Markdown, kLink, "cat.png",
                   "![cat.png](https://p.example/large/abc123)"},
        FormatCase{"EmptyName", LinkFormat::Html, kLink, "",
                   "<img src=\"https://p.example/large/abc123\" alt=\"\">"},
        FormatCase{"NonUtf8NamePassesThrough", LinkFormat::Markdown, kLink,
                   "/home/u/\xCD\xBC\xC6\xAC.png",
                   "![\xCD\xBC\xC6\xAC.png](https://p.example/large/abc123)"},
        FormatCase{"Ipv6HostKeepsItsBrackets", LinkFormat::BbCode, "https://[::1]:8766/large/a",
                   "a.png", "[img]https://[::1]:8766/large/a[/img]"},
        FormatCase{"QueryAndPercentKept", LinkFormat::Markdown, "https://p/large/a%20b?x=1&y=2",
                   "a.png", "![a.png](https://p/large/a%20b?x=1&y=2)"},
        FormatCase{"HtmlAmpersandInLink", LinkFormat::Html, "https://p/large/a?x=1&y=2", "a.png",
                   "<img src=\"https://p/large/a?x=1&amp;y=2\" alt=\"a.png\">"}),
    [](const auto& info) { return std::string(info.param.name); });

INSTANTIATE_TEST_SUITE_P(
    Hostile, FormatLinkTable,
    ::testing::Values(
        FormatCase{"MarkdownNameClosesTheBracket", LinkFormat::Markdown, kLink,
                   "/tmp/a](javascript:alert(1))![x.png",
                   "![a\\](javascript:alert(1))!\\[x.png](https://p.example/large/abc123)"},
        FormatCase{"MarkdownNameEndsInBackslash", LinkFormat::Markdown, kLink, "/tmp/a\\",
                   "![a\\\\](https://p.example/large/abc123)"},
        FormatCase{"MarkdownNameOpensCodeSpanOrTag", LinkFormat::Markdown, kLink, "/tmp/x`<b>",
                   "![x\\`\\<b\\>](https://p.example/large/abc123)"},
        FormatCase{"MarkdownNameBreaksTheParagraph", LinkFormat::Markdown, kLink,
                   "/tmp/a\r\n\n# owned.png", "![a   # owned.png](https://p.example/large/abc123)"},
        FormatCase{"MarkdownNameSteersTheTerminal", LinkFormat::Markdown, kLink,
                   "/tmp/\x1b[31m\t\x07\x7f.png",
                   "![\\\\x1b\\[31m\\\\t\\\\x07\\\\x7f.png](https://p.example/large/abc123)"},
        FormatCase{"HtmlNameBreaksTheLine", LinkFormat::Html, kLink, "/tmp/a\r\nb\x1b[2J.png",
                   "<img src=\"https://p.example/large/abc123\" alt=\"a  b\\x1b[2J.png\">"},
        FormatCase{"MarkdownLinkWithSpaceAndParens", LinkFormat::Markdown,
                   "https://p/large/a (1).png", "a.png",
                   "![a.png](https://p/large/a%20%281%29.png)"},
        FormatCase{"MarkdownLinkWithControlAndNonAscii", LinkFormat::Markdown,
                   "https://p/large/\x01\xD6\xD0\x7F", "a.png",
                   "![a.png](https://p/large/%01%D6%D0%7F)"},
        FormatCase{"HtmlNameWithTagAndQuotes", LinkFormat::Html, kLink,
                   "/tmp/\"><img src=x onerror=alert('x')>&.png",
                   "<img src=\"https://p.example/large/abc123\" "
                   "alt=\"&quot;&gt;&lt;img src=x onerror=alert(&#39;x&#39;)&gt;&amp;.png\">"},
        FormatCase{"HtmlLinkWithQuotes", LinkFormat::Html, "https://p/large/a\"onerror='x'",
                   "a.png", "<img src=\"https://p/large/a%22onerror=%27x%27\" alt=\"a.png\">"},
        FormatCase{"HtmlLinkWithAngles", LinkFormat::Html, "https://p/large/a><b", "a.png",
                   "<img src=\"https://p/large/a%3E%3Cb\" alt=\"a.png\">"},
        FormatCase{"BbCodeLinkClosesTheTag", LinkFormat::BbCode,
                   "https://p/large/a[/img][url=http://evil]", "a.png",
                   "[img]https://p/large/a%5B/img%5D%5Burl=http://evil%5D[/img]"},
        FormatCase{"BbCodeTagWhereTheHostGoes", LinkFormat::BbCode, "https://[url=http://evil]x/y",
                   "a.png", "[img]https://%5Burl=http://evil%5Dx/y[/img]"},
        FormatCase{"BbCodeLettersAsAnIpv6Host", LinkFormat::BbCode, "https://[b]x/y", "a.png",
                   "[img]https://%5Bb%5Dx/y[/img]"},
        FormatCase{"BbCodeLinkWithoutScheme", LinkFormat::BbCode, "a[/img]b", "a.png",
                   "[img]a%5B/img%5Db[/img]"},
        FormatCase{"UrlIsLeftAsTheHostGaveIt", LinkFormat::Url, "https://p/large/a (1)[x]", "a.png",
                   "https://p/large/a (1)[x]"}),
    [](const auto& info) { return std::string(info.param.name); });

struct WordCase {
  const char* name;
  std::string word;
  std::optional<LinkFormat> format;
};

void PrintTo(const WordCase& c, std::ostream* out) { *out << c.name; }

class ParseLinkFormatTable : public ::testing::TestWithParam<WordCase> {};

TEST_P(ParseLinkFormatTable, KnowsExactlyTheFourWords) {
  EXPECT_EQ(ParseLinkFormat(GetParam().word), GetParam().format);
}

INSTANTIATE_TEST_SUITE_P(Cases, ParseLinkFormatTable,
                         ::testing::Values(WordCase{"Url", "url", LinkFormat::Url},
                                           WordCase{"Markdown", "markdown", LinkFormat::Markdown},
                                           WordCase{"Html", "html", LinkFormat::Html},
                                           WordCase{"BbCode", "bbcode", LinkFormat::BbCode},
                                           WordCase{"UpperCase", "HTML", LinkFormat::Html},
                                           WordCase{"MixedCase", "BBCode", LinkFormat::BbCode},
                                           WordCase{"Empty", "", std::nullopt},
                                           WordCase{"Abbreviation", "md", std::nullopt},
                                           WordCase{"Prefix", "mark", std::nullopt},
                                           WordCase{"TrailingSpace", "url ", std::nullopt},
                                           WordCase{"Alternatives", "url|html", std::nullopt},
                                           WordCase{"NonAsciiLookalike", "\xEF\xBD\x95rl",
                                                    std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LinkFormatWord, RoundTripsAndIsListedInTheChoices) {
  for (const LinkFormat format :
       {LinkFormat::Url, LinkFormat::Markdown, LinkFormat::Html, LinkFormat::BbCode}) {
    const std::string_view word = LinkFormatWord(format);
    EXPECT_EQ(ParseLinkFormat(word), format) << word;
    EXPECT_NE(kLinkFormatWords.find(word), std::string_view::npos) << word;
  }
}

}  // namespace
}  // namespace velmora::testing
