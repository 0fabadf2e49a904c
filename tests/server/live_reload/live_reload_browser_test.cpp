// Live reload in headless Chromium: a page stays open while its stylesheet and its HTML change;
// frames of one site share one event stream.

#include <arpa/inet.h>
#include <fcntl.h>
#include <ftw.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "server/store_map.h"
#include "tests/server/support/headless_chromium.h"
#include "tests/server/support/served_site.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kPatience = 60s;

int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

// Collects what the page reports: GET /report?<state> requests on a loopback port of its own.
class ReportListener {
  public:
    ReportListener() {
        fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            listen(fd_, 64) == 0 &&
            getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
            port_ = ntohs(address.sin_port);
        }
        thread_ = std::thread([this] { Serve(); });
    }
    ~ReportListener() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }

    int port() const { return port_; }

    // The first report (decoded query text) that satisfies `wanted`, waiting at most kPatience.
    // `nudge`, if given, runs every few seconds meanwhile: it repeats a change that a page whose
    // event stream had not connected yet would have missed.
    std::optional<std::string> WaitFor(const std::function<bool(const std::string&)>& wanted,
                                       const std::function<void()>& nudge = nullptr) {
        const auto deadline = Clock::now() + kPatience;
        auto next_nudge = Clock::now() + 3s;
        std::size_t seen = 0;
        while (Clock::now() < deadline) {
            if (nudge && Clock::now() >= next_nudge) {
                nudge();
                next_nudge = Clock::now() + 3s;
            }
            {
                const std::lock_guard lock(mutex_);
                for (; seen < reports_.size(); ++seen) {
                    if (wanted(reports_[seen])) return reports_[seen];
                }
            }
            std::this_thread::sleep_for(50ms);
        }
        return std::nullopt;
    }

    // Every report so far.
    std::vector<std::string> All() {
        const std::lock_guard lock(mutex_);
        return reports_;
    }

    std::string Last() {
        const std::lock_guard lock(mutex_);
        return reports_.empty() ? "(no report)" : reports_.back();
    }

  private:
    static std::string Decode(std::string_view text) {
        std::string out;
        for (std::size_t i = 0; i < text.size(); ++i) {
            if (text[i] == '%' && i + 2 < text.size()) {
                out +=
                    static_cast<char>(std::stoi(std::string(text.substr(i + 1, 2)), nullptr, 16));
                i += 2;
            } else {
                out += text[i];
            }
        }
        return out;
    }

    void Serve() {
        while (!stop_) {
            pollfd item{fd_, POLLIN, 0};
            if (poll(&item, 1, 100) != 1) continue;
            const int client = accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (client < 0) continue;
            std::string request;
            char chunk[4096];
            while (request.find("\r\n\r\n") == std::string::npos) {
                pollfd readable{client, POLLIN, 0};
                if (poll(&readable, 1, 1000) != 1) break;
                const ssize_t got = recv(client, chunk, sizeof chunk, 0);
                if (got <= 0) break;
                request.append(chunk, static_cast<std::size_t>(got));
            }
            const auto start = request.find("/report?");
            const auto end = request.find(' ', start == std::string::npos ? 0 : start);
            if (start != std::string::npos && end != std::string::npos) {
                const std::lock_guard lock(mutex_);
                reports_.push_back(
                    Decode(std::string_view(request).substr(start + 8, end - start - 8)));
            }
            constexpr std::string_view kAnswer =
                "HTTP/1.1 204 No Content\r\nAccess-Control-Allow-Origin: *\r\nConnection: "
                "close\r\n\r\n";
            send(client, kAnswer.data(), kAnswer.size(), MSG_NOSIGNAL);
            close(client);
        }
    }

    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::mutex mutex_;
    std::vector<std::string> reports_;
    std::thread thread_;
};

