#pragma once

#include <optional>
#include <string>
#include <string_view>

// Text helpers for URLs and HTML pages.

// ASCII letters, and letters or digits: what URL and HTTP syntax means by them, whatever the
// locale.
bool IsAsciiLetter(char c);
bool IsAsciiAlphanumeric(char c);

// True when `text` is well-formed UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF.
bool IsValidUtf8(std::string_view text);

// The same for the first bytes of a longer text: a sequence cut off at the end may go on beyond.
bool IsValidUtf8Start(std::string_view text);

// Decodes %HH escapes. Nothing for a '%' not followed by two hexadecimal digits.
std::optional<std::string> PercentDecode(std::string_view text);

// The decoded value of the first `name=value` pair of a query string (the part after '?'), or
// nothing when there is none or its escapes are broken.
std::optional<std::string> QueryValue(std::string_view query, std::string_view name);

// Escapes every byte except the unreserved characters (letters, digits, - . _ ~), so the result is
// safe as one path segment of a URL.
std::string PercentEncodeSegment(std::string_view segment);

// Compares two strings with ASCII letters folded to lower case.
bool EqualsIgnoringCase(std::string_view a, std::string_view b);

// True when `text` holds `prefix` from `at` on (at most text.size()), ASCII letters folded.
bool StartsWithIgnoringCase(std::string_view text, std::size_t at, std::string_view prefix);

// True when `text` ends with `suffix`, ASCII letters folded.
bool EndsWithIgnoringCase(std::string_view text, std::string_view suffix);

// `text` without leading and trailing spaces and tabs.
std::string_view TrimSpaces(std::string_view text);

// Tab, line feed, form feed, carriage return and space: the white space of HTML and of encoding
// labels.
bool IsAsciiWhitespace(char c);

// `text` without leading and trailing ASCII white space.
std::string_view TrimAsciiWhitespace(std::string_view text);

// Escapes & < > " ' for use in HTML text and attribute values.
std::string EscapeHtml(std::string_view text);
