// Live reload over real HTTP: the script in HTML answers, the event stream and what reaches it.

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "server/store_map.h"
#include "site/file_ops.h"
#include "site/settings.h"
#include "tests/server/support/event_stream.h"
#include "tests/server/support/http_client.h"
#include "tests/server/support/served_site.h"

namespace {

using namespace std::chrono_literals;

// The script tag every HTML answer should carry once live reload is on. The server adds a
// data-state attribute to it, which Unstated strips so that answers compare equal to pages built
// from this constant.
constexpr std::string_view kScript = "<script src=\"/.site-launcher/live-reload.js\"></script>";
// The Content-Type checked on every HTML answer here: files, listings and not-found pages alike.
constexpr const char* kHtmlType = "text/html; charset=utf-8";

// An event must come within this; a settled save must stay alone for this long after it.
constexpr auto kEventLimit = 10s;
// kEventLimit bounds each single wait, not a whole test. kSettle is the quiet window Collect
// listens through, so an extra event from the same save is caught only if it arrives within 800
// ms.
constexpr auto kSettle = 800ms;

// The page with its script's ` data-state="<id>"` left out: it names the folder's state when the
// page was sent, which the checks of where the script goes do not need.
std::string Unstated(std::string body) {
    // Only the first attribute is touched. It is erased from its leading space through its closing
    // quote, so `x data-state="ab">` becomes `x>`. If the attribute has no closing quote, or there
    // is no attribute at all, the body comes back unchanged.
    constexpr std::string_view kAttribute = " data-state=\"";
    const auto at = body.find(kAttribute);
    if (at == std::string::npos) return body;
    const auto end = body.find('"', at + kAttribute.size());
    if (end != std::string::npos) body.erase(at, end + 1 - at);
    return body;
}

// The state named by the page's script, or "".
std::string StateOf(const std::string& body) {
    // Uses the same search as Unstated, so both act on the first attribute. Without a closing
    // quote, find gives npos and the length wraps to a huge count, which substr clips: the rest of
    // the body is returned.
    constexpr std::string_view kAttribute = " data-state=\"";
    const auto at = body.find(kAttribute);
    if (at == std::string::npos) return "";
    const auto start = at + kAttribute.size();
    return body.substr(start, body.find('"', start) - start);
}

// Builds an expected body by inserting kScript at byte offset `at` of the file. For
// "<body>hi</Body >" and 8, the script lands right before "</Body >"; an offset equal to the size
// appends it.
std::string Injected(std::string_view html, std::size_t at) {
    std::string page(html);
    page.insert(at, kScript);
    return page;
}

class LiveReloadTest : public ServedSite {
  protected:
    // The base set up runs first; every test of this fixture, and of those derived from it, then
    // starts with live reload on.
    void SetUp() override {
        ServedSite::SetUp();
        // Switched on while running, as the options menu does.
        server_.SetOption(ServeOption::kLiveReload, true);
    }

    void SetLiveReload(bool on) { server_.SetOption(ServeOption::kLiveReload, on); }

    // A HEAD answer carries headers without a body, so tests compare only its length and tag with
    // those of the GET answer.
    HttpResponse Head(std::string_view target, std::string_view extra = "") {
        return Exchange(port_, MakeRequest("HEAD", target, extra), true);
    }
};

// ---- The script in HTML answers ----

struct PageCase {
    // Becomes the test's name through the suite's name generator, so it must be unique and made
    // only of letters, digits or underscores.
    std::string name;
    std::string file;  // written as page.html
    // Compared after Unstated has removed the state attribute. For files without a body end, this
    // is the file with kScript at its end.
    std::string sent;  // the body expected
};

class InjectionTest : public LiveReloadTest, public testing::WithParamInterface<PageCase> {};

TEST_P(InjectionTest, HtmlCarriesTheScriptOnceWithConsistentHeaders) {
    const PageCase& c = GetParam();
    site_.Write("page.html", c.file);
    const HttpResponse got = Get(port_, "/page.html");
    EXPECT_EQ(got.status, 200);
    EXPECT_TRUE(got.complete);
    EXPECT_EQ(Unstated(got.body), c.sent);
    EXPECT_FALSE(StateOf(got.body).empty());
    EXPECT_EQ(got.Header("Content-Type").value_or(""), kHtmlType);
    // Content-Length must count the injected body, not the file on disk; otherwise clients would
    // cut the page short or wait for bytes that never come.
    EXPECT_EQ(got.Header("Content-Length").value_or(""), std::to_string(got.body.size()));

    const HttpResponse head = Head("/page.html");
    EXPECT_EQ(head.status, 200);
    // A HEAD must describe the same injected page as the GET, both its length and its tag.
    EXPECT_EQ(head.Header("Content-Length"), got.Header("Content-Length"));
    EXPECT_EQ(head.Header("ETag"), got.Header("ETag"));

    SetLiveReload(false);
    const HttpResponse plain = Get(port_, "/page.html");
    EXPECT_EQ(plain.body, c.file) << "with live reload off the file is sent byte for byte";
    // With injection off the tag must differ as well; otherwise a browser holding the plain file
    // could revalidate it as the injected page, or the other way round.
    EXPECT_NE(plain.Header("ETag"), got.Header("ETag"));
}

const std::string kBom = "\xEF\xBB\xBF";

// Traced offsets: in "<html><body><p>hi</p></body></html>\n", the 21 bytes before "</body>" are
// "<html><body><p>hi</p>". In BeforeTheLastOfSeveral, 31 skips "<body>a</body>", the comment and
// "b" to reach the last "</body>". In UnendedScript, 7 puts the script before the first "</body>",
// because the later one lies inside an unclosed script. ChineseText's 12 counts its two characters
// as six UTF-8 bytes. When the only "</body>" sits inside a script, title, style or textarea, the
// script goes at the very end.
INSTANTIATE_TEST_SUITE_P(
    Pages, InjectionTest,
    testing::Values(
        PageCase{"BeforeBodyEnd", "<html><body><p>hi</p></body></html>\n",
                 Injected("<html><body><p>hi</p></body></html>\n", 21)},
        PageCase{"UpperCaseBody", "<HTML><BODY>hi</BODY></HTML>",
                 Injected("<HTML><BODY>hi</BODY></HTML>", 14)},
        PageCase{"MixedCaseBody", "<body>hi</Body >", Injected("<body>hi</Body >", 8)},
        PageCase{"BeforeTheLastOfSeveral", "<body>a</body><!-- </body> -->b</body>x",
                 Injected("<body>a</body><!-- </body> -->b</body>x", 31)},
        PageCase{"FragmentWithoutBody", "<p>fragment</p>", Injected("<p>fragment</p>", 15)},
        PageCase{"EmptyFile", "", std::string(kScript)},
        PageCase{"BomOnly", kBom, kBom + std::string(kScript)},
        PageCase{"BomAndBody", kBom + "<body>x</body>", Injected(kBom + "<body>x</body>", 10)},
        PageCase{"ChineseText", "<body>你好</body>", Injected("<body>你好</body>", 12)},
        PageCase{
            "BodyEndWrittenByAScript",
            "<body><script>w.document.write(\"<body>x</body>\")</script>",
            "<body><script>w.document.write(\"<body>x</body>\")</script>" + std::string(kScript)},
        PageCase{"BodyEndInStyleTextAreaAndTitle",
                 "<title></body></title><style>/*</body>*/</style><textarea></body></TEXTAREA>",
                 "<title></body></title><style>/*</body>*/</style><textarea></body></TEXTAREA>" +
                     std::string(kScript)},
        PageCase{"ScriptBeforeTheBodyEnd", "<body><script>var a = '</body>';</script></body>",
                 Injected("<body><script>var a = '</body>';</script></body>", 41)},
        PageCase{"ElementNamedLikeBody", "<body><body-part></body-part></body>",
                 Injected("<body><body-part></body-part></body>", 29)},
        PageCase{"UnendedScript", "<body>a</body><script>'</body>'",
                 Injected("<body>a</body><script>'</body>'", 7)}),
    [](const testing::TestParamInfo<PageCase>& info) { return info.param.name; });

TEST_F(LiveReloadTest, OtherTypesAreSentByteForByte) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"style.css", "body{}</body>"},
        {"app.js", "document.write('</body>')"},
        {"notes.txt", "<body></body>"},
        {"page.xhtml", "<html xmlns=\"http://www.w3.org/1999/xhtml\"><body/></html>"},
        {"icon.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\"></svg>"},
    };
    for (const auto& [name, content] : files) {
        site_.Write(name, content);
        const HttpResponse got = Get(port_, "/" + name);
        EXPECT_EQ(got.status, 200) << name;
        EXPECT_EQ(got.body, content) << name;
    }
}