// Headless Chromium showing one page until destroyed; it and everything it started are killed.
class Browser {
  public:
    explicit Browser(const std::string& url) {
        if (!mkdtemp(profile_)) return;
        child_ = StartChromium(profile_, {url}, -1);
    }
    ~Browser() {
        if (child_ > 0) {
            kill(-child_, SIGKILL);
            waitpid(child_, nullptr, 0);
        }
        nftw(profile_, &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    }
    Browser(const Browser&) = delete;
    Browser& operator=(const Browser&) = delete;

  private:
    char profile_[32] = "/tmp/browser-profile-XXXXXX";
    pid_t child_ = -1;
};

// The page reports, every 100 ms: the id it drew when it loaded (a reload draws a new one), the
// paragraph's colour and text, and how far it is scrolled.
constexpr const char* kProbe = R"(
var loadId = String(Math.random()).slice(2);
window.scrollTo(0, 500);
setInterval(function () {
    var p = document.getElementById("text");
    var state = "load=" + loadId + ";color=" + getComputedStyle(p).color + ";text=" +
        p.textContent + ";scroll=" + Math.round(window.scrollY);
    fetch("http://127.0.0.1:REPORT_PORT/report?" + encodeURIComponent(state), {mode: "no-cors"})
        .catch(function () {});
}, 100);
)";

std::string Field(const std::string& report, const std::string& name) {
    const auto start = report.find(name + "=");
    if (start == std::string::npos) return "";
    const auto end = report.find(';', start);
    return report.substr(start + name.size() + 1,
                         end == std::string::npos ? end : end - start - name.size() - 1);
}

class LiveReloadBrowserTest : public ServedSite {
  protected:
    void SetUp() override {
        ASSERT_EQ(access(kChromium, X_OK), 0)
            << "Chromium is missing: run scripts/install-deps.sh test";
        ServedSite::SetUp();
        server_.SetOption(ServeOption::kLiveReload, true);
    }

    // Writes `script`, which reports to REPORT_PORT, as the file `path` reporting to `reports`.
    void WriteReportingScript(const std::string& path, std::string script,
                              const ReportListener& reports) {
        script.replace(script.find("REPORT_PORT"), 11, std::to_string(reports.port()));
        site_.Write(path, script);
    }

    void WritePage(const std::string& text) {
        // The page forbids inline scripts: the reload script must come from its own address.
        site_.Write("page/index.html",
                    "<!DOCTYPE html><html><head><meta charset=\"utf-8\">"
                    "<meta http-equiv=\"Content-Security-Policy\" content=\"script-src 'self'; "
                    "connect-src *\">"
                    "<link rel=\"stylesheet\" href=\"css/look.css\"></head>"
                    "<body style=\"height:5000px\"><p id=\"text\">" +
                        text + "</p><script src=\"probe.js\"></script></body></html>");
    }
};

TEST_F(LiveReloadBrowserTest, StylesheetChangesApplyInPlaceAndPageChangesReload) {
    ReportListener reports;
    ASSERT_NE(reports.port(), 0);
    WriteReportingScript("page/probe.js", kProbe, reports);
    site_.Write("page/css/look.css", "#text { color: rgb(255, 0, 0); }");
    WritePage("first text");

    Browser browser("http://127.0.0.1:" + std::to_string(port_) + "/page/");
    const auto loaded = reports.WaitFor([](const std::string& r) {
        return Field(r, "color") == "rgb(255, 0, 0)" && Field(r, "scroll") == "500";
    });
    ASSERT_TRUE(loaded) << "the page never reported; last: " << reports.Last();

    const auto restyle = [&] {
        site_.Write("page/css/look.css", "#text { color: rgb(0, 0, 255); }");
    };
    restyle();
    const auto restyled = reports.WaitFor(
        [](const std::string& r) { return Field(r, "color") == "rgb(0, 0, 255)"; }, restyle);
    ASSERT_TRUE(restyled) << "the new style never showed; last: " << reports.Last();
    EXPECT_EQ(Field(*restyled, "load"), Field(*loaded, "load")) << "the page was reloaded";
    EXPECT_EQ(Field(*restyled, "scroll"), "500");

    WritePage("second text");
    const auto rewritten =
        reports.WaitFor([](const std::string& r) { return Field(r, "text") == "second text"; });
    ASSERT_TRUE(rewritten) << "the new text never showed; last: " << reports.Last();
    EXPECT_EQ(Field(*rewritten, "color"), "rgb(0, 0, 255)");

    // The site is stopped, the page edited meanwhile, the site started again: the page
    // reconnects and shows the edit.
    ASSERT_TRUE(server_.Stop());
    WritePage("third text");
    std::this_thread::sleep_for(2s);
    ASSERT_TRUE(server_.Start(*CreateStoreMap("port", port_), false));
    const auto reconnected =
        reports.WaitFor([](const std::string& r) { return Field(r, "text") == "third text"; });
    ASSERT_TRUE(reconnected) << "the page did not come back; last: " << reports.Last();

    // The page reloaded; its new event stream may still be connecting.
    WritePage("fourth text");
    EXPECT_TRUE(
        reports.WaitFor([](const std::string& r) { return Field(r, "text") == "fourth text"; },
                        [&] { WritePage("fourth text"); }))
        << "no reload after the restart; last: " << reports.Last();
}

