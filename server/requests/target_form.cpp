/*
 * Detects request targets in absolute form and reduces an http one to its origin-form path and
 * query, handing back its authority as the host. ReduceToOriginForm is the entry point: a target
 * without a scheme passes untouched. A scheme other than http, a missing "//", an empty authority
 * or one containing '@' makes it fail.
 */
#include "server/requests/target_form.h"

#include <algorithm>
#include <utility>

#include "server/requests/text_codec.h"

namespace {

bool IsSchemeChar(char c) { return IsAsciiAlphanumeric(c) || c == '+' || c == '-' || c == '.'; }

// The scheme's length when `target` starts with one followed by ':', otherwise 0.
std::size_t SchemeLength(std::string_view target) {
    if (target.empty() || !IsAsciiLetter(target.front())) return 0;
    std::size_t length = 1;
    while (length < target.size() && IsSchemeChar(target[length])) ++length;
    return length < target.size() && target[length] == ':' ? length : 0;
}

}  // namespace

bool IsAbsoluteForm(std::string_view target) { return SchemeLength(target) > 0; }

std::optional<AbsoluteTarget> SplitAbsoluteTarget(std::string_view target) {
    const std::size_t scheme = SchemeLength(target);
    if (scheme == 0 || !EqualsIgnoringCase(target.substr(0, scheme), "http")) return std::nullopt;
    std::string_view rest = target.substr(scheme + 1);
    if (!rest.starts_with("//")) return std::nullopt;
    rest.remove_prefix(2);
    const std::size_t end = std::min(rest.find_first_of("/?#"), rest.size());
    const std::string_view host = rest.substr(0, end);
    if (host.empty() || host.find('@') != std::string_view::npos) return std::nullopt;
    const std::string_view path = rest.substr(end);
    AbsoluteTarget absolute{std::string(host), path.starts_with('/') ? "" : "/"};
    absolute.origin += path;
    return absolute;
}

bool ReduceToOriginForm(std::string& target, std::optional<std::string>& host) {
    if (!IsAbsoluteForm(target)) return true;
    std::optional<AbsoluteTarget> absolute = SplitAbsoluteTarget(target);
    if (!absolute) return false;
    // `target` is overwritten only after the split succeeds, so a refused target stays as the
    // client sent it.
    target = std::move(absolute->origin);
    host = std::move(absolute->host);
    return true;
}
