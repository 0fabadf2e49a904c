/*
 * Checks when TextContentType keeps the charset=utf-8 of a text type and when it returns the type
 * bare. Each CharsetCase gives the configured type, the bytes to judge, whether those bytes are
 * the whole file or only its start, and the type expected back. The cases expect the charset kept
 * exactly where the judged bytes read as UTF-8 and no usable declaration inside the file names an
 * encoding other than UTF-8; a UTF-16 label is read as UTF-8. Pages declare in a meta tag and
 * stylesheets in an @charset rule. A second suite calls DeclaredHtmlCharset alone and compares the
 * label it finds, or its absence, with the expected one.
 */
#include "server/answers/text_charset.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Its bytes are not valid UTF-8, so cases that place them inside the judged bytes expect the
// charset dropped. GbkBeyondTheWindow puts them past the window and expects the charset kept.
constexpr const char* kGbk = "\xD6\xD0\xCE\xC4";  // 中文 in GBK

// name becomes the generated test's name; type is the configured Content-Type, and sent is the one
// TextContentType should return for it.
struct CharsetCase {
    std::string name;
    std::string type;
    std::string start;
    std::string sent;
    // Defaults to the whole file. Only FirstBytesEndingInALeadByte passes kFirstBytes, and beside
    // WholeFileEndingInALeadByte it shows that a trailing lead byte is forgiven only when more of
    // the file may follow.
    TextStart judged = TextStart::kWholeFile;
};

class TextContentTypeTest : public testing::TestWithParam<CharsetCase> {};

TEST_P(TextContentTypeTest, NamesUtf8OnlyWhereTheBytesAgree) {
    EXPECT_EQ(TextContentType(GetParam().type, GetParam().start, GetParam().judged),
              GetParam().sent);
}

// Each case passes one of these in; expecting the same string back means the charset survives, and
// expecting the bare type means it was stripped.
const std::string kHtml = "text/html; charset=utf-8";
const std::string kCss = "text/css; charset=utf-8";
const std::string kJs = "text/javascript; charset=utf-8";

// The name generator returns each case's name, so names must stay unique and made only of letters,
// digits and underscores, as the test framework requires.
INSTANTIATE_TEST_SUITE_P(
    Files, TextContentTypeTest,
    testing::Values(
        CharsetCase{"Utf8Page", kHtml, "<title>中文</title>", kHtml},
        CharsetCase{"GbkPage", kHtml, std::string("<meta charset=gbk><p>") + kGbk, "text/html"},
        CharsetCase{"AsciiPageDeclaringGb2312", kHtml,
                    "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">",
                    "text/html"},
        CharsetCase{"DeclaringUtf8", kHtml, "<META CHARSET=' UTF8 '><p>中文", kHtml},
        // A declaration inside the file cannot mean UTF-16; browsers read UTF-8 then.
        CharsetCase{"DeclaringUtf16", kHtml, "<meta charset=utf-16><p>中文", kHtml},
        CharsetCase{"DeclaringUtf8ButGbk", kHtml, std::string("<meta charset=utf-8>") + kGbk,
                    "text/html"},
        // Browsers stop looking for a declaration after 1024 bytes.
        CharsetCase{"DeclarationTooLate", kHtml,
                    "<!--" + std::string(1024, '-') + "--><meta charset=gbk>", kHtml},
        CharsetCase{"Utf16Bom", "text/plain; charset=utf-8", std::string("\xFF\xFEh\0i\0", 6),
                    "text/plain"},
        CharsetCase{"GbkText", "text/plain; charset=utf-8", kGbk, "text/plain"},
        CharsetCase{"EmptyText", "text/plain; charset=utf-8", "", "text/plain; charset=utf-8"},
        CharsetCase{"CssDeclaringGbk", kCss, "@charset \"GBK\";\nbody{}", "text/css"},
        CharsetCase{"CssDeclaringUtf8", kCss, "@charset \"utf-8\";\nb::after{content:'中'}", kCss},
        CharsetCase{"CssNotQuiteARule", kCss, "@charset 'gbk';\nbody{}", kCss},
        // Only pages declare in <meta>; only stylesheets in @charset.
        CharsetCase{"CssWithMeta", kCss, "/* <meta charset=gbk> */", kCss},
        CharsetCase{"PageWithCharsetRule", kHtml, "@charset \"gbk\";", kHtml},
        CharsetCase{"GbkScript", kJs, std::string("var s='") + kGbk + "';", "text/javascript"},
        // Only the window is judged; a sequence it cuts off is no fault.
        CharsetCase{"WindowEndsInsideASequence", kJs,
                    std::string(kCharsetWindowBytes - 1, 'a') + "中", kJs},
        CharsetCase{"GbkBeyondTheWindow", kJs, std::string(kCharsetWindowBytes, 'a') + kGbk, kJs},
        // A whole file cannot go on beyond its end: a last byte that starts a sequence is no
        // UTF-8 (Notepad's "ANSI" café), though the first bytes of a longer file may end so.
        CharsetCase{"WholeFileEndingInALeadByte", "text/plain; charset=utf-8", "caf\xE9",
                    "text/plain"},
        CharsetCase{"FirstBytesEndingInALeadByte", "text/plain; charset=utf-8", "caf\xE9",
                    "text/plain; charset=utf-8", TextStart::kFirstBytes},
        // A label that names no encoding declares nothing (browsers read on); a later one does.
        CharsetCase{"UnknownLabelUtf8Page", kHtml,
                    "<meta charset=\"text/html; charset=utf-8\"><p>中文", kHtml},
        CharsetCase{"UnknownLabelThenGbk", kHtml,
                    std::string("<meta charset=utf8mb4><meta charset=gbk><p>") + kGbk, "text/html"},
        CharsetCase{"CssUnknownLabel", kCss, "@charset \"utf8mb4\";\nb::after{content:'中'}",
                    kCss}),
    [](const auto& info) { return info.param.name; });

