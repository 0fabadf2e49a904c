// Loads pages from the server in headless Chromium and checks what it rendered.

#include <unistd.h>

#include <string>

#include "tests/server/support/headless_chromium.h"
#include "tests/server/support/served_site.h"

namespace {

// Serves a small site through ServedSite and reads back the DOM as the headless browser built it,
// so the checks see decoded text rather than bytes on the wire.
class BrowserTest : public ServedSite {
  protected:
    void SetUp() override {
        // Checked before the server starts, so a missing browser binary fails each test at once
        // with the install hint.
        ASSERT_EQ(access(kChromium, X_OK), 0)
            << "Chromium is missing: run scripts/install-deps.sh test";
        ServedSite::SetUp();
        site_.Write(
            "index.html",
            "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Hello 你好</title>"
            "</head><body><p id=\"greeting\">Served by the launcher 网站</p></body></html>");
        // An unknown path should render this page, as RendersTheFoldersNotFoundPage checks.
        site_.Write("404.html",
                    "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>Missing</title>"
                    "</head><body><p>Nothing here</p></body></html>");
    }

    std::string Url(const std::string& path) const {
        // The server is reached on loopback at the port ServedSite holds in port_.
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
};

TEST_F(BrowserTest, RendersTheIndexPage) {
    const auto dom = DumpDom(Url("/"));
    ASSERT_TRUE(dom) << "Chromium failed or timed out";
    EXPECT_NE(dom->find("<title>Hello 你好</title>"), std::string::npos) << *dom;
    EXPECT_NE(dom->find("Served by the launcher 网站"), std::string::npos) << *dom;
}

TEST_F(BrowserTest, RendersTheFoldersNotFoundPage) {
    const auto dom = DumpDom(Url("/no/such/page.html"));
    ASSERT_TRUE(dom) << "Chromium failed or timed out";
    EXPECT_NE(dom->find("<title>Missing</title>"), std::string::npos) << *dom;
    EXPECT_NE(dom->find("Nothing here"), std::string::npos) << *dom;
}

// A GBK page, as old Chinese sites and Notepad's "ANSI" files are, with a script and a stylesheet
// that take its encoding: all three must read as the text they hold.
TEST_F(BrowserTest, RendersAGbkPageWithItsScriptAndStylesheet) {
    const std::string zhong_wen = "\xD6\xD0\xCE\xC4";  // 中文 in GBK
    const std::string ni_hao = "\xC4\xE3\xBA\xC3";     // 你好
    const std::string shi_jie = "\xCA\xC0\xBD\xE7";    // 世界
    // Only the page declares gbk. The script and stylesheet declare nothing, so each reads
    // correctly only if the browser decodes it with the page's encoding.
    site_.Write("gbk.html",
                "<html><head><meta charset=\"gbk\"><link rel=\"stylesheet\" href=\"gbk.css\">"
                "<script src=\"gbk.js\"></script></head><body><p id=\"text\">" +
                    zhong_wen + "</p></body></html>");
    site_.Write("gbk.css", "#text::after { content: '" + shi_jie + "' }");
    site_.Write("gbk.js",
                "addEventListener('load', () => {\n"
                "  const text = document.getElementById('text');\n"
                "  text.dataset.script = '" +
                    ni_hao +
                    "';\n"
                    "  text.dataset.style = getComputedStyle(text, '::after').content;\n"
                    "});\n");
    // The virtual time budget gives the load handler time to write its data attributes before the
    // DOM is dumped.
    const auto dom = DumpDom(Url("/gbk.html"), {"--virtual-time-budget=5000"});
    ASSERT_TRUE(dom) << "Chromium failed or timed out";
    EXPECT_NE(dom->find(">中文</p>"), std::string::npos) << *dom;
    EXPECT_NE(dom->find("data-script=\"你好\""), std::string::npos) << *dom;
    // Only the text is sought: the computed content value is a quoted CSS string, and its quotes
    // come out escaped in the data-style attribute.
    EXPECT_NE(dom->find("世界"), std::string::npos) << *dom;
}

}  // namespace
