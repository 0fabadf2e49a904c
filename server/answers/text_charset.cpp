/*
 * Decides whether a text type naming charset=utf-8 keeps that parameter. TextContentTypeOfFile
 * reads up to kCharsetWindowBytes from the file's start and hands them to TextContentType. That
 * function drops to the bare type when an HTML <meta> or a CSS @charset among those bytes declares
 * another known encoding; otherwise it keeps the given type only if the bytes check as UTF-8. The
 * HTML declaration is found by Prescan, whose Run, NextAttribute and MetaCharset all move one
 * shared cursor, at_, through the page's first 1024 bytes, so each picks up where the last one
 * stopped.
 */
#include "server/answers/text_charset.h"

#include <unistd.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "server/answers/encoding_labels.h"
#include "server/answers/mime_types.h"
#include "server/requests/text_codec.h"

namespace {

constexpr std::string_view kUtf8Parameter = "; charset=utf-8";
// Browsers look for a <meta> charset this far into a page before they start decoding it.
constexpr std::size_t kPrescanBytes = 1024;

// Tries each start from `from` on and gives npos once `word` no longer fits:
// FindIgnoringCase("text/html; Charset=x", "charset", 0) gives 11.
std::size_t FindIgnoringCase(std::string_view text, std::string_view word, std::size_t from) {
    for (std::size_t at = from; at + word.size() <= text.size(); ++at) {
        if (StartsWithIgnoringCase(text, at, word)) return at;
    }
    return std::string_view::npos;
}

// The first position from `at` on that is not ASCII white space (text.size() when none is).
std::size_t SkipAsciiWhitespace(std::string_view text, std::size_t at) {
    while (at < text.size() && IsAsciiWhitespace(text[at])) ++at;
    return at;
}

// Walks the bytes of the prescan window, as the browser's prescan does.
class Prescan {
  public:
    // Only the window is kept, and a shorter page is kept whole; the views found point into the
    // caller's page, which must outlive them.
    explicit Prescan(std::string_view page) : page_(page.substr(0, kPrescanBytes)) {}

    // Each branch leaves at_ on the '>' it stopped at, or wherever reading the tag ended, and the
    // step at the loop's end moves one past that; a '<' that starts none of these forms is passed
    // over by that step alone.
    std::optional<std::string_view> Run() {
        // Bytes outside tags and comments say nothing.
        while ((at_ = page_.find('<', at_)) != std::string_view::npos) {
            if (page_.compare(at_, 4, "<!--") == 0) {
                // "<!-->" closes itself: the "-->" may share the comment's opening dashes.
                const std::size_t end = page_.find("-->", at_ + 2);
                // A comment left open hides the rest of the window, so the page declares nothing.
                if (end == std::string_view::npos) return std::nullopt;
                at_ = end + 2;
            } else if (StartsWithIgnoringCase(page_, at_, "<meta") && at_ + 5 < page_.size() &&
                       (IsAsciiWhitespace(page_[at_ + 5]) || page_[at_ + 5] == '/')) {
                // at_ now rests on the white space or '/' after the name, which NextAttribute
                // skips; when this element declares nothing, the scan goes on from where its
                // attributes ended.
                at_ += 5;
                if (auto label = MetaCharset()) return label;
            } else if (IsTagStart()) {
                while (at_ < page_.size() && !IsAsciiWhitespace(page_[at_]) && page_[at_] != '>')
                    ++at_;
                // Reading the attributes, rather than jumping to the next '>', keeps markup inside
                // a quoted value from counting: in <a title="<meta charset=gbk>"> nothing is
                // declared.
                while (NextAttribute()) {
                }
            } else if (page_.compare(at_, 2, "<!") == 0 || page_.compare(at_, 2, "</") == 0 ||
                       page_.compare(at_, 2, "<?") == 0) {
                // Declarations, processing instructions and a "</" not followed by a letter are
                // skipped to their first '>'; with none left, nothing more in the window can
                // declare.
                at_ = page_.find('>', at_ + 2);
                if (at_ == std::string_view::npos) return std::nullopt;
            }
            ++at_;
        }
        return std::nullopt;
    }

  private:
    struct Attribute {
        std::string_view name;  // in any letter case
        std::string_view value;
    };