// A change made while the page still loads, before its reload script has run and connected,
// reloads it once it connects. Here a script keeps the page busy for 3 s first; the page asks for
// a script from the report listener just before, which says that it is loading.
TEST_F(LiveReloadBrowserTest, AChangeWhileThePageLoadsReloadsIt) {
    ReportListener reports;
    ASSERT_NE(reports.port(), 0);
    WriteReportingScript("slow/probe.js", kProbe, reports);
    site_.Write("slow/busy.js", "var until = Date.now() + 3000; while (Date.now() < until) {}");
    const auto write_page = [&](const std::string& text) {
        site_.Write("slow/index.html",
                    "<!DOCTYPE html><html><body style=\"height:5000px\"><p id=\"text\">" + text +
                        "</p><script src=\"http://127.0.0.1:" + std::to_string(reports.port()) +
                        "/report?loading=" + text +
                        "\"></script><script src=\"busy.js\"></script>"
                        "<script src=\"probe.js\"></script></body></html>");
    };
    write_page("one");

    Browser browser("http://127.0.0.1:" + std::to_string(port_) + "/slow/");
    ASSERT_TRUE(reports.WaitFor([](const std::string& r) { return r == "loading=one"; }))
        << "the page never loaded; last: " << reports.Last();
    write_page("two");
    EXPECT_TRUE(reports.WaitFor([](const std::string& r) { return Field(r, "text") == "two"; }))
        << "the page kept what it loaded; last: " << reports.Last();
}

// A page that a reload brings back in the same old state (as a service worker answers it from its
// cache) reloads once for it, not again and again. Here the page names an old state itself: its own
// script element comes before the one the server adds.
TEST_F(LiveReloadBrowserTest, APageThatComesBackInItsOldStateDoesNotReloadAgain) {
    ReportListener reports;
    ASSERT_NE(reports.port(), 0);
    WriteReportingScript("cached/probe.js", kProbe, reports);
    site_.Write("cached/index.html",
                "<!DOCTYPE html><html><body style=\"height:5000px\"><p id=\"text\">cached</p>"
                "<script src=\"/.site-launcher/live-reload.js\" data-state=\"1-0\"></script>"
                "<script src=\"probe.js\"></script></body></html>");

    Browser browser("http://127.0.0.1:" + std::to_string(port_) + "/cached/");
    ASSERT_TRUE(reports.WaitFor([](const std::string& r) { return Field(r, "text") == "cached"; }))
        << "the page never loaded; last: " << reports.Last();
    // Each load reports every 100 ms: a page reloading in a loop shows many loads meanwhile.
    std::this_thread::sleep_for(3s);
    std::set<std::string> loads;
    for (const std::string& report : reports.All()) loads.insert(Field(report, "load"));
    EXPECT_LE(loads.size(), 2u) << "the page reloaded again and again";
}

// A page of frames with the reload script, reporting every 200 ms what its frames show and where
// it is: "phase=P;fetched=F;texts=T1,T2,...". The page itself is XHTML, which gets no script, so
// that which frame holds the shared stream is known: the first, alone when it asks for the lock.
// With it, six more; a fetch then shows whether the frames' streams left the site a connection
// (a stream each would hold seven). Once every frame shows the test's change to "two", the frames
// are made afresh, and the one holding the stream is removed.
constexpr const char* kFramesPage = R"(<?xml version="1.0" encoding="utf-8"?>
<html xmlns="http://www.w3.org/1999/xhtml"><head><title>frames</title></head>
<body><script src="frames.js"></script></body></html>)";

