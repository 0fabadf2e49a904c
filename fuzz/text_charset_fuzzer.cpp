// A text answer's type is either the table's (naming UTF-8) or its bare form, whatever the file's
// first bytes; a charset found in a page is a known label inside its first 1024 bytes. The first
// input byte picks the type and whether the rest is the whole file or only its start.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "server/answers/encoding_labels.h"
#include "server/answers/mime_types.h"
#include "server/answers/text_charset.h"
#include "server/requests/text_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static constexpr std::array<std::string_view, 3> kTypes = {
        "text/html; charset=utf-8", "text/css; charset=utf-8", "text/plain; charset=utf-8"};
    if (size == 0) return 0;
    const std::string_view type = kTypes[data[0] % kTypes.size()];
    const TextStart judged =
        (data[0] / kTypes.size()) % 2 ? TextStart::kFirstBytes : TextStart::kWholeFile;
    const std::string_view start(reinterpret_cast<const char*>(data) + 1, size - 1);

    const std::string_view chosen = TextContentType(type, start, judged);
    const std::string_view bare = MediaType(type);
    if (chosen != type && chosen != bare) std::abort();
    // Nothing but its bytes can take the label from a file that declares nothing.
    const bool declares =
        start.find('<') != std::string_view::npos || start.starts_with("@charset");
    const std::string_view window = start.substr(0, kCharsetWindowBytes);
    const bool cut = judged == TextStart::kFirstBytes || start.size() > window.size();
    const bool valid = cut ? IsValidUtf8Start(window) : IsValidUtf8(window);
    if (!declares && valid && chosen != type) std::abort();
    if (!valid && chosen != bare) std::abort();

    if (const auto label = DeclaredHtmlCharset(start)) {
        if (label->data() < start.data() || label->data() + label->size() > start.data() + 1024 ||
            !IsEncodingLabel(*label)) {
            std::abort();
        }
    }
    return 0;
}