// ASCII text inserted into a UTF-16 page shows as garbage characters.
TEST_F(LiveReloadTest, Utf16PagesAreSentAsTheyAre) {
    // "<b></b>" in UTF-16, little-endian and big-endian, each after its byte order mark.
    const std::string little("\xFF\xFE<\0b\0>\0<\0/\0b\0>\0", 16);
    // The explicit length of 16 keeps the embedded zero bytes, where a plain C string would stop.
    // Each page is two marker bytes plus seven two-byte characters.
    const std::string big("\xFE\xFF\0<\0b\0>\0<\0/\0b\0>", 16);
    for (const std::string& page : {little, big}) {
        site_.Write("page.html", page);
        EXPECT_EQ(Get(port_, "/page.html").body, page);
    }
}

TEST_F(LiveReloadTest, VeryLargePagesAreSentAsTheyAre) {
    std::string html = "<body>";
    // After "<body>", the page is padded with 'x' to 8 MiB plus one byte, then its last seven
    // bytes become "</body>". The page is well formed at exactly that size, yet it must come back
    // unchanged.
    html.resize(8 * 1024 * 1024 + 1, 'x');
    html.replace(html.size() - 7, 7, "</body>");
    site_.Write("large.html", html);
    const HttpResponse got = Get(port_, "/large.html");
    EXPECT_EQ(got.status, 200);
    // EXPECT_TRUE with == keeps a failure from printing both 8 MiB strings, as EXPECT_EQ would.
    EXPECT_TRUE(got.body == html) << "the large page was changed";
}

