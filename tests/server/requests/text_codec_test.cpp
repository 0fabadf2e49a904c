/*
 * Checks the text helpers used when requests are parsed and pages are built: UTF-8 validation of
 * whole texts and of texts that may be cut off at their end, percent decoding and encoding, lookup
 * of one query parameter, HTML escaping, ASCII case-insensitive comparison and trimming.
 * Round-trip tests tie the encoder to the decoder, so a name encoded for a link decodes back to
 * the same bytes.
 */
#include "server/requests/text_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

namespace {

struct Utf8Case {
    std::string text;
    bool valid;
};

class Utf8Test : public testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8Test, AcceptsOnlyWellFormedText) {
    EXPECT_EQ(IsValidUtf8(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Texts, Utf8Test,
                         testing::Values(Utf8Case{"plain ascii", true}, Utf8Case{"中文 名字", true},
                                         Utf8Case{"\xF0\x9F\x98\x80", true},   // U+1F600
                                         Utf8Case{"\xF4\x8F\xBF\xBF", true},   // U+10FFFF
                                         Utf8Case{"\xC0\xAF", false},          // overlong '/'
                                         Utf8Case{"\xC1\x9C", false},          // overlong '\'
                                         Utf8Case{"\xE0\x80\xAF", false},      // overlong, 3 bytes
                                         Utf8Case{"\xF0\x80\x80\xAF", false},  // overlong, 4 bytes
                                         Utf8Case{"\xED\xA0\x80", false},      // surrogate
                                         Utf8Case{"\xF4\x90\x80\x80", false},  // above U+10FFFF
                                         Utf8Case{"\xE4\xB8", false},          // cut short
                                         Utf8Case{"\x80", false},              // lone continuation
                                         Utf8Case{"\xE4\x41\xAD", false},  // broken continuation
                                         Utf8Case{"\xFF", false}));

// The first bytes of a longer text: only a sequence running into the end may stop short, and what
// is there of it must still be right.
class Utf8StartTest : public testing::TestWithParam<Utf8Case> {};

// A cut-off final sequence passes only when the bytes present could still begin a valid one, so an
// overlong, surrogate or too-high lead pair fails before its last byte arrives; a short sequence
// followed by more text fails.
TEST_P(Utf8StartTest, AcceptsACutOffEndOnly) {
    EXPECT_EQ(IsValidUtf8Start(GetParam().text), GetParam().valid);
}

INSTANTIATE_TEST_SUITE_P(Starts, Utf8StartTest,
                         testing::Values(Utf8Case{"", true}, Utf8Case{"中文 名字", true},
                                         Utf8Case{"ab\xE4\xB8", true},      // 3 bytes, cut after 2
                                         Utf8Case{"ab\xF0\x9F\x98", true},  // 4 bytes, cut after 3
                                         Utf8Case{"ab\xF0", true},          // only the lead
                                         Utf8Case{"\xE4\xB8"
                                                  "ab",
                                                  false},                     // cut short inside
                                         Utf8Case{"\xE0\x80", false},         // overlong, cut
                                         Utf8Case{"\xF0\x8F", false},         // overlong, cut
                                         Utf8Case{"\xED\xA0", false},         // surrogate, cut
                                         Utf8Case{"\xF4\x90", false},         // above U+10FFFF, cut
                                         Utf8Case{"\xF0\x9F\x41", false},     // broken, cut
                                         Utf8Case{"\xC0", false},             // never a lead
                                         Utf8Case{"\xC4\xE3\xBA\xC3", false}  // GBK 你好
                                         ));

// Hex digits are accepted in either case, and "%00" decodes to a NUL byte instead of failing,
// leaving its refusal to ParseRequestTarget. A '%' without two hex digits after it fails the whole
// decode, as "%%41" shows: the first '%' is followed by "%4".
TEST(PercentDecodeTest, DecodesEscapesAndRefusesBrokenOnes) {
    EXPECT_EQ(PercentDecode("a%20b%2F%e4%B8%ad"), "a b/\xE4\xB8\xAD");
    EXPECT_EQ(PercentDecode("100%25"), "100%");
    EXPECT_EQ(PercentDecode("%00"), std::string(1, '\0'));
    for (const char* broken : {"%", "%4", "%zz", "a%g1", "%%41"}) {
        EXPECT_FALSE(PercentDecode(broken)) << broken;
    }
}

// The name must match a whole key, so "idx" and "xid" don't match "id". The first matching pair
// wins and its value is percent-decoded; a key without '=' gives nothing, and so does a value that
// fails to decode.
TEST(QueryValueTest, FindsTheFirstPairOfTheNameDecoded) {
    struct Case {
        std::string query;
        std::optional<std::string> value;
    };
    const std::vector<Case> cases = {
        {"id=1", "1"},
        {"a=x&id=2%2D3&id=4", "2-3"},
        {"id=", ""},
        {"", std::nullopt},
        {"id", std::nullopt},
        {"idx=1&xid=2", std::nullopt},
        {"id=%zz", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(QueryValue(c.query, "id"), c.value) << c.query;
}

// Every byte other than letters, digits and "-._~" is escaped in upper-case hex, so '/' and '?'
// can't split or end a path and ':' can't turn a name into a scheme.
TEST(PercentEncodeSegmentTest, KeepsOnlyUnreservedCharacters) {
    EXPECT_EQ(PercentEncodeSegment("A-z_0.9~"), "A-z_0.9~");
    EXPECT_EQ(PercentEncodeSegment("a b/c?d#e%f"), "a%20b%2Fc%3Fd%23e%25f");
    EXPECT_EQ(PercentEncodeSegment("中"), "%E4%B8%AD");
    EXPECT_EQ(PercentEncodeSegment("javascript:x"), "javascript%3Ax");
}

TEST(PercentEncodeSegmentTest, DecodesBackToTheSameName) {
    const std::string name = "报告 <2024> & \"final\" #1?.txt";
    EXPECT_EQ(PercentDecode(PercentEncodeSegment(name)), name);
}

// Non-ASCII text passes through unchanged; only the five markup characters are replaced.
TEST(EscapeHtmlTest, EscapesMarkupCharacters) {
    EXPECT_EQ(EscapeHtml("<a href=\"x\">'&'</a>"),
              "&lt;a href=&quot;x&quot;&gt;&#39;&amp;&#39;&lt;/a&gt;");
    EXPECT_EQ(EscapeHtml("中文"), "中文");
}

// Folding touches only ASCII letters: '[' and '{' differ by the same bit as 'A' and 'a' yet must
// stay unequal. Trimming strips spaces and tabs from both ends and keeps the inner space.
TEST(TextHelpersTest, CaseFoldingTouchesOnlyLetters) {
    EXPECT_TRUE(EqualsIgnoringCase("LocalHost", "localhost"));
    EXPECT_FALSE(EqualsIgnoringCase("[", "{"));
    EXPECT_FALSE(EqualsIgnoringCase("ab", "abc"));
    EXPECT_EQ(TrimSpaces(" \t x y \t"), "x y");
}

}  // namespace