    // The '<' alone, or "</", must be followed by an ASCII letter: "<p" and "</p" start tags, "<3"
    // and "</ " do not. The bound check keeps a '<' at the window's end from being read past.
    bool IsTagStart() const {
        const std::size_t letter = at_ + (page_.compare(at_, 2, "</") == 0 ? 2 : 1);
        return page_[at_] == '<' && letter < page_.size() && IsAsciiLetter(page_[letter]);
    }

    // The next attribute of the tag being read; nothing at its '>' or the window's end.
    std::optional<Attribute> NextAttribute() {
        while (at_ < page_.size() && (IsAsciiWhitespace(page_[at_]) || page_[at_] == '/')) ++at_;
        // A '>' is left under at_ rather than consumed, so every later call stops there too and
        // Run steps over it.
        if (at_ >= page_.size() || page_[at_] == '>') return std::nullopt;
        Attribute attribute;
        const std::size_t name_start = at_;
        for (;; ++at_) {
            if (at_ >= page_.size()) return std::nullopt;
            const char c = page_[at_];
            // An '=' as the name's first byte belongs to the name: in `==a` the name is "=" and
            // the value "a".
            if (c == '=' && at_ > name_start) break;
            if (IsAsciiWhitespace(c) || c == '/' || c == '>') break;
        }
        attribute.name = page_.substr(name_start, at_ - name_start);
        // A name ended by '/' or '>' has an empty value, and at_ stays on that byte for the next
        // call.
        if (page_[at_] == '/' || page_[at_] == '>') return attribute;
        if (IsAsciiWhitespace(page_[at_])) {
            at_ = SkipAsciiWhitespace(page_, at_);
            if (at_ >= page_.size() || page_[at_] != '=') return attribute;
        }
        at_ = SkipAsciiWhitespace(page_, at_ + 1);  // past '='
        if (at_ >= page_.size()) return std::nullopt;
        if (page_[at_] == '"' || page_[at_] == '\'') {
            // The value runs to the same kind of quote; one left unclosed within the window gives
            // nothing, with at_ left on the opening quote.
            const std::size_t close = page_.find(page_[at_], at_ + 1);
            if (close == std::string_view::npos) return std::nullopt;
            attribute.value = page_.substr(at_ + 1, close - at_ - 1);
            at_ = close + 1;
            return attribute;
        }
        if (page_[at_] == '>') return attribute;
        // An unquoted value stops only at white space or '>', so `charset=utf-8/>` gives "utf-8/".
        const std::size_t start = at_;
        while (at_ < page_.size() && !IsAsciiWhitespace(page_[at_]) && page_[at_] != '>') ++at_;
        attribute.value = page_.substr(start, at_ - start);
        return attribute;
    }

    // The label the <meta> element being read declares, if any. A charset attribute naming nothing
    // declares nothing, but still keeps a later content attribute from declaring.
    std::optional<std::string_view> MetaCharset() {
        // Names met so far: only the first attribute of each name, compared without regard to
        // letter case, counts.
        std::vector<std::string_view> seen;
        bool got_pragma = false;
        // Stays empty until a content attribute with a known label, or any charset attribute, is
        // seen; true means the label came through content and so needs http-equiv=content-type.
        std::optional<bool> need_pragma;
        std::optional<std::string_view> charset;
        while (auto attribute = NextAttribute()) {
            const auto is = [&](std::string_view name) {
                return EqualsIgnoringCase(attribute->name, name);
            };
            if (std::any_of(seen.begin(), seen.end(), is)) continue;
            seen.push_back(attribute->name);
            if (is("http-equiv")) {
                if (EqualsIgnoringCase(attribute->value, "content-type")) got_pragma = true;
            } else if (is("content")) {
                const auto label = CharsetInContent(attribute->value);
                if (label && IsEncodingLabel(*label) && !charset) {
                    charset = label;
                    need_pragma = true;
                }
            } else if (is("charset")) {
                // Trimmed, so `charset=" gbk "` gives "gbk".
                charset = TrimAsciiWhitespace(attribute->value);
                need_pragma = false;
            }
        }
        // A charset attribute naming no encoding leaves the page undeclared by this element.
        if (!need_pragma || (*need_pragma && !got_pragma) || !charset ||
            !IsEncodingLabel(*charset)) {
            // <meta content="text/html; charset=gbk"> alone ends here, since its label came
            // through content and no http-equiv=content-type was seen.
            return std::nullopt;
        }
        return charset;
    }

