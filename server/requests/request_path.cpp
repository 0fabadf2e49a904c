/*
 * Turns a raw request target into decoded path segments plus a query, and builds paths back from
 * segments. ParseRequestTarget refuses control bytes, spaces, a backslash in the path, bad percent
 * escapes and names that are invalid UTF-8 or decode to a slash. It then resolves "." and "..", so
 * no segment climbs above the root.
 */
#include "server/requests/request_path.h"

#include "server/requests/text_codec.h"

namespace {

// Control bytes and spaces are refused anywhere in the target. A backslash is refused in the path
// only: browsers send it raw in a query (a Windows path, a formula), which names no file.
bool IsForbiddenRawByte(unsigned char c) { return c <= 0x20 || c == 0x7F; }

// This check runs after percent decoding, so an escaped slash or backslash cannot put a separator
// inside one name.
bool IsForbiddenNameByte(unsigned char c) { return c < 0x20 || c == 0x7F || c == '/' || c == '\\'; }

}  // namespace

bool IsServableName(std::string_view name) {
    for (char c : name) {
        if (IsForbiddenNameByte(static_cast<unsigned char>(c))) return false;
    }
    return IsValidUtf8(name);
}

std::optional<RequestTarget> ParseRequestTarget(std::string_view raw) {
    if (raw.empty() || raw.front() != '/') return std::nullopt;
    for (char c : raw) {
        if (IsForbiddenRawByte(static_cast<unsigned char>(c))) return std::nullopt;
    }
    RequestTarget target;
    std::string_view path = raw;
    if (const auto mark = raw.find('?'); mark != std::string_view::npos) {
        path = raw.substr(0, mark);
        target.query = std::string(raw.substr(mark + 1));
    }
    if (path.find('\\') != std::string_view::npos) return std::nullopt;
    std::size_t start = 1;
    // The <= lets a trailing '/' yield one final empty name, which marks the target as a
    // directory. Example: "/a/../b/" gives segments {"b"} with directory true; a ".." at the root
    // is simply dropped.
    while (start <= path.size()) {
        std::size_t end = path.find('/', start);
        if (end == std::string_view::npos) end = path.size();
        auto name = PercentDecode(path.substr(start, end - start));
        if (!name || !IsServableName(*name)) return std::nullopt;
        const bool last = end == path.size();
        if (*name == "..") {
            if (!target.segments.empty()) target.segments.pop_back();
            target.directory = last;
        } else if (*name == "." || name->empty()) {
            target.directory = last;
        } else {
            target.segments.push_back(std::move(*name));
            target.directory = false;
        }
        start = end + 1;
    }
    // The root is always a directory, as for "/" or "/..".
    if (target.segments.empty()) target.directory = true;
    return target;
}

std::string EncodePath(const std::vector<std::string>& segments, bool directory) {
    std::string path;
    for (const auto& segment : segments) {
        path += '/';
        path += PercentEncodeSegment(segment);
    }
    // The root encodes as "/" whether or not `directory` is set.
    if (directory || segments.empty()) path += '/';
    return path;
}