// What both frame pages below use: a frame's text, a pause, and waiting until a check holds.
constexpr const char* kFrameHelpers = R"(
function textOf(frame) {
    var p = frame.contentDocument && frame.contentDocument.getElementById("text");
    return p ? p.textContent : "-";
}
function after(ms) { return new Promise(function (resolve) { setTimeout(resolve, ms); }); }
function until(check) {
    return Promise.resolve(check()).then(function (ok) {
        return ok || after(100).then(function () { return until(check); });
    });
}
)";

constexpr const char* kFramesScript = R"(
var frames = [];
var phase = "first";
var fetched = "waiting";

function allShow(text) {
    return function () { return frames.every(function (f) { return textOf(f) === text; }); };
}
function locksHeld(count) {
    return function () {
        return navigator.locks.query().then(function (s) { return s.held.length === count; });
    };
}
function build(text) {
    var first = document.createElement("iframe");
    first.src = "frame.html?first";
    document.body.appendChild(first);
    frames = [first];
    return until(locksHeld(1)).then(function () {
        for (var i = 1; i <= 6; i++) {
            var frame = document.createElement("iframe");
            frame.src = "frame.html?" + i;
            document.body.appendChild(frame);
            frames.push(frame);
        }
        return until(allShow(text));
    });
}

setInterval(function () {
    var state = "phase=" + phase + ";fetched=" + fetched + ";texts=" + frames.map(textOf).join(",");
    fetch("http://127.0.0.1:REPORT_PORT/report?" + encodeURIComponent(state), {mode: "no-cors"})
        .catch(function () {});
}, 200);

build("one").then(function () {
    return after(1000);  // the frames' scripts have connected
}).then(function () {
    var abort = new AbortController();
    setTimeout(function () { abort.abort(); }, 10000);
    return fetch("other.txt", {cache: "no-store", signal: abort.signal})
        .then(function (answer) { return answer.text(); });
}).then(function (text) { fetched = text; }, function () { fetched = "failed"; }).then(function () {
    return until(allShow("two"));
}).then(function () {
    phase = "reloaded";
    frames.forEach(function (f) { document.body.removeChild(f); });
    frames = [];
    return until(locksHeld(0));
}).then(function () {
    return build("two");
}).then(function () {
    document.body.removeChild(frames.shift());
    phase = "holder-gone";
});
)";

std::vector<std::string> Texts(const std::string& report) {
    std::vector<std::string> texts;
    const std::string all = Field(report, "texts");
    for (std::size_t at = 0; at <= all.size();) {
        const auto comma = std::min(all.find(',', at), all.size());
        texts.push_back(all.substr(at, comma - at));
        at = comma + 1;
    }
    return texts;
}

bool AllShow(const std::string& report, std::size_t count, const std::string& text) {
    const auto texts = Texts(report);
    return texts.size() == count &&
           std::all_of(texts.begin(), texts.end(), [&](const auto& t) { return t == text; });
}

TEST_F(LiveReloadBrowserTest, FramesShareOneStreamThatPassesOnWhenItsHolderGoes) {
    ReportListener reports;
    ASSERT_NE(reports.port(), 0);
    WriteReportingScript("frames/frames.js", std::string(kFrameHelpers) + kFramesScript, reports);
    site_.Write("frames/frames.xhtml", kFramesPage);
    site_.Write("frames/other.txt", "other file");
    const auto write_frame = [&](const std::string& text) {
        site_.Write("frames/frame.html",
                    "<!DOCTYPE html><html><body><p id=\"text\">" + text + "</p></body></html>");
    };
    write_frame("one");

    Browser browser("http://127.0.0.1:" + std::to_string(port_) + "/frames/frames.xhtml");
    const auto fetched =
        reports.WaitFor([](const std::string& r) { return Field(r, "fetched") != "waiting"; });
    ASSERT_TRUE(fetched) << "the frames never loaded; last: " << reports.Last();
    EXPECT_EQ(Field(*fetched, "fetched"), "other file") << "the site had no connection left";
    EXPECT_TRUE(AllShow(*fetched, 7, "one")) << *fetched;

    // Every frame reloads: the one holding the stream and those it passes the event to. The page
    // moves on once all seven show the change.
    const auto rewrite_two = [&] { write_frame("two"); };
    rewrite_two();
    const auto two = reports.WaitFor(
        [](const std::string& r) { return Field(r, "phase") != "first"; }, rewrite_two);
    ASSERT_TRUE(two) << "not every frame reloaded; last: " << reports.Last();

    const auto holder_gone = reports.WaitFor([](const std::string& r) {
        return Field(r, "phase") == "holder-gone" && AllShow(r, 6, "two");
    });
    ASSERT_TRUE(holder_gone) << "the frames were not made afresh; last: " << reports.Last();

    // Another frame took the stream over: a change still reloads the six left.
    const auto rewrite_three = [&] { write_frame("three"); };
    rewrite_three();
    EXPECT_TRUE(
        reports.WaitFor([](const std::string& r) { return AllShow(r, 6, "three"); }, rewrite_three))
        << "the stream did not pass on; last: " << reports.Last();
}

