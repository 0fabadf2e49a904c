// The serving options over real HTTP, each switched on and off on the running server.

#include <string>
#include <vector>

#include "tests/server/support/http_client.h"
#include "tests/server/support/served_site.h"

namespace {

// Stands in for an absent header. value_or(kNone) then makes absence a comparable value that shows
// up readably in failure messages.
const std::string kNone = "(none)";
// An Accept header as a browser sends it for a page navigation. The single-page fallback below
// depends on whether HTML is accepted.
const std::string kNavigation =
    "Accept: text/html,application/xhtml+xml,application/xml;q=0.9,image/avif,image/webp,"
    "*/*;q=0.8\r\n";

class ServeOptionsTest : public ServedSite {
  protected:
    // Adds a script, a 10-byte file for ranges and 304s, a folder for the listing and the
    // redirect, and a text file for HEAD. This runs after the base SetUp.
    void SetUp() override {
        ServedSite::SetUp();
        site_.Write("app.js", "console.log(1)");
        site_.Write("data.bin", "0123456789");
        site_.MakeFolder("assets");
        site_.Write("notes.txt", "notes");
    }
};

// Requests that between them reach every kind of answer.
struct AnyAnswer {
    std::string name;
    std::string request;
    int status;
    // Passed on to Exchange, so a HEAD answer is not read as if a body followed.
    bool head = false;
};

// Eleven requests covering full, partial and not-modified answers, a listing, a redirect, client
// errors, a wrong method and a foreign Host. The policy headers are checked on every one of them,
// error answers included.
std::vector<AnyAnswer> EveryKindOfAnswer() {
    return {
        {"File", MakeRequest("GET", "/app.js"), 200},
        {"Index", MakeRequest("GET", "/"), 200},
        {"Head", MakeRequest("HEAD", "/notes.txt"), 200, true},
        {"Range", MakeRequest("GET", "/data.bin", "Range: bytes=0-1\r\n"), 206},
        {"NotModified", MakeRequest("GET", "/data.bin", "If-None-Match: *\r\n"), 304},
        {"Listing", MakeRequest("GET", "/assets/"), 200},
        {"Redirect", MakeRequest("GET", "/assets"), 301},
        {"Missing", MakeRequest("GET", "/missing.js"), 404},
        {"BadTarget", MakeRequest("GET", "/%zz"), 400},
        {"OtherMethod", MakeRequest("POST", "/", "Content-Length: 0\r\n"), 405},
        {"ForeignHost", "GET / HTTP/1.1\r\nHost: evil.example\r\n\r\n", 403},
    };
}

struct HeaderSet {
    ServeOption option;
    std::vector<std::pair<std::string, std::string>> headers;
};

const HeaderSet kIsolation{ServeOption::kCrossOriginIsolation,
                           {{"Cross-Origin-Opener-Policy", "same-origin"},
                            {"Cross-Origin-Embedder-Policy", "require-corp"},
                            {"Cross-Origin-Resource-Policy", "same-origin"}}};
// The expose list names the response headers that a script from another origin may read.
const HeaderSet kCors{
    ServeOption::kCors,
    {{"Access-Control-Allow-Origin", "*"},
     {"Access-Control-Expose-Headers", "Accept-Ranges, Content-Encoding, Content-Range, ETag"}}};

class PolicyHeadersTest : public ServeOptionsTest, public testing::WithParamInterface<HeaderSet> {};

TEST_P(PolicyHeadersTest, EveryAnswerCarriesThemWhileTheOptionIsOn) {
    const HeaderSet& set = GetParam();
    // Off, then on, then off again: each switch must take effect on the running server, and
    // switching off must remove the headers once more.
    for (const bool on : {false, true, false}) {
        server_.SetOption(set.option, on);
        for (const AnyAnswer& answer : EveryKindOfAnswer()) {
            const HttpResponse response = Exchange(port_, answer.request, answer.head);
            EXPECT_EQ(response.status, answer.status) << answer.name;
            for (const auto& [name, value] : set.headers) {
                // With the option on each header must carry exactly its value; with it off the
                // header must be absent.
                EXPECT_EQ(response.Header(name).value_or(kNone), on ? value : kNone)
                    << answer.name << " " << name << (on ? " (on)" : " (off)");
            }
        }
    }
}

// The case name comes from the option; anything other than kCors is named "Isolation".
INSTANTIATE_TEST_SUITE_P(Options, PolicyHeadersTest, testing::Values(kIsolation, kCors),
                         [](const auto& info) {
                             return info.param.option == ServeOption::kCors ? "Cors" : "Isolation";
                         });

// A 304 leaves the browser's copy with the headers it was fetched with: a copy fetched with CORS
// on would stay readable by other sites after CORS is switched off.
TEST_P(PolicyHeadersTest, CopiesFetchedUnderOtherSettingsAreSentAgain) {
    const HeaderSet& set = GetParam();
    // A script, and a page as live reload sends it (a tag of its own).
    for (const bool live : {false, true}) {
        // With live reload on, the page is served with a tag of its own. Both the script's tag and
        // the page's tag must therefore change with the option.
        server_.SetOption(ServeOption::kLiveReload, live);
        const std::string target = live ? "/" : "/app.js";
        // Both directions are covered: fetched with the option on and then revalidated with it
        // off, and the reverse.
        for (const bool before : {true, false}) {
            server_.SetOption(set.option, before);
            const auto tag = Get(port_, target).Header("ETag");
            ASSERT_TRUE(tag) << target;
            const auto revalidation = [&](const std::string& etag) {
                return Exchange(port_,
                                MakeRequest("GET", target, "If-None-Match: " + etag + "\r\n"));
            };
            // With nothing changed, the tag still matches and the answer is 304.
            EXPECT_EQ(revalidation(*tag).status, 304) << target << ", settings unchanged";

            // Flipping the option must give a different tag. Revalidating with the old one then
            // yields a full 200 with a body, and the new tag validates in turn.
            server_.SetOption(set.option, !before);
            const HttpResponse response = revalidation(*tag);
            EXPECT_EQ(response.status, 200)
                << target << (before ? ", switched off" : ", switched on");
            EXPECT_FALSE(response.body.empty());
            // If the ETag is missing, value_or("") sends an empty If-None-Match, so the expected
            // 304 fails rather than passing unnoticed.
            EXPECT_EQ(revalidation(response.Header("ETag").value_or("")).status, 304) << target;
        }
    }
}

// With isolation alone, Cross-Origin-Resource-Policy is same-origin. Adding CORS turns it into
// cross-origin while Cross-Origin-Embedder-Policy stays, so other sites may embed the files.
TEST_F(ServeOptionsTest, CorsLetsOtherSitesEmbedAnIsolatedSitesFiles) {
    server_.SetOption(ServeOption::kCrossOriginIsolation, true);
    EXPECT_EQ(Get(port_, "/app.js").Header("Cross-Origin-Resource-Policy"), "same-origin");
    server_.SetOption(ServeOption::kCors, true);
    const HttpResponse response = Get(port_, "/app.js");
    EXPECT_EQ(response.Header("Cross-Origin-Resource-Policy"), "cross-origin");
    EXPECT_EQ(response.Header("Cross-Origin-Embedder-Policy"), "require-corp");
    EXPECT_EQ(response.Header("Access-Control-Allow-Origin"), "*");
}

// Switching on CORS alone adds none of the isolation headers.
TEST_F(ServeOptionsTest, OptionsLeaveEachOthersHeadersAlone) {
    server_.SetOption(ServeOption::kCors, true);
    const HttpResponse response = Get(port_, "/app.js");
    EXPECT_EQ(response.Header("Access-Control-Allow-Origin"), "*");
    EXPECT_FALSE(response.Header("Cross-Origin-Embedder-Policy"));
}

struct PreflightCase {
    std::string name;
    std::string request;
    int status;
    // A value of kNone means the header must be absent.
    std::vector<std::pair<std::string, std::string>> headers;  // kNone: absent
};

std::string Preflight(std::string extra, std::string host = "127.0.0.1") {
    return "OPTIONS /data.bin HTTP/1.1\r\nHost: " + host +
           "\r\nOrigin: http://example.com\r\nAccess-Control-Request-Method: GET\r\n" + extra +
           "\r\n";
}

class PreflightTest : public ServeOptionsTest, public testing::WithParamInterface<PreflightCase> {};

TEST_P(PreflightTest, AnswersWhatTheBrowserAsks) {
    const PreflightCase& c = GetParam();
    server_.SetOption(ServeOption::kCors, true);
    const HttpResponse response = Exchange(port_, c.request);
    EXPECT_EQ(response.status, c.status);
    EXPECT_TRUE(response.complete);
    // A 204 must come with no body at all, not just with headers.
    if (c.status == 204) {
        EXPECT_EQ(response.body, "");
    }
    for (const auto& [name, value] : c.headers) {
        EXPECT_EQ(response.Header(name).value_or(kNone), value) << name;
    }
}

// A request header list is echoed exactly as sent. If any element is junk or empty, the whole
// Allow-Headers header is dropped rather than filtered. OPTIONS without an Origin, or without a
// requested method, is not a preflight and gets 405 with Allow, though CORS headers still appear.
// The Host check runs before the preflight, so a foreign Host gets 403 and no CORS method header.
INSTANTIATE_TEST_SUITE_P(
    Requests, PreflightTest,
    testing::Values(
        PreflightCase{"Plain",
                      Preflight(""),
                      204,
                      {{"Access-Control-Allow-Origin", "*"},
                       {"Access-Control-Allow-Methods", "GET, HEAD"},
                       {"Access-Control-Allow-Headers", kNone},
                       {"Access-Control-Max-Age", "600"}}},
        PreflightCase{"RequestedHeaders",
                      Preflight("Access-Control-Request-Headers: content-type,x-custom\r\n"),
                      204,
                      {{"Access-Control-Allow-Headers", "content-type,x-custom"},
                       {"Access-Control-Allow-Methods", "GET, HEAD"}}},
        PreflightCase{"JunkHeadersNotEchoed",
                      Preflight("Access-Control-Request-Headers: x-a, <script>\r\n"),
                      204,
                      {{"Access-Control-Allow-Headers", kNone}}},
        PreflightCase{"EmptyElementNotEchoed",
                      Preflight("Access-Control-Request-Headers: x-a,,x-b\r\n"),
                      204,
                      {{"Access-Control-Allow-Headers", kNone}}},
        PreflightCase{"OptionsWithoutOrigin",
                      MakeRequest("OPTIONS", "/data.bin", "Access-Control-Request-Method: GET\r\n"),
                      405,
                      {{"Allow", "GET, HEAD"}, {"Access-Control-Allow-Origin", "*"}}},
        PreflightCase{"OptionsWithoutMethod",
                      MakeRequest("OPTIONS", "*", "Origin: http://example.com\r\n"),
                      405,
                      {{"Allow", "GET, HEAD"}}},
        PreflightCase{"ForeignHostFirst",
                      Preflight("", "evil.example"),
                      403,
                      {{"Access-Control-Allow-Methods", kNone}}}),
    [](const auto& info) { return info.param.name; });

// With CORS off, a preflight is treated as a plain OPTIONS: 405 with Allow and no CORS headers.
TEST_F(ServeOptionsTest, PreflightIsRefusedWhileCorsIsOff) {
    const HttpResponse response = Exchange(port_, Preflight(""));
    EXPECT_EQ(response.status, 405);
    EXPECT_EQ(response.Header("Allow"), "GET, HEAD");
    EXPECT_FALSE(response.Header("Access-Control-Allow-Methods"));
    EXPECT_FALSE(response.Header("Access-Control-Allow-Origin"));
}

// After a 204 preflight the same connection must serve the real GET, so the preflight answer has
// to end cleanly and leave nothing to be read.
TEST_F(ServeOptionsTest, PreflightKeepsTheConnection) {
    server_.SetOption(ServeOption::kCors, true);
    HttpConnection connection(port_);
    ASSERT_TRUE(connection.IsOpen());
    ASSERT_TRUE(connection.Send(Preflight("")));
    const auto preflight = connection.Read();
    ASSERT_TRUE(preflight);
    EXPECT_EQ(preflight->status, 204);
    ASSERT_TRUE(connection.Send(MakeRequest("GET", "/data.bin", "Origin: http://example.com\r\n")));
    const auto actual = connection.Read();
    ASSERT_TRUE(actual);
    EXPECT_EQ(actual->status, 200);
    EXPECT_EQ(actual->body, "0123456789");
}

struct FallbackCase {
    std::string name;
    std::string method;
    std::string target;
    std::string headers;
    int status;
    // Empty for HEAD and 304 cases, where find("") always matches.
    std::string body_part;  // what the answer must hold (GET)
};

class SinglePageTest : public ServeOptionsTest, public testing::WithParamInterface<FallbackCase> {};

TEST_P(SinglePageTest, MissingRoutesLoadTheApp) {
    const FallbackCase& c = GetParam();
    server_.SetOption(ServeOption::kSinglePageApp, true);
    // A HEAD answer has no body, so Exchange is told so and the body check is skipped.
    const bool head = c.method == "HEAD";
    const HttpResponse response = Exchange(port_, MakeRequest(c.method, c.target, c.headers), head);
    EXPECT_EQ(response.status, c.status);
    if (!head) {
        EXPECT_NE(response.body.find(c.body_part), std::string::npos) << response.body;
    }
    // The fallback for a route must carry the same ETag, Last-Modified and Content-Length as
    // /index.html, with a fixed HTML content type.
    if (c.status == 200 && c.body_part == "home page") {
        const HttpResponse index = Get(port_, "/index.html");
        EXPECT_EQ(response.Header("ETag"), index.Header("ETag"));
        EXPECT_EQ(response.Header("Last-Modified"), index.Header("Last-Modified"));
        EXPECT_EQ(response.Header("Content-Length"), index.Header("Content-Length"));
        EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=utf-8");
    }
}

const std::string kHome = "home page";
const std::string kMissing = "custom missing page";

INSTANTIATE_TEST_SUITE_P(
    Requests, SinglePageTest,
    testing::Values(
        FallbackCase{"Route", "GET", "/settings", kNavigation, 200, kHome},
        FallbackCase{"DeepRoute", "GET", "/users/7/profile", kNavigation, 200, kHome},
        FallbackCase{"RouteWithSlash", "GET", "/settings/", kNavigation, 200, kHome},
        FallbackCase{"RouteWithQuery", "GET", "/search?q=a.b", kNavigation, 200, kHome},
        FallbackCase{"RouteBelowAFile", "GET", "/notes.txt/edit", kNavigation, 200, kHome},
        FallbackCase{"HeadRoute", "HEAD", "/settings", kNavigation, 200, ""},
        FallbackCase{"AnyType", "GET", "/settings", "Accept: */*\r\n", 200, kHome},
        FallbackCase{"AnyText", "GET", "/settings", "Accept: text/*\r\n", 200, kHome},
        FallbackCase{"Revalidated", "GET", "/settings", kNavigation + "If-None-Match: *\r\n", 304,
                     ""},
        FallbackCase{"Root", "GET", "/", kNavigation, 200, kHome},
        FallbackCase{"ExistingFile", "GET", "/notes.txt", kNavigation, 200, "notes"},
        FallbackCase{"ExistingFolder", "GET", "/assets/", kNavigation, 200, "索引：/assets/"},
        FallbackCase{"MissingScript", "GET", "/app2.js", kNavigation, 404, kMissing},
        FallbackCase{"MissingScriptInRoute", "GET", "/users/7/app.js", "Accept: */*\r\n", 404,
                     kMissing},
        FallbackCase{"MissingPageFile", "GET", "/about.html", kNavigation, 404, kMissing},
        FallbackCase{"JsonAccept", "GET", "/api/items", "Accept: application/json\r\n", 404,
                     kMissing},
        FallbackCase{"HtmlRefused", "GET", "/settings", "Accept: text/html;q=0, */*\r\n", 404,
                     kMissing},
        FallbackCase{"NoAccept", "GET", "/settings", "", 404, kMissing},
        FallbackCase{"FileWithSlash", "GET", "/notes.txt/", kNavigation, 404, kMissing}),
    [](const auto& info) { return info.param.name; });

// Vary: Accept appears only while the option is on, since only then does the answer depend on
// Accept.
TEST_F(ServeOptionsTest, RoutesGetTheNotFoundPageWhileSinglePageIsOff) {
    for (const bool on : {true, false}) {
        server_.SetOption(ServeOption::kSinglePageApp, on);
        const HttpResponse response = Get(port_, "/settings", kNavigation);
        EXPECT_EQ(response.status, on ? 200 : 404);
        EXPECT_NE(response.body.find(on ? kHome : kMissing), std::string::npos) << response.body;
        EXPECT_EQ(response.Header("Vary").value_or(kNone), on ? "Accept" : kNone);
    }
}

// Without a root index.html the fallback has nothing to serve, so a route gets the missing page
// and 404.
TEST_F(ServeOptionsTest, RoutesWithoutARootIndexGetTheNotFoundPage) {
    server_.SetOption(ServeOption::kSinglePageApp, true);
    ASSERT_EQ(remove(site_.PathOf("index.html").c_str()), 0);
    const HttpResponse response = Get(port_, "/settings", kNavigation);
    EXPECT_EQ(response.status, 404);
    EXPECT_NE(response.body.find(kMissing), std::string::npos);
}

}  // namespace
