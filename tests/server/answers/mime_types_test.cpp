/*
 * Checks the Content-Type that ContentTypeFor picks for a file name, as one parameterized test
 * over a list of names and expected types. The cases pin down a lookup by the last extension in
 * any letter case ("OLD.HTM", "a.JPEG", and "app.js.map" as JSON), with "; charset=utf-8" only on
 * the text types shown, and application/octet-stream for an unknown extension, no extension, a
 * trailing dot, or a name that only starts with a dot.
 */
#include "server/answers/mime_types.h"

#include <gtest/gtest.h>

namespace {

// One file name and the full header value expected for it, charset parameter included.
struct TypeCase {
    std::string name;
    std::string type;
};

class ContentTypeTest : public testing::TestWithParam<TypeCase> {};

TEST_P(ContentTypeTest, FollowsTheExtension) {
    // The name is streamed on failure because the cases get gtest's default numbered names, which
    // do not say which file failed.
    EXPECT_EQ(ContentTypeFor(GetParam().name), GetParam().type) << GetParam().name;
}

// "说明.txt" shows that a non-ASCII stem does not disturb the extension lookup, and "chunk-1.m4s"
// that a hyphen in the stem does not either.
INSTANTIATE_TEST_SUITE_P(
    Names, ContentTypeTest,
    testing::Values(
        TypeCase{"index.html", "text/html; charset=utf-8"},
        TypeCase{"OLD.HTM", "text/html; charset=utf-8"},
        TypeCase{"site.css", "text/css; charset=utf-8"},
        TypeCase{"app.js", "text/javascript; charset=utf-8"},
        TypeCase{"mod.mjs", "text/javascript; charset=utf-8"},
        TypeCase{"data.json", "application/json"}, TypeCase{"app.js.map", "application/json"},
        TypeCase{"a.wasm", "application/wasm"}, TypeCase{"logo.svg", "image/svg+xml"},
        TypeCase{"a.png", "image/png"}, TypeCase{"a.jpg", "image/jpeg"},
        TypeCase{"a.JPEG", "image/jpeg"}, TypeCase{"a.gif", "image/gif"},
        TypeCase{"a.webp", "image/webp"}, TypeCase{"a.avif", "image/avif"},
        TypeCase{"favicon.ico", "image/x-icon"}, TypeCase{"a.bmp", "image/bmp"},
        TypeCase{"a.woff", "font/woff"}, TypeCase{"a.woff2", "font/woff2"},
        TypeCase{"a.ttf", "font/ttf"}, TypeCase{"a.otf", "font/otf"},
        TypeCase{"a.mp4", "video/mp4"}, TypeCase{"a.webm", "video/webm"},
        TypeCase{"a.mp3", "audio/mpeg"}, TypeCase{"a.ogg", "audio/ogg"},
        TypeCase{"a.wav", "audio/wav"}, TypeCase{"a.m4a", "audio/mp4"},
        TypeCase{"a.flac", "audio/flac"}, TypeCase{"a.pdf", "application/pdf"},
        TypeCase{"说明.txt", "text/plain; charset=utf-8"}, TypeCase{"a.xml", "application/xml"},
        TypeCase{"a.csv", "text/csv; charset=utf-8"},
        TypeCase{"site.webmanifest", "application/manifest+json"},
        TypeCase{"subtitles.vtt", "text/vtt; charset=utf-8"},
        TypeCase{"clip.MOV", "video/quicktime"}, TypeCase{"a.ogv", "video/ogg"},
        TypeCase{"a.opus", "audio/ogg"}, TypeCase{"a.tiff", "image/tiff"},
        TypeCase{"README.md", "text/markdown; charset=utf-8"},
        TypeCase{"model.glb", "model/gltf-binary"}, TypeCase{"segment0.ts", "video/mp2t"},
        TypeCase{"chunk-1.m4s", "video/iso.segment"}, TypeCase{"a.jxl", "image/jxl"},
        TypeCase{"IMG_1.HEIC", "image/heic"}, TypeCase{"old.eot", "application/vnd.ms-fontobject"},
        TypeCase{"feed.atom", "application/atom+xml"}, TypeCase{"a.zip", "application/zip"},
        TypeCase{"a.exe", "application/octet-stream"},
        TypeCase{"Makefile", "application/octet-stream"},
        TypeCase{"trailing.", "application/octet-stream"},
        TypeCase{".htaccess", "application/octet-stream"}));

}  // namespace
