// The live reload script element is inserted once, whole, and nothing of the page is lost or
// changed around it; a UTF-16 page is left as it is.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "server/live_reload/live_reload_page.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view html(reinterpret_cast<const char*>(data), size);
    const std::string page = WithReloadScript(html, "1-2");
    if (html.starts_with("\xFF\xFE") || html.starts_with("\xFE\xFF")) {
        if (page != html) std::abort();
        return 0;
    }
    const std::string element = ReloadScriptElement("1-2");
    if (page.size() != html.size() + element.size()) std::abort();
    // The page matches the file up to the insertion point, which cannot lie beyond the first byte
    // where they differ.
    const auto first_difference = static_cast<std::size_t>(
        std::mismatch(html.begin(), html.end(), page.begin()).first - html.begin());
    const std::size_t lowest =
        first_difference > element.size() ? first_difference - element.size() : 0;
    for (std::size_t at = lowest; at <= first_difference; ++at) {
        if (page.compare(at, element.size(), element) == 0 &&
            std::string_view(page).substr(at + element.size()) == html.substr(at)) {
            return 0;
        }
    }
    std::abort();
}
