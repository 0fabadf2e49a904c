#include "server/live_reload/live_reload_page.h"

#include <algorithm>

#include "server/answers/validators.h"
#include "server/requests/text_codec.h"

extern const unsigned char server_live_reload_script[];
extern const std::size_t server_live_reload_script_size;

namespace {

// True when the tag name `name` (lower case) starts at `at` and ends there: "<body>" and "</body "
// but not "</body-part>".
bool IsTagNamed(std::string_view html, std::size_t at, std::string_view name) {
    if (!StartsWithIgnoringCase(html, at, name)) return false;
    const std::size_t end = at + name.size();
    if (end == html.size()) return true;
    const char next = html[end];
    return next == '>' || next == '/' || next == ' ' || next == '\t' || next == '\n' ||
           next == '\r' || next == '\f';
}

// Where the last "</body>" end tag starts (any letter case), or npos. The text of comments and of
// elements whose content is not markup (scripts, styles, text areas, titles) is passed over: a
// script writing "</body>" into a string must not get the script element in the middle of it.
std::size_t LastBodyEnd(std::string_view html) {
    constexpr std::string_view kRawText[] = {"script", "style", "textarea", "title"};
    std::size_t last = std::string_view::npos;
    std::size_t at = 0;
    while ((at = html.find('<', at)) != std::string_view::npos) {
        if (html.compare(at, 4, "<!--") == 0) {
            const std::size_t end = html.find("-->", at + 4);
            if (end == std::string_view::npos) break;
            at = end + 3;
            continue;
        }
        if (html.compare(at, 2, "</") == 0 && IsTagNamed(html, at + 2, "body")) {
            last = at;
            at += 2;
            continue;
        }
        ++at;
        for (const std::string_view name : kRawText) {
            if (!IsTagNamed(html, at, name)) continue;
            // Its content runs to its own end tag.
            std::size_t end = at;
            while ((end = html.find("</", end)) != std::string_view::npos &&
                   !IsTagNamed(html, end + 2, name)) {
                end += 2;
            }
            at = end == std::string_view::npos ? html.size() : end + 2;
            break;
        }
    }
    return last;
}

}  // namespace

std::string ReloadScriptElement(std::string_view state) {
    return "<script src=\"" + std::string(kReloadScriptPath) + "\" data-state=\"" +
           std::string(state) + "\"></script>";
}

std::string WithReloadScript(std::string_view html, std::string_view state) {
    // ASCII text would be garbage in a UTF-16 page, which a byte order mark tells.
    if (html.starts_with("\xFF\xFE") || html.starts_with("\xFE\xFF")) return std::string(html);
    const std::size_t at = std::min(LastBodyEnd(html), html.size());
    const std::string element = ReloadScriptElement(state);
    std::string page;
    page.reserve(html.size() + element.size());
    page.append(html.substr(0, at));
    page.append(element);
    page.append(html.substr(at));
    return page;
}

std::string ReloadPageETag(std::string_view etag, std::string_view state) {
    return WithTagSuffix(std::string(etag), "-live-" + std::string(state));
}

std::string_view ReloadScript() {
    return {reinterpret_cast<const char*>(server_live_reload_script),
            server_live_reload_script_size};
}
