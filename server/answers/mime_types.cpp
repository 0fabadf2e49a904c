/*
 * Picks a Content-Type from the text after a file name's last dot, lowercased and looked up in a
 * fixed table. ContentTypeFor falls back to a generic binary type when the lookup finds nothing,
 * while KnownContentTypeFor leaves that choice to its caller. MediaType cuts any parameters off a
 * type, such as the charset many text entries carry.
 */
#include "server/answers/mime_types.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <string>
#include <utility>

namespace {

// Searched front to back for an exact match, so every key must be lowercase to be found, and of
// two equal keys the first would win.
constexpr auto kTypes = std::to_array<std::pair<std::string_view, std::string_view>>({
    {"aac", "audio/aac"},
    {"apng", "image/apng"},
    {"atom", "application/atom+xml"},
    {"avif", "image/avif"},
    {"bmp", "image/bmp"},
    {"css", "text/css; charset=utf-8"},
    {"csv", "text/csv; charset=utf-8"},
    {"data", "application/octet-stream"},  // game engines' packed assets (Emscripten, Unity)
    {"eot", "application/vnd.ms-fontobject"},
    {"flac", "audio/flac"},
    {"geojson", "application/geo+json"},
    {"gif", "image/gif"},
    {"glb", "model/gltf-binary"},
    {"gltf", "model/gltf+json"},
    {"gz", "application/gzip"},
    {"heic", "image/heic"},
    {"htm", "text/html; charset=utf-8"},
    {"html", "text/html; charset=utf-8"},
    {"ico", "image/x-icon"},
    {"ics", "text/calendar; charset=utf-8"},
    {"jpeg", "image/jpeg"},
    {"jpg", "image/jpeg"},
    {"js", "text/javascript; charset=utf-8"},
    {"json", "application/json"},
    {"jsonld", "application/ld+json"},
    {"jxl", "image/jxl"},
    {"m3u8", "application/vnd.apple.mpegurl"},
    {"m4a", "audio/mp4"},
    {"m4s", "video/iso.segment"},  // DASH and HLS media segments
    {"m4v", "video/mp4"},
    {"map", "application/json"},
    {"md", "text/markdown; charset=utf-8"},
    {"mid", "audio/midi"},
    {"midi", "audio/midi"},
    {"mjs", "text/javascript; charset=utf-8"},
    {"mkv", "video/x-matroska"},
    {"mov", "video/quicktime"},
    {"mp3", "audio/mpeg"},
    {"mp4", "video/mp4"},
    {"mpd", "application/dash+xml"},
    {"oga", "audio/ogg"},
    {"ogg", "audio/ogg"},
    {"ogv", "video/ogg"},
    {"opus", "audio/ogg"},
    {"otf", "font/otf"},
    {"pdf", "application/pdf"},
    {"png", "image/png"},
    {"rss", "application/rss+xml"},
    {"svg", "image/svg+xml"},
    {"tif", "image/tiff"},
    {"tiff", "image/tiff"},
    {"ts", "video/mp2t"},  // HLS segments, as in nginx; TypeScript is not run by browsers
    {"ttf", "font/ttf"},
    {"txt", "text/plain; charset=utf-8"},
    {"vtt", "text/vtt; charset=utf-8"},  // subtitles: a <track> is loaded only with this type
    {"wasm", "application/wasm"},
    {"wav", "audio/wav"},
    {"weba", "audio/webm"},
    {"webm", "video/webm"},
    {"webmanifest", "application/manifest+json"},
    {"webp", "image/webp"},
    {"woff", "font/woff"},
    {"woff2", "font/woff2"},
    {"xhtml", "application/xhtml+xml"},
    {"xml", "application/xml"},
    {"zip", "application/zip"},
});

constexpr std::string_view kDefault = "application/octet-stream";

}  // namespace

std::string_view MediaType(std::string_view content_type) {
    // With no ';' find gives npos and the whole string is returned. Only the cut is made, so
    // "text/html ;x" keeps its trailing space.
    return content_type.substr(0, content_type.find(';'));
}

std::string_view ContentTypeFor(std::string_view file_name) {
    return KnownContentTypeFor(file_name).value_or(kDefault);
}

std::optional<std::string_view> KnownContentTypeFor(std::string_view file_name) {
    // The last dot counts: "a.tar.gz" gives "gz". A name ending in a dot gives an empty extension,
    // which no entry matches.
    const auto dot = file_name.rfind('.');
    if (dot == std::string_view::npos) return std::nullopt;
    std::string extension(file_name.substr(dot + 1));
    // Going through unsigned char keeps bytes above 127 valid for tolower, and "JPG" becomes
    // "jpg".
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto found = std::find_if(kTypes.begin(), kTypes.end(),
                                    [&](const auto& entry) { return entry.first == extension; });
    if (found == kTypes.end()) return std::nullopt;
    // The view points into the static table, so it stays valid after the temporary extension
    // string is gone.
    return found->second;
}