TEST_F(LiveReloadTest, RevalidationAndRangesFollowThePageSent) {
    const std::string html = "<!DOCTYPE html><body><p>page</p></body>";
    site_.Write("page.html", html);
    const HttpResponse page = Get(port_, "/page.html");
    // The tag of the injected page; each If-None-Match check below reuses it.
    const std::string etag = page.Header("ETag").value_or("");
    ASSERT_FALSE(etag.empty());
    EXPECT_EQ(page.Header("Accept-Ranges"), std::nullopt) << "ranges of the page are not offered";

    const HttpResponse same = Get(port_, "/page.html", "If-None-Match: " + etag + "\r\n");
    // A matching tag gives 304 and repeats the tag, so the browser keeps its injected copy.
    EXPECT_EQ(same.status, 304);
    EXPECT_EQ(same.Header("ETag").value_or(""), etag);

    // The browser's copy of the plain file is not the page sent now.
    SetLiveReload(false);
    const std::string plain_etag = Get(port_, "/page.html").Header("ETag").value_or("");
    SetLiveReload(true);
    // Sent with the option on, the plain file's tag must not earn a 304. The answer is the full
    // injected page, equal to the first.
    const HttpResponse stale = Get(port_, "/page.html", "If-None-Match: " + plain_etag + "\r\n");
    EXPECT_EQ(stale.status, 200);
    EXPECT_EQ(stale.body, page.body);

    // A range of the page is answered with the whole page: offsets into the file do not match it.
    const HttpResponse ranged = Get(port_, "/page.html", "Range: bytes=0-9\r\n");
    EXPECT_EQ(ranged.status, 200);
    EXPECT_EQ(ranged.body, page.body);
    EXPECT_EQ(ranged.Header("Content-Range"), std::nullopt);

    // A date alone may stand for the plain file the browser holds: the page is sent.
    const HttpResponse dated =
        Get(port_, "/page.html",
            "If-Modified-Since: " + page.Header("Last-Modified").value_or("") + "\r\n");
    // The date is the one the injected page itself carried, and it still gives 200, so
    // revalidating injected pages rests on the tag alone.
    EXPECT_EQ(dated.status, 200);
    EXPECT_EQ(dated.body, page.body);

    // Editing the page changes its tag.
    site_.Write("page.html", html + "<!-- edited -->");
    // After an edit the old tag no longer matches, so the new content comes back with a new tag.
    const HttpResponse edited = Get(port_, "/page.html", "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(edited.status, 200);
    EXPECT_NE(edited.Header("ETag").value_or(""), etag);
}

TEST_F(LiveReloadTest, ListingIndexAndNotFoundPagesCarryTheScript) {
    site_.Write("docs/a.txt", "a");
    site_.Write("sub/index.html", "<body>sub</body>");
    struct Answer {
        std::string target;
        int status;
    };
    // "/" answers with the folder's index page, "/sub/" with sub/index.html, "/docs/" with a
    // listing because it has no index, and "/missing.html" with the not-found page. Each must
    // carry the script exactly once.
    const std::vector<Answer> answers = {
        {"/", 200}, {"/sub/", 200}, {"/docs/", 200}, {"/missing.html", 404}};
    for (const auto& [target, status] : answers) {
        const HttpResponse got = Get(port_, target);
        EXPECT_EQ(got.status, status) << target;
        EXPECT_EQ(got.Header("Content-Type").value_or(""), kHtmlType) << target;
        const std::string body = Unstated(got.body);
        const auto at = body.find(kScript);
        EXPECT_NE(at, std::string::npos) << target << ": " << got.body;
        // Searching again from one past the first match finds a second copy, if there is one.
        EXPECT_EQ(body.find(kScript, at + 1), std::string::npos) << target;
        EXPECT_EQ(got.Header("Content-Length").value_or(""), std::to_string(got.body.size()));
    }
    // The folder's own not-found page comes back whole, with the script appended at its end.
    EXPECT_EQ(Unstated(Get(port_, "/missing.html").body),
              std::string(kNotFound) + std::string(kScript));

    // Without the folder's 404.html, our own page.
    ASSERT_EQ(unlink(site_.PathOf("404.html").c_str()), 0);
    const HttpResponse ours = Get(port_, "/missing.html");
    EXPECT_EQ(ours.status, 404);
    // The server's own page has a body end, and the script goes right before it.
    EXPECT_NE(Unstated(ours.body).find(std::string(kScript) + "</body>"), std::string::npos)
        << ours.body;
}

TEST_F(LiveReloadTest, OptionOffSendsEveryAnswerAsBefore) {
    site_.Write("docs/a.txt", "a");
    SetLiveReload(false);
    // With the option off, no answer may mention live-reload at all, including the index and
    // not-found pages that get the script when it is on.
    for (const char* target : {"/", "/docs/", "/missing.html", "/index.html"}) {
        EXPECT_EQ(Get(port_, target).body.find("live-reload"), std::string::npos) << target;
    }
    // Exact bodies show that nothing else was changed either.
    EXPECT_EQ(Get(port_, "/").body, kIndex);
    EXPECT_EQ(Get(port_, "/missing.html").body, kNotFound);
}

TEST_F(LiveReloadTest, ReservedPathsAreOrdinaryWhileTheOptionIsOff) {
    // The folder holds files of its own under the prefix the server uses for its script and
    // stream.
    site_.Write(".site-launcher/live-reload.js", "// the user's own file");
    site_.Write(".site-launcher/other.txt", "other");

    // With the option on, the server's script takes that path over: the body must contain
    // EventSource rather than the user's comment, and carry a JavaScript type.
    const HttpResponse script = Get(port_, "/.site-launcher/live-reload.js");
    EXPECT_EQ(script.status, 200);
    EXPECT_EQ(script.Header("Content-Type").value_or(""), "text/javascript; charset=utf-8");
    EXPECT_NE(script.body.find("EventSource"), std::string::npos);
    // Other names under the prefix are still served from the folder.
    EXPECT_EQ(Get(port_, "/.site-launcher/other.txt").body, "other");
    // HEAD gets the stream's headers without opening the long-lived event stream a GET would.
    const HttpResponse stream_head = Head("/.site-launcher/live-reload");
    EXPECT_EQ(stream_head.status, 200);
    EXPECT_EQ(stream_head.Header("Content-Type").value_or(""), "text/event-stream; charset=utf-8");

    // Once the option is off, the user's own file is served again and the stream path is an
    // ordinary missing file.
    SetLiveReload(false);
    EXPECT_EQ(Get(port_, "/.site-launcher/live-reload.js").body, "// the user's own file");
    EXPECT_EQ(Get(port_, "/.site-launcher/live-reload").status, 404);
}

// ---- What reaches the event stream ----

// Waits for an event naming `data`, letting others pass.
bool SeesChangeOf(EventStream& page, const std::string& data) {
    // Next gives an empty optional once kEventLimit passes without an event, which ends the loop.
    // Each event that arrives starts a fresh wait, so a busy stream can keep this going past 10 s.
    while (const auto event = page.Next(kEventLimit)) {
        if (event->data == data) return true;
    }
    return false;
}

// The first event after writing `relative` again and again until one comes: the watcher starts
// on its own thread, and a write before its first walk of the folder is not seen.
std::optional<ServerEvent> FirstEventOfRewrites(const TestSite& site, EventStream& page,
                                                const std::string& relative) {
    // Up to 20 tries of 500 ms each, about 10 s at most. Each write carries the attempt number, so
    // every try changes the file's content. The first event to come is returned whether or not it
    // names `relative`.
    for (int attempt = 0; attempt < 20; ++attempt) {
        site.Write(relative, "written " + std::to_string(attempt));
        if (auto event = page.Next(500ms)) return event;
    }
    return std::nullopt;
}

// Returns once the watcher has walked the folder and its reports have settled.
void WaitUntilWatched(const TestSite& site, EventStream& page) {
    // The first event must name the probe file. Listening for kSettle then drains any further
    // events of the probe writes, so the caller's own change is the next thing on the stream.
    const auto event = FirstEventOfRewrites(site, page, "watching.txt");
    ASSERT_TRUE(event) << "the folder is not watched";
    EXPECT_EQ(event->data, "watching.txt");
    page.Collect(kSettle);
}

// A change to the folder and the one event it must cause.
struct ChangeCase {
    std::string name;
    // Runs with live reload off and before any stream is open, so what it makes is part of the
    // starting state, not a change.
    std::function<void(const TestSite&)> before;  // done before the page connects
    std::function<void(const TestSite&)> change;
    // The one expected event: a name of "reload" or "css", and the changed path relative to the
    // folder.
    ServerEvent expected;
};

void WriteInPieces(const std::string& path, const std::vector<std::string>& pieces) {
    // Truncates an existing file first. The watcher sees it shrink to nothing, then grow through
    // several writes 5 ms apart; the test expects all of this to become one event.
    const int fd = open(path.c_str(), O_WRONLY | O_TRUNC | O_CREAT | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    for (const auto& piece : pieces) {
        ASSERT_EQ(write(fd, piece.data(), piece.size()), static_cast<ssize_t>(piece.size()));
        std::this_thread::sleep_for(5ms);
    }
    close(fd);
}

void Rename(const TestSite& site, const char* from, const char* to) {
    // Both names are relative to the site folder. If `to` exists it is replaced, as a save by
    // rename does.
    ASSERT_EQ(std::rename(site.PathOf(from).c_str(), site.PathOf(to).c_str()), 0);
}

class ChangeEventTest : public LiveReloadTest, public testing::WithParamInterface<ChangeCase> {};

TEST_P(ChangeEventTest, OneSaveMakesExactlyOneEvent) {
    const ChangeCase& c = GetParam();
    // Laid out while the option is off, so that none of it is news.
    SetLiveReload(false);
    site_.Write("sub/deeper/page.html", "<p>old</p>");
    site_.Write("sub/deeper/style.css", "p{}");
    // Optional; null in most cases.
    if (c.before) c.before(site_);
    SetLiveReload(true);
    // The stream opens only after the layout and the option switch, and WaitUntilWatched then
    // drains everything up to the probe.
    EventStream page(port_);
    ASSERT_TRUE(page.Opened());
    WaitUntilWatched(site_, page);

    c.change(site_);
    // Only the first event is checked by name and data. Anything arriving in the next kSettle
    // counts as a second event for the one save.
    const auto first = page.Next(kEventLimit);
    ASSERT_TRUE(first) << "no event";
    EXPECT_EQ(first->name, c.expected.name);
    EXPECT_EQ(first->data, c.expected.data);
    const auto more = page.Collect(kSettle);
    // The message is built only when the check fails, that is when more has an element, so front()
    // is never called on an empty vector.
    EXPECT_TRUE(more.empty()) << more.size() << " more, first: " << more.front().name << " "
                              << more.front().data;
}

// Each case is one user action, often made of several file operations. The expected event names
// the file a user would call saved: a save touching only a stylesheet gives css, and one that
// touches a page gives reload.
INSTANTIATE_TEST_SUITE_P(
    Changes, ChangeEventTest,
    testing::Values(
        ChangeCase{"CreateInSubfolder",
                   nullptr,
                   [](const TestSite& s) { s.Write("sub/deeper/new.html", "new"); },
                   {"reload", "sub/deeper/new.html"}},
        ChangeCase{"ModifyInSubfolder",
                   nullptr,
                   [](const TestSite& s) { s.Write("sub/deeper/page.html", "<p>new</p>"); },
                   {"reload", "sub/deeper/page.html"}},
        ChangeCase{"DeleteInSubfolder",
                   nullptr,
                   [](const TestSite& s) {
                       // A deleted page reloads too, named by its old path.
                       ASSERT_EQ(unlink(s.PathOf("sub/deeper/page.html").c_str()), 0);
                   },
                   {"reload", "sub/deeper/page.html"}},
        ChangeCase{
            "RenameInSubfolder",
            nullptr,
            [](const TestSite& s) { Rename(s, "sub/deeper/page.html", "sub/deeper/b.html"); },
            {"reload", "sub/deeper/b.html"}},
        ChangeCase{"StylesheetOnly",
                   nullptr,
                   [](const TestSite& s) { s.Write("sub/deeper/style.css", "p{color:red}"); },
                   {"css", "sub/deeper/style.css"}},
        ChangeCase{"StylesheetAndPageTogether",
                   nullptr,
                   [](const TestSite& s) {
                       // Both files change in one batch. The page outranks the stylesheet, so one
                       // reload naming the page is expected, with no css event besides it.
                       s.Write("sub/deeper/style.css", "p{color:red}");
                       s.Write("sub/deeper/page.html", "<p>new</p>");
                   },
                   {"reload", "sub/deeper/page.html"}},
        ChangeCase{"EditorRenameSave",
                   nullptr,
                   [](const TestSite& s) {
                       // The hidden name made first and renamed away must not appear; only the
                       // final name is reported.
                       s.Write("sub/deeper/.page.html.swp", "<p>saved</p>");
                       Rename(s, "sub/deeper/.page.html.swp", "sub/deeper/page.html");
                   },
                   {"reload", "sub/deeper/page.html"}},
        ChangeCase{"EditorBackupAndRenameSaveOfStylesheet",
                   nullptr,
                   [](const TestSite& s) {
                       // Four operations: a new copy is written, the old file is hard-linked to a
                       // backup name, the copy is renamed over the original, and the backup is
                       // removed. Only style.css, as css, is expected.
                       s.Write("sub/deeper/style.css.new", "p{color:blue}");
                       ASSERT_EQ(link(s.PathOf("sub/deeper/style.css").c_str(),
                                      s.PathOf("sub/deeper/style.css~").c_str()),
                                 0);
                       Rename(s, "sub/deeper/style.css.new", "sub/deeper/style.css");
                       ASSERT_EQ(unlink(s.PathOf("sub/deeper/style.css~").c_str()), 0);
                   },
                   {"css", "sub/deeper/style.css"}},
        ChangeCase{"SedInPlaceOfStylesheet",
                   nullptr,
                   [](const TestSite& s) {
                       // A temporary name is renamed over the stylesheet, as an in-place edit
                       // does, giving one css event for style.css.
                       s.Write("sub/deeper/sedAb12Cd", "p{color:green}");
                       Rename(s, "sub/deeper/sedAb12Cd", "sub/deeper/style.css");
                   },
                   {"css", "sub/deeper/style.css"}},
        ChangeCase{"ReplacedByRenameThenRemoved",
                   nullptr,
                   [](const TestSite& s) {
                       // The net effect is that page.html, which existed, is gone. new.html is
                       // never named, and the event names page.html.
                       s.Write("sub/deeper/new.html", "<p>new</p>");
                       Rename(s, "sub/deeper/new.html", "sub/deeper/page.html");
                       ASSERT_EQ(unlink(s.PathOf("sub/deeper/page.html").c_str()), 0);
                   },
                   {"reload", "sub/deeper/page.html"}},
        ChangeCase{"TemporaryFileMadeAndRemovedMeanwhile",
                   nullptr,
                   [](const TestSite& s) {
                       // A file made and removed within the save leaves nothing behind and must
                       // not be named; the stylesheet write is the one event.
                       s.Write("sub/deeper/4913", "");
                       ASSERT_EQ(unlink(s.PathOf("sub/deeper/4913").c_str()), 0);
                       s.Write("sub/deeper/style.css", "p{color:red}");
                   },
                   {"css", "sub/deeper/style.css"}},
        ChangeCase{
            "EditorAndVersionControlFilesBeside",
            [](const TestSite& s) { s.Write(".git/index", "old"); },
            [](const TestSite& s) {
                // .git/index existed before the stream opened, so its write here is a real change.
                // Still, none of these side and version-control files may produce an event.
                for (const char* side :
                     {"sub/deeper/.page.html.swp", "sub/deeper/.page.html.swx",
                      "sub/deeper/page.html~", "sub/deeper/#page.html#",
                      "sub/deeper/page.html.kate-swp", "sub/deeper/page.html___jb_old___",
                      ".git/index", ".git/objects/ab/cdef"}) {
                    s.Write(side, "typing");
                }
                // A symbolic link beside the page, whose target is just a string; it must be
                // ignored like the files above.
                ASSERT_EQ(symlink("user@host.1234", s.PathOf("sub/deeper/.#page.html").c_str()), 0);
                s.Write("sub/deeper/style.css", "p{color:red}");
            },
            {"css", "sub/deeper/style.css"}},
        ChangeCase{"TruncateAndRewriteInPieces",
                   nullptr,
                   [](const TestSite& s) {
                       // The page is truncated and written in four pieces, and this is expected as
                       // a single reload.
                       WriteInPieces(s.PathOf("sub/deeper/page.html"),
                                     {"<p>", "rewritten", " in", " pieces</p>"});
                   },
                   {"reload", "sub/deeper/page.html"}},
        ChangeCase{"FolderMadeBeforeTheOptionWasOn",
                   [](const TestSite& s) { s.Write("late/inner/x.css", "a{}"); },
                   [](const TestSite& s) { s.Write("late/inner/x.css", "a{b:c}"); },
                   {"css", "late/inner/x.css"}},
        ChangeCase{
            "FolderMovedIntoTheSite",
            [](const TestSite& s) { ASSERT_EQ(mkdir((s.outside() + "/moved").c_str(), 0755), 0); },
            [](const TestSite& s) {
                // The folder arrives whole by a rename from outside, and the event names the
                // folder itself.
                ASSERT_EQ(std::rename((s.outside() + "/moved").c_str(), s.PathOf("moved").c_str()),
                          0);
            },
            {"reload", "moved"}}),
    [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

TEST_F(LiveReloadTest, FoldersCreatedWhileWatchingAreWatched) {
    EventStream page(port_);
    ASSERT_TRUE(page.Opened());
    WaitUntilWatched(site_, page);
    // Making a folder is itself a change, reported as reload with the folder's name.
    site_.MakeFolder("new");
    const auto made = page.Next(kEventLimit);
    ASSERT_TRUE(made);
    EXPECT_EQ(*made, (ServerEvent{"reload", "new"}));
    page.Collect(kSettle);

    site_.MakeFolder("new/deeper");
    // The event for new/deeper is not checked by content, only that the folder made one.
    ASSERT_TRUE(page.Next(kEventLimit));
    page.Collect(kSettle);
    // A css event for a file two new levels down shows that both folders made while watching are
    // watched.
    site_.Write("new/deeper/site.css", "body{}");
    const auto css = page.Next(kEventLimit);
    ASSERT_TRUE(css);
    EXPECT_EQ(*css, (ServerEvent{"css", "new/deeper/site.css"}));

    // A folder moved in from outside, with a folder inside it, is watched all the way down.
    ASSERT_EQ(mkdir((site_.outside() + "/box").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((site_.outside() + "/box/inner").c_str(), 0755), 0);
    // Only the move is seen, not the making of box/inner, which happened outside. The write below
    // shows the inner folder was picked up by walking into the moved one.
    ASSERT_EQ(std::rename((site_.outside() + "/box").c_str(), site_.PathOf("box").c_str()), 0);
    ASSERT_TRUE(page.Next(kEventLimit));
    page.Collect(kSettle);
    site_.Write("box/inner/page.html", "x");
    const auto inner = page.Next(kEventLimit);
    ASSERT_TRUE(inner);
    EXPECT_EQ(*inner, (ServerEvent{"reload", "box/inner/page.html"}));
}

TEST_F(LiveReloadTest, ARootReplacedWhileWatchingIsWatchedAgain) {
    EventStream page(port_);
    ASSERT_TRUE(page.Opened());
    WaitUntilWatched(site_, page);

    // Renamed away and a new folder put in its place.
    ASSERT_EQ(std::rename(site_.root().c_str(), (site_.outside() + "/old").c_str()), 0);
    ASSERT_EQ(mkdir(site_.root().c_str(), 0755), 0);
    // The replaced root is reported with "/" as its path; SeesChangeOf lets any other events pass
    // first.
    EXPECT_TRUE(SeesChangeOf(page, "/"));
    page.Collect(kSettle);
    site_.Write("fresh.html", "fresh");
    EXPECT_TRUE(SeesChangeOf(page, "fresh.html"));
    page.Collect(kSettle);
    // The old folder is not the site any more.
    std::ofstream(site_.outside() + "/old/index.html") << "stale";
    site_.Write("marker.html", "x");
    const auto next = page.Next(kEventLimit);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->data, "marker.html");

    // Deleted and made again.
    std::filesystem::remove_all(site_.root());
    ASSERT_EQ(mkdir(site_.root().c_str(), 0755), 0);
    EXPECT_TRUE(SeesChangeOf(page, "/"));
    page.Collect(kSettle);
    site_.Write("again.html", "again");
    EXPECT_TRUE(SeesChangeOf(page, "again.html"));
}

// A site served through a link to its folder, with live reload on and a page connected.
class LiveReloadRoot : public testing::Test {
  protected:
    // The folder gets index.html before the link exists. The server is given the link's path, not
    // the folder's, and a stream is opened at once, so each test starts connected.
    void SetUp() override {
        site_.Write("index.html", "x");
        ASSERT_EQ(symlink(site_.root().c_str(), link_.c_str()), 0);
        server_.Init(link_);
        server_.SetOption(ServeOption::kLiveReload, true);
        port_ = StartOnFreePort(server_);
        ASSERT_NE(port_, 0);
        page_ = std::make_unique<EventStream>(port_);
        ASSERT_TRUE(page_->Opened());
    }

    TestSite site_;
    // Declared after site_ so that site_ exists when this initializer calls outside(); members are
    // initialized in the order they are declared.
    const std::string link_ = site_.outside() + "/link to root";
    JHTTPServer server_;
    int port_ = 0;
    // Declared last, so it is destroyed first: the stream closes before server_ and site_ go away.
    std::unique_ptr<EventStream> page_;
};

TEST_F(LiveReloadRoot, ALinkToTheFolderIsWatchedThrough) {
    // The writes go through the real folder path while the server was given the link, yet the
    // event still names index.html relative to the site.
    const auto event = FirstEventOfRewrites(site_, *page_, "index.html");
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, (ServerEvent{"reload", "index.html"}));
}

// The link pointed at another folder: the server serves that one from the next request, and
// its changes, not the old folder's, reload pages.
TEST_F(LiveReloadRoot, ALinkPointedElsewhereIsFollowed) {
    EventStream& page = *page_;
    // Waits until the folder behind the link is watched, then drains the probe's events.
    ASSERT_TRUE(FirstEventOfRewrites(site_, page, "index.html"));
    page.Collect(kSettle);

    // As `ln -sfn` does it: a new link renamed over the old one.
    const std::string other = site_.outside() + "/other";
    ASSERT_EQ(mkdir(other.c_str(), 0755), 0);
    const std::string new_link = site_.outside() + "/new link";
    ASSERT_EQ(symlink(other.c_str(), new_link.c_str()), 0);
    // rename replaces the link in one step, so the link name never goes missing.
    ASSERT_EQ(std::rename(new_link.c_str(), link_.c_str()), 0);
    // The swap is reported with "/" as its path.
    EXPECT_TRUE(SeesChangeOf(page, "/"));
    page.Collect(kSettle);

    site_.Write("index.html", "the old folder, not served any more");
    std::ofstream(other + "/index.html") << "new";
    // Both writes name index.html, so the first event alone cannot tell the folders apart. The
    // empty Collect shows the old folder made no second event, and the GET shows the new folder is
    // the one served.
    const auto next = page.Next(kEventLimit);
    ASSERT_TRUE(next);
    EXPECT_EQ(next->data, "index.html");
    EXPECT_TRUE(page.Collect(kSettle).empty()) << "the old folder is still watched";
    EXPECT_EQ(Unstated(Get(port_, "/index.html").body), "new" + std::string(kScript));
}

TEST_F(LiveReloadTest, TheProgramsOwnWritesMakeNoEvent) {
    // The settings file is written before the stream opens, so it is part of the starting state.
    site_.Write("Config.web", "[Config]\r\nPort=8080\r\n");
    EventStream page(port_);
    ASSERT_TRUE(page.Opened());
    WaitUntilWatched(site_, page);
    // As the launcher writes them: a temporary file beside the target, renamed over it.
    ASSERT_TRUE(site::write_whole_file(site_.PathOf("404.html"), "<p>fresh missing page</p>"));
    ASSERT_TRUE(site::write_setting(site_.PathOf("Config.web"), "Config", "Port", "8080"));
    ASSERT_TRUE(site::write_setting(site_.PathOf("Config.web"), "Config", "LiveReload", "1"));
    // Well past the longest batch, so that the next change cannot share a batch with these.
    std::this_thread::sleep_for(600ms);
    site_.Write("after.html", "after");
    // Had any of the three writes made an event, the first one here would name 404.html or
    // Config.web instead of after.html.
    const auto first = page.Next(kEventLimit);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, (ServerEvent{"reload", "after.html"}));
}

TEST_F(LiveReloadTest, AReconnectingPageThatMissedChangesReloads) {
    {
        // This stream lives only in this block and is closed before the reconnect below.
        EventStream page(port_);
        ASSERT_TRUE(page.Opened());
        WaitUntilWatched(site_, page);
        site_.Write("a.html", "a");
        ASSERT_TRUE(page.Next(kEventLimit));
    }
    // A page coming back with the id of an older state (it was away, or the site was restarted
    // meanwhile) reloads at once.
    EventStream current(port_, "Last-Event-ID: stale-id\r\n");
    const auto missed = current.Next(kEventLimit);
    ASSERT_TRUE(missed);
    EXPECT_EQ(missed->name, "reload");
}

// A change made while a page still loads (before its script connects) is not lost: the page
// names the state it was sent in, and its first stream reloads it when that state is gone. Its
// tag follows the state too, so that a revalidated copy cannot name an old one.
TEST_F(LiveReloadTest, APageSentBeforeAChangeReloadsOnItsFirstStream) {
    EventStream watching(port_);
    ASSERT_TRUE(watching.Opened());
    WaitUntilWatched(site_, watching);
    site_.Write("page.html", "<body>one</body>");
    ASSERT_TRUE(watching.Next(kEventLimit));
    watching.Collect(kSettle);

    // The page is fetched after the last change has settled, so its state is the one the stream
    // announced last.
    const HttpResponse sent = Get(port_, "/page.html");
    const std::string state = StateOf(sent.body);
    EXPECT_EQ(state, watching.last_id());
    const std::string revalidation = "If-None-Match: " + sent.Header("ETag").value_or("") + "\r\n";
    // While nothing changes, the page's tag still matches.
    EXPECT_EQ(Get(port_, "/page.html", revalidation).status, 304);
    {
        // A stream opened with the page's state in its query, as the page's script would open it,
        // gets nothing.
        EventStream unchanged(port_, "", "last-event-id=" + state);
        ASSERT_TRUE(unchanged.Opened());
        EXPECT_TRUE(unchanged.Collect(kSettle).empty());
    }

    // After this change, the state named by the page is gone.
    site_.Write("page.html", "<body>two</body>");
    ASSERT_TRUE(watching.Next(kEventLimit));
    // A stream naming the old state, as a page sent before the change would, gets reload at once.
    EventStream late(port_, "", "last-event-id=" + state);
    const auto missed = late.Next(kEventLimit);
    ASSERT_TRUE(missed);
    EXPECT_EQ(missed->name, "reload");

    // This change is to a file other than page.html. The page's file is unchanged, yet its state
    // and its tag both move on.
    site_.Write("other.css", "p{}");
    ASSERT_TRUE(watching.Next(kEventLimit));
    const HttpResponse fresh = Get(port_, "/page.html");
    EXPECT_NE(StateOf(fresh.body), state);
    EXPECT_EQ(Get(port_, "/page.html", revalidation).status, 200)
        << "a change anywhere makes the page's script name another state";
}

// How a page names the state it saw last: EventSource's Last-Event-ID header when it reconnects,
// or the query when a page takes over the stream its site's pages share. The header wins.
enum class SeenId { kNone, kCurrent, kStale };

struct LastIdCase {
    std::string name;
    // What the reconnecting stream sends in the Last-Event-ID header.
    SeenId header;
    // What it sends in the query; ignored when the header is present.
    SeenId query;
    // Whether the stream must send reload at once, rather than stay quiet for kSettle.
    bool reloads;
};

class LastIdTest : public LiveReloadTest, public testing::WithParamInterface<LastIdCase> {};

TEST_P(LastIdTest, AStreamReloadsOnlyAPageThatMissedChanges) {
    const LastIdCase& c = GetParam();
    EventStream first(port_);
    ASSERT_TRUE(first.Opened());
    WaitUntilWatched(site_, first);
    // The id the first stream was greeted with is the current state's id.
    const std::string current = first.last_id();
    ASSERT_FALSE(current.empty());
    // kStale maps to a fixed id the test treats as an old state. kNone never reaches this lambda,
    // because the header and query are built empty for it.
    const auto id_of = [&](SeenId seen) -> std::string {
        return seen == SeenId::kCurrent ? current : seen == SeenId::kStale ? "1-0" : "";
    };
    const std::string header =
        c.header == SeenId::kNone ? "" : "Last-Event-ID: " + id_of(c.header) + "\r\n";
    const std::string query = c.query == SeenId::kNone ? "" : "last-event-id=" + id_of(c.query);
    EventStream next(port_, header, query);
    ASSERT_TRUE(next.Opened());
    if (c.reloads) {
        const auto event = next.Next(kEventLimit);
        ASSERT_TRUE(event);
        EXPECT_EQ(event->name, "reload");
    } else {
        EXPECT_TRUE(next.Collect(kSettle).empty());
    }
    // Whatever id the stream sent, it is greeted with the current state's id.
    EXPECT_EQ(next.last_id(), current) << "the greeting names the current state";
}

INSTANTIATE_TEST_SUITE_P(
    Ids, LastIdTest,
    testing::Values(LastIdCase{"NoId", SeenId::kNone, SeenId::kNone, false},
                    LastIdCase{"CurrentInQuery", SeenId::kNone, SeenId::kCurrent, false},
                    LastIdCase{"StaleInQuery", SeenId::kNone, SeenId::kStale, true},
                    LastIdCase{"CurrentHeaderWinsOverQuery", SeenId::kCurrent, SeenId::kStale,
                               false},
                    LastIdCase{"StaleHeaderWinsOverQuery", SeenId::kStale, SeenId::kCurrent, true}),
    [](const testing::TestParamInfo<LastIdCase>& info) { return info.param.name; });

TEST_F(LiveReloadTest, SwitchingTheOptionStartsAndStopsEvents) {
    EventStream page(port_);
    ASSERT_TRUE(page.Opened());
    // Switched off while a stream is open.
    SetLiveReload(false);
    // Switched off, open streams end, and a browser's reconnect meets the 404 that stops it.
    EXPECT_TRUE(page.Ends(kEventLimit)) << "the stream stayed open";
    EXPECT_EQ(Get(port_, "/.site-launcher/live-reload").status, 404);
    // Written while the option is off; it must not be reported once the option comes back.
    site_.Write("while-off.html", "x");
    // Gives this write time to pass any batch before the option is on again.
    std::this_thread::sleep_for(600ms);
    SetLiveReload(true);
    EventStream again(port_);
    ASSERT_TRUE(again.Opened());
    // The first event after switching on must name while-on.html, so nothing written while the
    // option was off was held back and sent late.
    const auto first = FirstEventOfRewrites(site_, again, "while-on.html");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->data, "while-on.html");
}

TEST(LiveReloadStreams, OutliveTheIdleTimeout) {
    TestSite site;
    site.Write("index.html", "x");
    JHTTPServer server;
    server.Init(site.root());
    server.SetOption(ServeOption::kLiveReload, true);
    int port = 0;
    // A port found unused may be taken before Start binds it, so up to 20 candidates are tried.
    for (int attempt = 0; attempt < 20 && port == 0; ++attempt) {
        const int candidate = UnusedPort();
        auto config = CreateStoreMap("port", candidate);
        // An idle timeout of 1, so the 3500 ms sleep below spans three of them.
        config->SetInt("idle_timeout", 1);
        if (server.Start(*config, false)) port = candidate;
    }
    ASSERT_NE(port, 0);
    EventStream page(port);
    ASSERT_TRUE(page.Opened());
    // Three idle timeouts pass; the page is still connected.
    std::this_thread::sleep_for(3500ms);
    // The event reaching the page shows the stream itself survived, not just that a socket stayed
    // open.
    const auto event = FirstEventOfRewrites(site, page, "index.html");
    ASSERT_TRUE(event);
    EXPECT_EQ(*event, (ServerEvent{"reload", "index.html"}));
}

// Everything written to `fd` until its writers close it, or until a child that hangs is given up.
std::string ReadToEnd(int fd) {
    // A child that never closes its end ends the wait after 30 s instead of blocking the test.
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    std::string text;
    char chunk[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd item{fd, POLLIN, 0};
        // Poll timeouts of 100 ms just loop back to the deadline check.
        if (poll(&item, 1, 100) != 1) continue;
        const ssize_t got = read(fd, chunk, sizeof chunk);
        // read returns 0 once every write end is closed, which is the normal end; an error also
        // ends the loop.
        if (got <= 0) break;
        text.append(chunk, static_cast<std::size_t>(got));
    }
    return text;
}

// Runs in a child process: a user namespace of its own where at most `watches` folders can be
// watched, a server with live reload on the folder, its port written to `port_out`; serves until
// `hold` reaches end of file.
[[noreturn]] void ServeWithFewWatches(const std::string& root, int watches, int port_out,
                                      int hold) {
    // Each control file is written through a short-lived stream, which is flushed and closed at
    // the end of the statement.
    const auto write_text = [](const char* path, const std::string& text) {
        std::ofstream(path) << text;
    };
    // Taken before unshare, because inside the new namespace the ids are not mapped until the maps
    // are written.
    const std::string uid = std::to_string(getuid());
    const std::string gid = std::to_string(getgid());
    // A new user namespace lets this unprivileged process set its own max_inotify_watches, which
    // the kernel keeps per user namespace.
    if (unshare(CLONE_NEWUSER) != 0) _exit(3);
    // Setting setgroups to deny is what lets an unprivileged process write gid_map.
    write_text("/proc/self/setgroups", "deny");
    // Maps root inside the namespace to the caller's user outside, one id only; the group map does
    // the same.
    write_text("/proc/self/uid_map", "0 " + uid + " 1");
    write_text("/proc/self/gid_map", "0 " + gid + " 1");
    // The limit the server meets when it watches the folder.
    write_text("/proc/sys/user/max_inotify_watches", std::to_string(watches));
    {
        JHTTPServer server;
        server.Init(root);
        server.SetOption(ServeOption::kLiveReload, true);
        const int port = StartOnFreePort(server);
        // Port 0 is passed on as well, which tells the parent the server did not start.
        if (write(port_out, &port, sizeof port) != sizeof port) _exit(4);
        char byte;
        // The parent makes requests while this thread blocks, so the server serves elsewhere. read
        // returns 0 when the parent closes the write end, and leaving the block then destroys the
        // server.
        while (read(hold, &byte, 1) > 0) {
        }
    }
    // _exit skips the exit handlers and buffer flushes the child inherited from the test program.
    _exit(0);
}

TEST(LiveReloadWatchLimit, ServingGoesOnWatchedFoldersReloadAndStderrSaysSo) {
    TestSite site;
    site.Write("index.html", "<p>home</p>");
    // Thirteen folders counting the root, against a limit of four watches.
    for (int i = 0; i < 12; ++i) site.Write("folder" + std::to_string(i) + "/page.html", "page");
    int port_pipe[2];
    int hold_pipe[2];
    int error_pipe[2];
    ASSERT_EQ(pipe2(port_pipe, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(hold_pipe, O_CLOEXEC), 0);
    ASSERT_EQ(pipe2(error_pipe, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's error output goes into the pipe, for the parent to check.
        dup2(error_pipe[1], STDERR_FILENO);
        // The child drops its copy of the hold write end; otherwise its own read on hold could
        // never see end of file.
        close(hold_pipe[1]);
        // The root and three of its twelve folders.
        ServeWithFewWatches(site.root(), 4, port_pipe[1], hold_pipe[0]);
    }
    // The parent closes the ends it does not use, so each pipe's reader sees end of file once the
    // other side closes.
    close(port_pipe[1]);
    close(hold_pipe[0]);
    close(error_pipe[1]);
    int port = 0;
    // A short read, or a port of 0, means the child failed before serving.
    const bool started = read(port_pipe[0], &port, sizeof port) == sizeof port && port != 0;
    close(port_pipe[0]);

    if (started) {
        // With most folders unwatched, pages in them are still served with the script.
        EXPECT_EQ(Unstated(Get(port, "/folder11/page.html").body), "page" + std::string(kScript));
        EventStream page(port);
        EXPECT_TRUE(page.Opened());
        // index.html lies in the root, which is within the limit, so its change must still reach
        // the page.
        const auto event = FirstEventOfRewrites(site, page, "index.html");
        EXPECT_TRUE(event && *event == (ServerEvent{"reload", "index.html"}));
    }
    // Closing the hold end tells the child to stop. This runs whether or not the server started,
    // so the child is reaped before any of the asserts below.
    close(hold_pipe[1]);
    int status = 0;
    waitpid(child, &status, 0);
    // Read after the child has ended, so the pipe is at end of file and the read returns at once.
    const std::string errors = ReadToEnd(error_pipe[0]);
    close(error_pipe[0]);
    ASSERT_TRUE(started) << "the server did not start: " << errors;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(errors.find("max_user_watches"), std::string::npos) << errors;
    // The first newline must be the last character, so the limit is reported in exactly one line.
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
}

// Runs in a child process: a running server whose live reload is switched on when the watcher
// cannot make its descriptors, then off, then on again once it can; none of it may hang.
[[noreturn]] void SwitchWithoutDescriptors(const std::string& root) {
    JHTTPServer server;
    server.Init(root);
    // The server starts with live reload off, so no watcher exists yet.
    if (StartOnFreePort(server) == 0) _exit(3);
    rlimit saved{};
    if (getrlimit(RLIMIT_NOFILE, &saved) != 0) _exit(4);
    // Descriptors take the lowest free number, so a limit just above it leaves one: the watcher's
    // inotify descriptor gets it, its stop signal none.
    const int lowest_free = fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 0);
    // The number is only measured: the copy is closed at once, so that number is free again.
    close(lowest_free);
    rlimit one_left = saved;
    // For example, if 0 to 4 are in use and 5 is the lowest free number, a limit of 6 allows only
    // numbers 0 to 5, so just 5 can be opened.
    one_left.rlim_cur = static_cast<rlim_t>(lowest_free) + 1;
    if (setrlimit(RLIMIT_NOFILE, &one_left) != 0) _exit(5);
    // Switching on meets the shortage. Off and then on must each return, since a hang would keep
    // the child from exiting.
    server.SetOption(ServeOption::kLiveReload, true);
    server.SetOption(ServeOption::kLiveReload, false);
    // With the old limit back, the watcher can be made again.
    if (setrlimit(RLIMIT_NOFILE, &saved) != 0) _exit(6);
    server.SetOption(ServeOption::kLiveReload, true);
    server.Stop();
    _exit(0);
}

TEST(LiveReloadWithoutDescriptors, SwitchingHangsNothingAndStderrSaysWhy) {
    TestSite site;
    site.Write("index.html", "x");
    int error_pipe[2];
    ASSERT_EQ(pipe2(error_pipe, O_CLOEXEC), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child's error output goes into the pipe, and its exit code tells the parent how far
        // it got.
        dup2(error_pipe[1], STDERR_FILENO);
        SwitchWithoutDescriptors(site.root());
    }
    close(error_pipe[1]);
    // Returns when the child's exit closes the last write end, or after 30 s.
    const std::string errors = ReadToEnd(error_pipe[0]);
    close(error_pipe[0]);
    kill(child, SIGKILL);  // no effect on a child that has ended
    int status = 0;
    waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "hung or failed: " << status;
    // The message must name the folder and, in parentheses, the eventfd call with the text of
    // EMFILE, the error for a process that has run out of descriptors.
    EXPECT_NE(errors.find("Live reload: cannot watch " + site.root()), std::string::npos) << errors;
    EXPECT_NE(errors.find("(eventfd: " + std::string(std::strerror(EMFILE)) + ")"),
              std::string::npos)
        << errors;
    // The whole report must be exactly one line: its first newline is its last character.
    EXPECT_EQ(errors.find('\n'), errors.size() - 1) << "one line: " << errors;
}

}  // namespace
