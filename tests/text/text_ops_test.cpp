#include "text/text_ops.h"

#include <gtest/gtest.h>

#include "code_page_scope.h"

namespace velmora::testing {
namespace {

// GBK bytes: 0x81 0x5C is a Chinese character whose second byte is a
// backslash; 0xA1 0xA1 is the full-width space; 0xA3 0xB8 the full-width 8.
constexpr const char* kGbkPathWith5C = "C:\\\x81\x5C\\a.png";
// UTF-8 counterparts: U+3000 and U+FF18.
constexpr const char* kUtf8FullWidthSpace = "\xE3\x80\x80";

TEST(TextValue, BuildingFromBytesStopsAtTheFirstZeroByte) {
  EXPECT_EQ(Text(std::string_view("ab\0cd", 5)), Text("ab"));
  EXPECT_EQ(Text(std::string("\0x", 2)), Text());
  EXPECT_TRUE(Text(nullptr).empty());
}

TEST(TextOps, CountsAndPieces) {
  const Text t = "hello";
  EXPECT_EQ(Length(t), 5);
  EXPECT_EQ(Length(Text()), 0);
  EXPECT_EQ(Left(t, 2), "he");
  EXPECT_EQ(Left(t, 0), "");
  EXPECT_EQ(Left(t, -3), "");
  EXPECT_EQ(Left(t, 99), "hello");
  EXPECT_EQ(Right(t, 3), "llo");
  EXPECT_EQ(Right(t, -1), "");
  EXPECT_EQ(Right(t, 99), "hello");
  EXPECT_EQ(Middle(t, 2, 3), "ell");
  EXPECT_EQ(Middle(t, 4, 99), "lo");
  EXPECT_EQ(Middle(t, 0, 2), "");
  EXPECT_EQ(Middle(t, 6, 1), "");
  EXPECT_EQ(Middle(t, 1, 0), "");
  EXPECT_EQ(CharacterFromCode('A'), "A");
  EXPECT_EQ(CharacterFromCode(0), "");
  EXPECT_EQ(BlankText(3), "   ");
  EXPECT_EQ(BlankText(-1), "");
  EXPECT_EQ(ZeroBytes(2), (ByteSet{0, 0}));
  EXPECT_TRUE(ZeroBytes(0).empty());
  EXPECT_EQ(BytesLeft(ByteSet{1, 2, 3}, 2), (ByteSet{1, 2}));
  EXPECT_EQ(BytesLeft(ByteSet{1, 2, 3}, 9), (ByteSet{1, 2, 3}));
  EXPECT_TRUE(BytesLeft(ByteSet{1}, -1).empty());
  EXPECT_EQ(ByteLength(ByteSet{}), 0);
  EXPECT_EQ(BitwiseOr({0x80000000, 0x10, 0x80000}), 0x80080010);
}

TEST(TextOps, ConversionsBetweenTextsAndByteSets) {
  EXPECT_EQ(ToText(ByteSet{'a', 'b', 0, 'c'}), "ab");
  EXPECT_EQ(ToText(ByteSet{}), "");
  EXPECT_EQ(ToBytes("ab"), (ByteSet{'a', 'b'}));
  EXPECT_TRUE(ToBytes("").empty());
}

struct FindCase {
  const char* text;
  const char* wanted;
  TextIndex start;
  bool ignoreCase;
  TextIndex expected;
};

TEST(TextOps, FindTable) {
  const FindCase cases[] = {
      {"abcabc", "bc", 0, false, 2},   {"abcabc", "bc", 3, false, 5},
      {"abcabc", "bc", -7, false, 2},  {"abcabc", "bc", 6, false, -1},
      {"abcabc", "bc", 7, false, -1},  {"abcabc", "BC", 0, false, -1},
      {"abcabc", "BC", 0, true, 2},    {"", "a", 0, false, -1},
      {"abc", "", 0, false, -1},       {"ab", "abc", 0, false, -1},
      {"Set-Cookie: a", "set-cookie:", 0, true, 1},
  };
  for (const FindCase& c : cases) {
    EXPECT_EQ(Find(c.text, c.wanted, c.start, c.ignoreCase), c.expected)
        << c.text << " / " << c.wanted << " from " << c.start;
  }
  EXPECT_EQ(FindLast("a/b/c", "/"), 4);
  EXPECT_EQ(FindLast("abc", "/"), -1);
}

TEST(TextOps, GbkScanNeverMatchesTheSecondByteOfACharacter) {
  CodePageScope gbk(CodePage::Gbk);
  const Text path = kGbkPathWith5C;  // C : \ 815C \ a . p n g
  EXPECT_EQ(Find(path, "\\"), 3);
  EXPECT_EQ(Find(path, "\\", 4), 6);
  EXPECT_EQ(FindLast(path, "\\"), 6);
  EXPECT_EQ(Split(path, "\\"), (TextList{"C:", "\x81\x5C", "a.png"}));
  EXPECT_EQ(Replace(path, "\\", "/"), Text("C:/\x81\x5C/a.png"));
  // 0xB0 0x41 is one character; its "A" is neither lowered nor matched.
  EXPECT_EQ(LowerCase("X\xB0\x41Y"), Text("x\xB0\x41y"));
  EXPECT_EQ(Find("\xB0\x41", "a", 0, true), -1);
  EXPECT_EQ(Find("\xB0\x41", "A"), -1);
}

TEST(TextOps, Utf8ScanNeverMatchesInsideACharacter) {
  CodePageScope utf8(CodePage::Utf8);
  // U+5C5C is E5 B1 9C: none of its bytes is a backslash, but a broken
  // sequence must not swallow the bytes after it either.
  const Text path = "/home/\xE5\xB1\x9C/a.png";
  EXPECT_EQ(FindLast(path, "/"), 10);
  EXPECT_EQ(Find("\xE4\xBD", "\xBD"), -1);     // continuation inside a character
  EXPECT_EQ(Find("\xE4" "a", "a"), 2);         // a lead byte without its continuation
  EXPECT_EQ(LowerCase("Ä"), "Ä");
  EXPECT_EQ(LowerCase("AbC"), "abc");
}

TEST(TextOps, ToIntegerTable) {
  const std::pair<const char*, std::int64_t> cases[] = {
      {"8080", 8080}, {" 12ab", 12}, {"", 0}, {"x1", 0}, {"\t\r\n\v\f-42", -42},
      {"+7", 7}, {"- 7", 0}, {"99999999999999999999", INT64_MAX},
      {"-99999999999999999999", INT64_MIN},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(ToInteger(text), expected) << text;
}

TEST(TextOps, ToIntegerReadsFullWidthFormsInBothCodePages) {
  {
    CodePageScope gbk(CodePage::Gbk);
    EXPECT_EQ(ToInteger("\xA3\xB8"), 8);
    EXPECT_EQ(ToInteger("\xA1\xA1\xA3\xAD\xA3\xB1\xA3\xB2"), -12);  // space, minus, 1, 2
  }
  {
    CodePageScope utf8(CodePage::Utf8);
    EXPECT_EQ(ToInteger("８"), 8);
    EXPECT_EQ(ToInteger("\xE3\x80\x80－１２"), -12);
  }
}

TEST(TextOps, SplitTable) {
  const std::pair<const char*, TextList> cases[] = {
      {"a;;b;", {"a", "", "b"}},
      {"", {}},
      {"abc", {"abc"}},
      {";a", {"", "a"}},
      {";", {""}},
      {"a\r\nb\r\n", {"a", "b"}},
  };
  for (const auto& [text, pieces] : cases) {
    const Text delimiter = Find(text, "\r\n") != -1 ? "\r\n" : ";";
    EXPECT_EQ(Split(text, delimiter), pieces) << text;
  }
}

TEST(TextOps, TrimAndRemoveSpacesKnowBothSpaceKinds) {
  EXPECT_EQ(TrimBothEnds("\tx "), "\tx");
  EXPECT_EQ(TrimBothEnds("  a b  "), "a b");
  EXPECT_EQ(TrimBothEnds("   "), "");
  EXPECT_EQ(RemoveAllSpaces(" a b\tc "), "ab\tc");
  {
    CodePageScope gbk(CodePage::Gbk);
    EXPECT_EQ(TrimBothEnds("\xA1\xA1x\xA1\xA1"), "x");
    EXPECT_EQ(RemoveAllSpaces("a\xA1\xA1" "b"), "ab");
    // A1 A1 preceded by a lead byte is not a space: B0 A1 | A1 41.
    EXPECT_EQ(RemoveAllSpaces("\xB0\xA1\xA1\x41"), Text("\xB0\xA1\xA1\x41"));
  }
  {
    CodePageScope utf8(CodePage::Utf8);
    EXPECT_EQ(TrimBothEnds(Text(kUtf8FullWidthSpace) + "x" + kUtf8FullWidthSpace), "x");
    EXPECT_EQ(RemoveAllSpaces("a　b"), "ab");
  }
}

TEST(TextOps, ReplaceIsLeftToRightWithoutOverlap) {
  EXPECT_EQ(Replace("aaa", "aa", "b"), "ba");
  EXPECT_EQ(Replace("abc", "", "x"), "abc");
  EXPECT_EQ(Replace("a-b-c", "-", ""), "abc");
  EXPECT_EQ(Replace("xAx", "a", "b"), "xAx");  // exact bytes
}

TEST(TextOps, EndsWithComparesExactBytes) {
  EXPECT_TRUE(EndsWith("a.png", ".png"));
  EXPECT_FALSE(EndsWith("a.PNG", ".png"));
  EXPECT_FALSE(EndsWith("png", ".png"));
}

}  // namespace
}  // namespace velmora::testing