    // "text/html; charset=gbk" names gbk.
    static std::optional<std::string_view> CharsetInContent(std::string_view content) {
        // Each "charset" not followed, after white space, by '=' is passed over and the search
        // resumes just after it: in "charsetx; charset=utf-8" the match at 0 is skipped and
        // "utf-8" is found at 18.
        std::size_t at = 0;
        while ((at = FindIgnoringCase(content, "charset", at)) != std::string_view::npos) {
            at = SkipAsciiWhitespace(content, at + 7);
            if (at >= content.size() || content[at] != '=') continue;
            at = SkipAsciiWhitespace(content, at + 1);
            if (at >= content.size()) return std::nullopt;
            if (content[at] == '"' || content[at] == '\'') {
                const std::size_t close = content.find(content[at], at + 1);
                if (close == std::string_view::npos) return std::nullopt;
                return TrimAsciiWhitespace(content.substr(at + 1, close - at - 1));
            }
            std::size_t end = at;
            while (end < content.size() && !IsAsciiWhitespace(content[end]) &&
                   content[end] != ';') {
                ++end;
            }
            return content.substr(at, end - at);
        }
        return std::nullopt;
    }

    std::string_view page_;
    std::size_t at_ = 0;
};

}  // namespace

bool NamesUtf8Charset(std::string_view content_type) {
    // An exact suffix match in this letter case: "text/plain;charset=utf-8" or "; charset=UTF-8"
    // does not count.
    return content_type.ends_with(kUtf8Parameter);
}

std::optional<std::string_view> DeclaredHtmlCharset(std::string_view page) {
    return Prescan(page).Run();
}

std::optional<std::string_view> DeclaredCssCharset(std::string_view sheet) {
    constexpr std::string_view kOpening = "@charset \"";
    // The rule must open the sheet in exactly this form: lower case, one space, a double quote.
    if (!sheet.starts_with(kOpening)) return std::nullopt;
    sheet = sheet.substr(0, kPrescanBytes);
    // The label ends at the first '"' or ';', which must begin `";` and lie within the window:
    // `@charset "gbk";` gives gbk, while `@charset "a;b";` gives nothing.
    const std::size_t close = sheet.find_first_of("\";", kOpening.size());
    if (close == std::string_view::npos || sheet.compare(close, 2, "\";") != 0) {
        return std::nullopt;
    }
    return sheet.substr(kOpening.size(), close - kOpening.size());
}

std::string_view TextContentType(std::string_view content_type, std::string_view start,
                                 TextStart judged) {
    const std::string_view bare = MediaType(content_type);
    // A `start` longer than the window is cut to it and so judged as first bytes even when the
    // caller said kWholeFile: 40000 bytes passed as a whole file are judged as their first 32768.
    const bool cut = judged == TextStart::kFirstBytes || start.size() > kCharsetWindowBytes;
    start = start.substr(0, kCharsetWindowBytes);
    std::optional<std::string_view> declared;
    if (bare == "text/html") declared = DeclaredHtmlCharset(start);
    // A stylesheet's @charset naming no encoding is passed over, as browsers do.
    if (bare == "text/css") declared = DeclaredCssCharset(start);
    // A declaration of another known encoding wins over the bytes, so an ASCII-only page declaring
    // gbk still gets the bare type; a label meaning UTF-8, or one IsEncodingLabel rejects, falls
    // through to the byte check.
    if (declared && IsEncodingLabel(*declared) && !LabelMeansUtf8(*declared)) return bare;
    return (cut ? IsValidUtf8Start(start) : IsValidUtf8(start)) ? content_type : bare;
}

std::string_view TextContentTypeOfFile(std::string_view content_type, int fd) {
    // The buffer is left uninitialised; only the `size` bytes that pread wrote are looked at.
    const auto start = std::make_unique_for_overwrite<char[]>(kCharsetWindowBytes);
    const ssize_t got = pread(fd, start.get(), kCharsetWindowBytes, 0);
    // A failed read (-1) counts as zero bytes, judged as an empty whole file.
    const std::size_t size = got > 0 ? static_cast<std::size_t>(got) : 0;
    // A read that stops short has reached the file's end.
    return TextContentType(
        content_type, std::string_view(start.get(), size),
        size < kCharsetWindowBytes ? TextStart::kWholeFile : TextStart::kFirstBytes);
}