// A page of frames with the reload script, reporting every 200 ms how many locks are held and
// what its frames show: "phase=P;locks=N;texts=T1,T2". The first frame takes the shared stream;
// once the site refuses it (live reload switched off) and the lock is free again, a second frame is
// added when the test says so (go.txt appears), and must take the stream over.
constexpr const char* kRefusedStreamScript = R"(
var frames = [];
var phase = "first";
var locks = 0;

function addFrame(name) {
    var frame = document.createElement("iframe");
    frame.src = "frame.html?" + name;
    document.body.appendChild(frame);
    frames.push(frame);
}

setInterval(function () {
    navigator.locks.query().then(function (s) { locks = s.held.length; });
    var state = "phase=" + phase + ";locks=" + locks + ";texts=" + frames.map(textOf).join(",");
    fetch("http://127.0.0.1:REPORT_PORT/report?" + encodeURIComponent(state), {mode: "no-cors"})
        .catch(function () {});
}, 200);

addFrame("first");
until(function () { return locks === 1; }).then(function () {
    phase = "holding";
    return until(function () { return locks === 0; });
}).then(function () {
    phase = "released";
    return until(function () {
        return fetch("go.txt", {cache: "no-store"}).then(function (a) { return a.ok; });
    });
}).then(function () {
    addFrame("second");
    return until(function () { return locks === 1; });
}).then(function () {
    phase = "second";
});
)";

TEST_F(LiveReloadBrowserTest, AStreamTheSiteRefusesPassesItsLockOn) {
    ReportListener reports;
    ASSERT_NE(reports.port(), 0);
    WriteReportingScript("frames/frames.js", std::string(kFrameHelpers) + kRefusedStreamScript,
                         reports);
    site_.Write("frames/frames.xhtml", kFramesPage);
    const auto write_frame = [&](const std::string& text) {
        site_.Write("frames/frame.html",
                    "<!DOCTYPE html><html><body><p id=\"text\">" + text + "</p></body></html>");
    };
    write_frame("one");

    Browser browser("http://127.0.0.1:" + std::to_string(port_) + "/frames/frames.xhtml");
    ASSERT_TRUE(reports.WaitFor([](const std::string& r) {
        return Field(r, "phase") == "holding";
    })) << "the first frame never took the stream; last: "
        << reports.Last();

    // Switched off, the stream ends and its reconnect meets a 404: the lock must pass on.
    server_.SetOption(ServeOption::kLiveReload, false);
    ASSERT_TRUE(reports.WaitFor([](const std::string& r) {
        return Field(r, "phase") == "released";
    })) << "the refused stream kept its lock; last: "
        << reports.Last();

    server_.SetOption(ServeOption::kLiveReload, true);
    site_.Write("frames/go.txt", "go");
    ASSERT_TRUE(reports.WaitFor([](const std::string& r) { return Field(r, "phase") == "second"; }))
        << "the second frame never took the stream; last: " << reports.Last();
    const auto rewrite_two = [&] { write_frame("two"); };
    rewrite_two();
    EXPECT_TRUE(reports.WaitFor(
        [](const std::string& r) { return Field(r, "texts").ends_with(",two"); }, rewrite_two))
        << "the frame opened after switching back on did not reload; last: " << reports.Last();
}

}  // namespace
