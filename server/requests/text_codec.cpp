/*
 * Text helpers for URL queries, percent-encoding, UTF-8 validation, ASCII case-insensitive
 * matching, trimming and HTML escaping, with no shared state. QueryValue splits a query on '&',
 * picks the first `name=` pair and hands its value to PercentDecode. Both UTF-8 checks run through
 * CheckUtf8 and differ only in whether a sequence may be cut off at the end. EndsWithIgnoringCase
 * relies on StartsWithIgnoringCase, which relies on EqualsIgnoringCase and LowerAscii.
 */
#include "server/requests/text_codec.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace {

// Returns -1 for a non-hex character, which PercentDecode treats as a broken escape; for example,
// 'b' gives 11.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool IsUnreserved(char c) {
    return IsAsciiAlphanumeric(c) || c == '-' || c == '.' || c == '_' || c == '~';
}

// Continuation bytes have the form 10xxxxxx; for example, 0xA9 & 0xC0 is 0x80.
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Only A-Z are folded, so bytes of 0x80 and above must match exactly.
char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

bool IsAsciiAlphanumeric(char c) { return IsAsciiLetter(c) || (c >= '0' && c <= '9'); }

namespace {

// Well-formed UTF-8; with `cut_end`, the last sequence may stop short (the text goes on beyond).
// Checked here by hand: the only decoder among the libraries we link is glibc's, whose mbrtowc
// follows the process's locale and whose iconv needs a converter and an output buffer, and ICU
// would be a large dependency for a few lines.
bool CheckUtf8(std::string_view text, bool cut_end) {
    std::size_t i = 0;
    while (i < text.size()) {
        // ASCII, the bulk of most text, eight bytes at a time.
        std::uint64_t eight = 0;
        // The fast path runs only when eight whole bytes remain. The mask tests the top bit of
        // each byte, so byte order does not matter, and memcpy avoids an unaligned read.
        if (text.size() - i >= sizeof eight) {
            std::memcpy(&eight, text.data() + i, sizeof eight);
            if ((eight & 0x8080808080808080u) == 0) {
                i += sizeof eight;
                continue;
            }
        }
        const auto lead = static_cast<unsigned char>(text[i]);
        if (lead < 0x80) {
            ++i;
            continue;
        }
        std::size_t length = 0;
        unsigned char low = 0x80;  // allowed range of the second byte
        unsigned char high = 0xBF;
        // 0xC0, 0xC1, 0xF5 and above, and a stray continuation byte all fall through to the final
        // rejection.
        if (lead >= 0xC2 && lead <= 0xDF) {
            length = 2;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            length = 3;
            if (lead == 0xE0) low = 0xA0;   // overlong
            if (lead == 0xED) high = 0x9F;  // surrogates
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            length = 4;
            if (lead == 0xF0) low = 0x90;   // overlong
            if (lead == 0xF4) high = 0x8F;  // above U+10FFFF
        } else {
            return false;
        }
        // `present` clamps the sequence to the bytes left. With `cut_end`, a text ending in E2 82
        // is accepted once 0x82 passes the 80..BF range check.
        const std::size_t present = std::min(length, text.size() - i);
        if (present < length && !cut_end) return false;
        // Only the second byte has a narrowed range; later bytes just need to be continuation
        // bytes.
        if (present > 1) {
            const auto second = static_cast<unsigned char>(text[i + 1]);
            if (second < low || second > high) return false;
        }
        for (std::size_t k = 2; k < present; ++k) {
            if (!IsContinuation(static_cast<unsigned char>(text[i + k]))) return false;
        }
        i += present;
    }
    return true;
}

}  // namespace

bool IsValidUtf8(std::string_view text) { return CheckUtf8(text, false); }

bool IsValidUtf8Start(std::string_view text) { return CheckUtf8(text, true); }

std::optional<std::string> PercentDecode(std::string_view text) {
    std::string decoded;
    decoded.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            decoded += text[i];
            continue;
        }
        // The '%' needs two more characters, so a trailing "%4" fails.
        if (text.size() - i < 3) return std::nullopt;
        const int high = HexValue(text[i + 1]);
        const int low = HexValue(text[i + 2]);
        if (high < 0 || low < 0) return std::nullopt;
        // For example, "%41" gives 4*16+1 = 65, which is 'A'. Here i += 2 plus the loop's
        // increment steps past all three characters, and '+' is left as it is.
        decoded += static_cast<char>(high * 16 + low);
        i += 2;
    }
    return decoded;
}

std::optional<std::string> QueryValue(std::string_view query, std::string_view name) {
    while (!query.empty()) {
        const auto end = query.find('&');
        const std::string_view pair = query.substr(0, end);
        // A pair with nothing after the name is skipped, while "a=" gives an empty value. The
        // first match decides, even if its escapes are broken.
        if (pair.size() > name.size() && pair.starts_with(name) && pair[name.size()] == '=') {
            return PercentDecode(pair.substr(name.size() + 1));
        }
        if (end == std::string_view::npos) break;
        query.remove_prefix(end + 1);
    }
    return std::nullopt;
}

std::string PercentEncodeSegment(std::string_view segment) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    encoded.reserve(segment.size());
    for (char c : segment) {
        const auto byte = static_cast<unsigned char>(c);
        if (IsUnreserved(c)) {
            encoded += c;
        } else {
            encoded += '%';
            // The byte is unsigned, so each nibble indexes 0..15; for example, '/' (0x2F) becomes
            // "%2F".
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 0x0F];
        }
    }
    return encoded;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
    }
    return true;
}

bool StartsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix) {
    // `at` must not exceed text.size(), or the subtraction wraps around.
    return text.size() - at >= prefix.size() &&
           EqualsIgnoringCase(text.substr(at, prefix.size()), prefix);
}

// Only spaces and tabs are trimmed, unlike TrimAsciiWhitespace.
std::string_view TrimSpaces(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix) {
    // The size test comes first so that text.size() - suffix.size() cannot wrap.
    return text.size() >= suffix.size() &&
           StartsWithIgnoringCase(text, text.size() - suffix.size(), suffix);
}

bool IsAsciiWhitespace(char c) {
    return c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

std::string_view TrimAsciiWhitespace(std::string_view text) {
    while (!text.empty() && IsAsciiWhitespace(text.front())) text.remove_prefix(1);
    while (!text.empty() && IsAsciiWhitespace(text.back())) text.remove_suffix(1);
    return text;
}

// Each input byte is escaped once in a single pass, so text already escaped is escaped again:
// "&lt;" becomes "&amp;lt;".
std::string EscapeHtml(std::string_view text) {
    std::string escaped;
    escaped.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            case '\'':
                escaped += "&#39;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}
