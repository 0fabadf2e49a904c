#pragma once

#include <optional>
#include <string>
#include <string_view>

// A request target in absolute form ("http://127.0.0.1:8080/a/b?x=1"), which an HTTP/1.1 server
// must accept although browsers send it only to proxies. Its host then stands in for the Host
// header, and its path is served as an origin-form target would be.
struct AbsoluteTarget {
    std::string host;    // the URL's authority, as a Host header would carry it
    std::string origin;  // the path and query, with "/" for an empty path
};

// True for a target that begins with a URI scheme ("http:", "ftp:", "localhost:"), so is in
// absolute form, rather than a path ("/a"), '*' or something else.
bool IsAbsoluteForm(std::string_view target);

// The parts of an absolute-form target. Nothing unless it is an http URL (the scheme in any letter
// case) that names a host and carries no user information: an https URL cannot have come over
// this plain connection.
std::optional<AbsoluteTarget> SplitAbsoluteTarget(std::string_view target);

// Reduces an absolute-form `target` to its path and query, in place, and puts its host into
// `host`; any other target is left as it is, and so is `host`. False for an absolute-form target
// that SplitAbsoluteTarget refuses.
bool ReduceToOriginForm(std::string& target, std::optional<std::string>& host);
