// Compressed files over real HTTP: asked for directly, and negotiated beside the plain file.

#include <fcntl.h>
#include <sys/stat.h>

#include <set>
#include <string>

#include "tests/server/support/http_client.h"
#include "tests/server/support/served_site.h"

namespace {

// Expected for .js whether the plain file or a copy is sent, and also for /app.js.br and
// /Build/game.framework.js.gz: the type follows the name without its .br or .gz.
const std::string kJs = "text/javascript; charset=utf-8";
// The bodies need not be real compressed data: the server never looks inside.
const std::string kPlain = "console.log('plain script, the longest of the three');";
// The three bodies differ in length, so the body and Content-Length each tell which file was sent.
const std::string kBrotli = "BROTLI-BYTES";
const std::string kGzip = "GZIP-BYTES-LONGER";
// Stands for an absent header, through value_or.
const std::string kNone = "(none)";

// Sets a file's modification time.
void SetModified(const std::string& path, timespec when) {
    // Access and modification times are both set to when.
    const timespec times[2] = {when, when};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// Moves a file's modification time one hour back.
void MakeOlder(const std::string& path) {
    struct stat info {};
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    // Keeps the access time and moves only the modification time back.
    timespec times[2] = {info.st_atim, info.st_mtim};
    times[1].tv_sec -= 3600;
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

class PrecompressedTest : public ServedSite {
  protected:
    void SetUp() override {
        ServedSite::SetUp();
        site_.Write("app.js", kPlain);
        site_.Write("app.js.br", kBrotli);
        site_.Write("app.js.gz", kGzip);
        site_.Write("style.css", "body { color: red }");
        site_.Write("style.css.gz", kGzip);
        site_.Write("old.js", kPlain);
        site_.Write("old.js.br", kBrotli);
        MakeOlder(site_.PathOf("old.js.br"));
        site_.Write("Build/game.wasm.br", kBrotli);
        site_.Write("Build/game.data.gz", kGzip);
        site_.Write("Build/game.framework.js.gz", kGzip);
        site_.Write("backup.tar.gz", kGzip);
        site_.Write("solo.js", kPlain);
        // As `brotli -k` leaves them: the copy's time is the file's, cut to the second.
        site_.Write("cut.js", kPlain);
        site_.Write("cut.js.br", kBrotli);
        SetModified(site_.PathOf("cut.js"), {1'700'000'000, 789'000'000});
        // Same second with the nanoseconds cut: the copy must still count as fresh.
        SetModified(site_.PathOf("cut.js.br"), {1'700'000'000, 0});
        // Made earlier in the same second as the file was changed again: stale.
        site_.Write("early.js", kPlain);
        site_.Write("early.js.br", kBrotli);
        // Read together with cut.js.br, a copy stamped at zero nanoseconds in the file's second
        // counts as fresh, but one 0.7 s before the file in that same second does not, so whole
        // seconds alone cannot decide.
        SetModified(site_.PathOf("early.js"), {1'700'000'000, 900'000'000});
        SetModified(site_.PathOf("early.js.br"), {1'700'000'000, 200'000'000});
    }
};

struct EncodingCase {
    std::string name;
    std::string target;
    std::string accept_encoding;  // empty: no header
    std::string body;
    std::string encoding;  // kNone: no Content-Encoding
    std::string type;
    std::string vary;  // kNone: no Vary
};

class EncodingTest : public PrecompressedTest, public testing::WithParamInterface<EncodingCase> {};

TEST_P(EncodingTest, SendsTheChosenRepresentation) {
    const EncodingCase& c = GetParam();
    const std::string header =
        c.accept_encoding.empty() ? "" : "Accept-Encoding: " + c.accept_encoding + "\r\n";
    const HttpResponse response = Get(port_, c.target, header);
    ASSERT_EQ(response.status, 200);
    EXPECT_EQ(response.body, c.body);
    EXPECT_EQ(response.Header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(response.Header("Content-Encoding").value_or(kNone), c.encoding);
    EXPECT_EQ(response.Header("Content-Type").value_or(kNone), c.type);
    EXPECT_EQ(response.Header("Vary").value_or(kNone), c.vary);

    // HEAD sends the same headers and must agree with GET on length, coding and ETag.
    const HttpResponse head = Exchange(port_, MakeRequest("HEAD", c.target, header), true);
    EXPECT_EQ(head.status, 200);
    EXPECT_EQ(head.Header("Content-Length"), std::to_string(c.body.size()));
    EXPECT_EQ(head.Header("Content-Encoding").value_or(kNone), c.encoding);
    EXPECT_EQ(head.Header("ETag"), response.Header("ETag"));
}

const std::string kVary = "Accept-Encoding";
const std::string kChromium = "gzip, deflate, br, zstd";
// Vary for a file asked for by its compressed name, whose answer depends on whether the request is
// a navigation, as these two headers show.
const std::string kByMode = "Sec-Fetch-Mode, Upgrade-Insecure-Requests";

// Brotli wins when both codings are equally welcome and when * is sent. q=0 removes a coding,
// identity or deflate leads to the plain file, and a stale copy is passed over. A file asked for
// by its compressed name is sent coded even without Accept-Encoding, but backup.tar.gz is sent as
// application/gzip with no coding. Vary is absent for solo.js, which has no copies.
INSTANTIATE_TEST_SUITE_P(
    Requests, EncodingTest,
    testing::Values(
        EncodingCase{"NoAcceptEncoding", "/app.js", "", kPlain, kNone, kJs, kVary},
        EncodingCase{"Chromium", "/app.js", kChromium, kBrotli, "br", kJs, kVary},
        EncodingCase{"GzipOnly", "/app.js", "gzip", kGzip, "gzip", kJs, kVary},
        EncodingCase{"BrotliRefused", "/app.js", "br;q=0, gzip", kGzip, "gzip", kJs, kVary},
        EncodingCase{"GzipWeighedHigher", "/app.js", "br;q=0.2, gzip;q=0.9", kGzip, "gzip", kJs,
                     kVary},
        EncodingCase{"Star", "/app.js", "*", kBrotli, "br", kJs, kVary},
        EncodingCase{"StarRefused", "/app.js", "*;q=0", kPlain, kNone, kJs, kVary},
        EncodingCase{"IdentityOnly", "/app.js", "identity", kPlain, kNone, kJs, kVary},
        EncodingCase{"IdentityWeighedHigher", "/app.js", "identity, br;q=0.5", kPlain, kNone, kJs,
                     kVary},
        EncodingCase{"DeflateOnly", "/app.js", "deflate", kPlain, kNone, kJs, kVary},
        EncodingCase{"OnlyGzipBeside", "/style.css", kChromium, kGzip, "gzip",
                     "text/css; charset=utf-8", kVary},
        EncodingCase{"OnlyBrotliAcceptedNoneBeside", "/style.css", "br", "body { color: red }",
                     kNone, "text/css; charset=utf-8", kVary},
        EncodingCase{"StaleSiblingIgnored", "/old.js", kChromium, kPlain, kNone, kJs, kVary},
        EncodingCase{"SiblingStampedToTheSecond", "/cut.js", kChromium, kBrotli, "br", kJs, kVary},
        EncodingCase{"SiblingOlderWithinTheSecond", "/early.js", kChromium, kPlain, kNone, kJs,
                     kVary},
        EncodingCase{"NoSiblings", "/solo.js", kChromium, kPlain, kNone, kJs, kNone},
        EncodingCase{"DirectBrotli", "/Build/game.wasm.br", "", kBrotli, "br", "application/wasm",
                     kByMode},
        EncodingCase{"DirectGzipData", "/Build/game.data.gz", "", kGzip, "gzip",
                     "application/octet-stream", kByMode},
        EncodingCase{"DirectGzipScript", "/Build/game.framework.js.gz", kChromium, kGzip, "gzip",
                     kJs, kNone},
        EncodingCase{"DirectSiblingByName", "/app.js.br", "", kBrotli, "br", kJs, kNone},
        EncodingCase{"TarGzStaysADownload", "/backup.tar.gz", kChromium, kGzip, kNone,
                     "application/gzip", kNone}),
    [](const auto& info) { return info.param.name; });

std::string AcceptEncoding(const std::string& codings) {
    return "Accept-Encoding: " + codings + "\r\n";
}

// Each coding gets its own tag, so a tag stored with one representation cannot revalidate another.
TEST_F(PrecompressedTest, EachCodingHasItsOwnEntityTag) {
    std::set<std::string> tags;
    // Each literal is copied into codings in turn, so identity, br and gzip are each asked for
    // once and must yield three distinct tags.
    for (const std::string codings : {"identity", "br", "gzip"}) {
        const HttpResponse response = Get(port_, "/app.js", AcceptEncoding(codings));
        ASSERT_TRUE(response.Header("ETag")) << codings;
        tags.insert(*response.Header("ETag"));
    }
    EXPECT_EQ(tags.size(), 3u);
}

TEST_F(PrecompressedTest, RevalidatesTheRepresentationItSent) {
    const std::string etag = *Get(port_, "/app.js", AcceptEncoding("br")).Header("ETag");
    const std::string same = AcceptEncoding("br") + "If-None-Match: " + etag + "\r\n";
    const HttpResponse not_modified = Get(port_, "/app.js", same);
    // The 304 repeats the tag and Vary of the brotli answer, so a cache keeps keying it by
    // Accept-Encoding.
    EXPECT_EQ(not_modified.status, 304);
    EXPECT_EQ(not_modified.Header("ETag"), etag);
    EXPECT_EQ(not_modified.Header("Vary"), kVary);

    // The brotli tag says nothing about the gzip copy, which is sent whole.
    const HttpResponse other =
        Get(port_, "/app.js", AcceptEncoding("gzip") + "If-None-Match: " + etag + "\r\n");
    EXPECT_EQ(other.status, 200);
    EXPECT_EQ(other.body, kGzip);
}

TEST_F(PrecompressedTest, RangesCountBytesOfTheCodingSent) {
    // The range counts bytes of the brotli copy: bytes=2-5 of the 12-byte body gives the 4 bytes
    // from offset 2 and Content-Range bytes 2-5/12.
    const HttpResponse part = Get(port_, "/app.js", AcceptEncoding("br") + "Range: bytes=2-5\r\n");
    EXPECT_EQ(part.status, 206);
    EXPECT_EQ(part.body, kBrotli.substr(2, 4));
    EXPECT_EQ(part.Header("Content-Encoding"), "br");
    EXPECT_EQ(part.Header("Content-Range"), "bytes 2-5/" + std::to_string(kBrotli.size()));

    const HttpResponse beyond =
        Get(port_, "/app.js", AcceptEncoding("br") + "Range: bytes=40-\r\n");
    EXPECT_EQ(beyond.status, 416);
    EXPECT_EQ(beyond.Header("Content-Range"), "bytes */" + std::to_string(kBrotli.size()));

    const std::string etag = *Get(port_, "/app.js", AcceptEncoding("br")).Header("ETag");
    // If-Range carries the brotli tag while gzip is chosen, so the range is dropped and the whole
    // gzip copy comes with 200.
    const HttpResponse stale_range =
        Get(port_, "/app.js",
            AcceptEncoding("gzip") + "Range: bytes=0-3\r\nIf-Range: " + etag + "\r\n");
    EXPECT_EQ(stale_range.status, 200);
    EXPECT_EQ(stale_range.body, kGzip);
}

TEST_F(PrecompressedTest, FreshnessIsJudgedAtEachRequest) {
    // At first old.js.br is an hour older than old.js, so the plain file is sent.
    EXPECT_EQ(Get(port_, "/old.js", AcceptEncoding("br")).body, kPlain);
    // Two hours back puts the file behind its sibling, which then stands for it.
    MakeOlder(site_.PathOf("old.js"));
    MakeOlder(site_.PathOf("old.js"));
    EXPECT_EQ(Get(port_, "/old.js", AcceptEncoding("br")).body, kBrotli);
}

// A browser unpacks a coded answer and would save the plain bytes under the compressed name.
TEST_F(PrecompressedTest, OpeningACompressedFileDownloadsItAsStored) {
    site_.Write("data.csv.gz", kGzip);
    // A cors fetch gets the gzip bytes coded, so the script receives the CSV text, typed by the
    // name without .gz.
    const std::string fetch = AcceptEncoding(kChromium) + "Sec-Fetch-Mode: cors\r\n";
    const HttpResponse fetched = Get(port_, "/data.csv.gz", fetch);
    EXPECT_EQ(fetched.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(fetched.Header("Content-Type"), "text/csv; charset=utf-8");
    EXPECT_EQ(fetched.Header("Vary"), kByMode);

    // Browsers send Sec-Fetch-Mode to localhost only; to a LAN address, Upgrade-Insecure-Requests.
    for (const std::string navigation :
         {"Sec-Fetch-Mode: navigate\r\n", "Upgrade-Insecure-Requests: 1\r\n"}) {
        // Names the navigation header in any failure from this round.
        SCOPED_TRACE(navigation);
        const std::string headers = AcceptEncoding(kChromium) + navigation;
        // Navigating gets the stored bytes uncoded, typed as the .gz archive, under a tag that
        // differs from the fetched answer's.
        const HttpResponse opened = Get(port_, "/data.csv.gz", headers);
        EXPECT_EQ(opened.status, 200);
        EXPECT_EQ(opened.body, kGzip);
        EXPECT_EQ(opened.Header("Content-Encoding").value_or(kNone), kNone);
        EXPECT_EQ(opened.Header("Content-Type"), "application/gzip");
        EXPECT_EQ(opened.Header("Vary"), kByMode);
        EXPECT_NE(opened.Header("ETag"), fetched.Header("ETag"));
        // The fetched tag does not revalidate this representation, so a full 200 comes back, again
        // uncoded.
        const HttpResponse revalidated = Get(
            port_, "/data.csv.gz", headers + "If-None-Match: " + *fetched.Header("ETag") + "\r\n");
        EXPECT_EQ(revalidated.status, 200);
        EXPECT_EQ(revalidated.Header("Content-Encoding").value_or(kNone), kNone);
    }

    // A page of a type the browser shows is shown unpacked, as before.
    site_.Write("manual.html.gz", kGzip);
    const HttpResponse shown =
        Get(port_, "/manual.html.gz", AcceptEncoding(kChromium) + "Sec-Fetch-Mode: navigate\r\n");
    EXPECT_EQ(shown.Header("Content-Encoding"), "gzip");
    EXPECT_EQ(shown.Header("Content-Type"), "text/html; charset=utf-8");
    // An html copy stays coded on navigation, and no Vary is sent for it.
    EXPECT_EQ(shown.Header("Vary").value_or(kNone), kNone);
}

// / resolves to index.html, whose gzip copy is chosen and typed as html.
TEST_F(PrecompressedTest, FolderIndexIsNegotiatedToo) {
    site_.Write("index.html.gz", kGzip);
    const HttpResponse response = Get(port_, "/", AcceptEncoding("gzip"));
    EXPECT_EQ(response.body, kGzip);
    EXPECT_EQ(response.Header("Content-Type"), "text/html; charset=utf-8");
    EXPECT_EQ(response.Header("Content-Encoding"), "gzip");
}

}  // namespace
