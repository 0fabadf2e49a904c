// The charset text answers name, over real HTTP: UTF-8 only where the file's bytes agree.

#include <unistd.h>

#include <string>
#include <utility>

#include "server/answers/text_charset.h"
#include "tests/server/support/http_client.h"
#include "tests/server/support/served_site.h"

namespace {

const std::string kGbk = "\xD6\xD0\xCE\xC4";  // 中文 in GBK
// Declares gbk in a meta tag and carries the non-UTF-8 bytes in title and body; the expected type
// has no charset.
const std::string kGbkPage = "<html><head><meta charset=\"gbk\"><title>" + kGbk +
                             "</title></head><body><p>" + kGbk + "</p></body></html>";
// Same text as valid UTF-8 with no declaration, which is expected to get charset=utf-8.
const std::string kUtf8Page = "<!DOCTYPE html><title>中文</title><p>你好</p>";
// A short text file of ASCII, the non-UTF-8 bytes and a CRLF, as a plain text editor would save
// it.
const std::string kGbkText = "ab" + kGbk + "\r\n";
// Over the size read whole, so judged by a window read of its own.
const std::string kLongUtf8 = std::string(kCharsetWindowBytes, 'a') + "中文\n";
// One byte short of kLongUtf8, so the window ends inside the first multibyte character; the
// expected utf-8 shows that a sequence cut by the window's end does not count against the file.
const std::string kWindowCutsChinese = std::string(kCharsetWindowBytes - 1, 'a') + "中文\n";

// Defaults give a plain request answered 200 with live reload off.
struct TypeCase {
    std::string name;
    std::string file;  // written under this name, asked for by it
    std::string content;
    std::string type;
    std::string extra_headers = "";
    int status = 200;
    bool live_reload = false;
};

class TextCharsetTest : public ServedSite, public testing::WithParamInterface<TypeCase> {};

TEST_P(TextCharsetTest, NamesUtf8OnlyWhereTheFileAgrees) {
    const TypeCase& c = GetParam();
    site_.Write(c.file, c.content);
    // Set per case before the request, since the same file must keep its charset verdict with live
    // reload on and off.
    server_.SetOption(ServeOption::kLiveReload, c.live_reload);
    // The 404.html cases ask for a missing page so that the site's own 404.html is what gets
    // served.
    const std::string target = c.file == "404.html" ? "/missing.html" : "/" + c.file;
    const HttpResponse response = Get(port_, target, c.extra_headers);
    EXPECT_EQ(response.status, c.status);
    EXPECT_TRUE(response.complete);
    // "(none)" turns a missing header into a plain mismatch instead of an access to an empty
    // optional.
    EXPECT_EQ(response.Header("Content-Type").value_or("(none)"), c.type);
}

// AsciiPageDeclaringGb2312 holds only ASCII bytes yet expects no charset, so a declared non-UTF-8
// charset keeps utf-8 off even when the bytes alone would allow it.
INSTANTIATE_TEST_SUITE_P(
    Files, TextCharsetTest,
    testing::Values(
        TypeCase{"GbkPage", "gbk.html", kGbkPage, "text/html"},
        TypeCase{"Utf8Page", "utf8.html", kUtf8Page, "text/html; charset=utf-8"},
        TypeCase{"Utf8PageDeclaringUtf8", "declared.htm",
                 "<meta charset=\"UTF-8\"><title>中文</title>", "text/html; charset=utf-8"},
        TypeCase{"AsciiPageDeclaringGb2312", "ascii.html",
                 "<meta http-equiv=\"Content-Type\" content=\"text/html; charset=gb2312\">"
                 "<p>plain</p>",
                 "text/html"},
        TypeCase{"GbkText", "notepad.txt", kGbkText, "text/plain"},
        TypeCase{"Utf8Text", "utf8.txt", "中文\n", "text/plain; charset=utf-8"},
        TypeCase{"GbkScript", "old.js", "var s = '" + kGbk + "';", "text/javascript"},
        TypeCase{"GbkStylesheet", "old.css", "p::after { content: '" + kGbk + "' }", "text/css"},
        TypeCase{"StylesheetDeclaringGbk", "rule.css", "@charset \"gbk\";\np { color: red }",
                 "text/css"},
        TypeCase{"LongUtf8Text", "long.txt", kLongUtf8, "text/plain; charset=utf-8"},
        TypeCase{"WindowEndsInsideASequence", "cut.txt", kWindowCutsChinese,
                 "text/plain; charset=utf-8"},
        // The file decides, not the range: these ranges alone are plain ASCII.
        TypeCase{"RangeOfGbkText", "range.txt", kGbkText, "text/plain", "Range: bytes=0-1\r\n",
                 206},
        TypeCase{"RangeOfLongGbkText", "long-gbk.txt",
                 kGbkText + std::string(kCharsetWindowBytes, 'a'), "text/plain",
                 "Range: bytes=-10\r\n", 206},
        TypeCase{"RangeOfUtf8Text", "range8.txt", "ab中文", "text/plain; charset=utf-8",
                 "Range: bytes=2-4\r\n", 206},
        TypeCase{"LiveReloadGbkPage", "live.html", kGbkPage, "text/html", "", 200, true},
        TypeCase{"LiveReloadUtf8Page", "live8.html", kUtf8Page, "text/html; charset=utf-8", "", 200,
                 true},
        TypeCase{"GbkNotFoundPage", "404.html", kGbkPage, "text/html", "", 404},
        TypeCase{"GbkNotFoundPageLiveReload", "404.html", kGbkPage, "text/html", "", 404, true},
        TypeCase{"Utf8NotFoundPage", "404.html", kUtf8Page, "text/html; charset=utf-8", "", 404}),
    [](const auto& info) { return info.param.name; });

// A compressed copy is judged by the plain file beside it, which holds the same text.
class TextCharsetSiteTest : public ServedSite {};

// The .gz copies hold placeholder bytes that are not text at all, so the charset can only come
// from the plain files beside them.
TEST_F(TextCharsetSiteTest, CompressedCopyIsJudgedByThePlainFile) {
    site_.Write("gbk.js", "var s = '" + kGbk + "';");
    site_.Write("gbk.js.gz", "GZIP-BYTES");
    site_.Write("utf8.js", "var s = '中文';");
    site_.Write("utf8.js.gz", "GZIP-BYTES");
    for (const auto& [target, type] : {std::pair{"/gbk.js", "text/javascript"},
                                       {"/utf8.js", "text/javascript; charset=utf-8"}}) {
        // Accepting gzip makes the server pick the compressed copy, which the next line confirms
        // before the type is checked.
        const HttpResponse response = Get(port_, target, "Accept-Encoding: gzip\r\n");
        EXPECT_EQ(response.Header("Content-Encoding").value_or("(none)"), "gzip") << target;
        EXPECT_EQ(response.Header("Content-Type").value_or("(none)"), type) << target;
    }
}

// Our own pages are UTF-8 and say so.
TEST_F(TextCharsetSiteTest, OwnPagesNameUtf8) {
    // A non-UTF-8 file inside the folder, so the listing of /docs/ names it while the listing page
    // itself is still expected as UTF-8.
    site_.Write("docs/gbk.txt", kGbkText);
    // Removing the site's 404.html makes /missing.html fall back to the server's own not-found
    // page.
    ASSERT_EQ(unlink(site_.PathOf("404.html").c_str()), 0);
    for (const char* target : {"/docs/", "/missing.html"}) {
        EXPECT_EQ(Get(port_, target).Header("Content-Type").value_or("(none)"),
                  "text/html; charset=utf-8")
            << target;
    }
}

}  // namespace