// label is what DeclaredHtmlCharset should find in page, or nullopt where the page has no
// declaration it can use.
struct DeclarationCase {
    std::string name;
    std::string page;
    std::optional<std::string> label;
};

class DeclaredHtmlCharsetTest : public testing::TestWithParam<DeclarationCase> {};

TEST_P(DeclaredHtmlCharsetTest, FindsWhatTheBrowsersPrescanFinds) {
    const auto label = DeclaredHtmlCharset(GetParam().page);
    // The result is rebuilt as optional<string> before comparing, so this works for any return
    // type that tests as true when a label is found and dereferences to something a string can be
    // made from.
    EXPECT_EQ(label ? std::optional<std::string>(*label) : std::nullopt, GetParam().label);
}

// Cases cover quoting and attribute order, and the content form, which counts only beside
// http-equiv=content-type. They also check that the first usable label wins over empty or unknown
// ones, that a charset attribute beats content in the same tag, and that text which only looks
// like a meta tag does not count: inside a comment, inside an attribute value or as a longer tag
// name.
INSTANTIATE_TEST_SUITE_P(
    Pages, DeclaredHtmlCharsetTest,
    testing::Values(
        DeclarationCase{"Charset", "<!DOCTYPE html><html><head><meta charset=\"big5\">", "big5"},
        DeclarationCase{"Unquoted", "<meta charset=shift_jis>", "shift_jis"},
        DeclarationCase{"SelfClosing", "<meta/charset='gbk'/>", "gbk"},
        DeclarationCase{"ContentFirst",
                        "<meta content='text/html;charset=\"gb2312\"' http-equiv=content-type>",
                        "gb2312"},
        DeclarationCase{"ContentWithoutHttpEquiv", "<meta content=\"text/html; charset=gbk\">",
                        std::nullopt},
        DeclarationCase{"OtherHttpEquiv",
                        "<meta http-equiv=refresh content=\"0; charset=gbk\"><meta charset=big5>",
                        "big5"},
        DeclarationCase{"FirstCharsetWins", "<meta charset=gbk charset=utf-8>", "gbk"},
        DeclarationCase{"EmptyCharsetIsSkipped", "<meta charset=\"\"><meta charset=gbk>", "gbk"},
        DeclarationCase{"UnknownCharsetIsSkipped", "<meta charset=utf8mb4><meta charset=gbk>",
                        "gbk"},
        DeclarationCase{"CharsetAttributeBeatsContent",
                        "<meta content='text/html; charset=gbk' http-equiv=content-type "
                        "charset=big5>",
                        "big5"},
        DeclarationCase{"InComment", "<!-- <meta charset=gbk> --><p>", std::nullopt},
        DeclarationCase{"InAttribute", "<p title=\"<meta charset=gbk>\">", std::nullopt},
        DeclarationCase{"NotMeta", "<metadata charset=gbk>", std::nullopt},
        DeclarationCase{"None", "<!DOCTYPE html><title>x</title>", std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
