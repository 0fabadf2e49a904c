#pragma once

#include <optional>
#include <string_view>

// The Content-Type for a file name, chosen by its extension (case does not matter);
// application/octet-stream for anything unknown. Text types name charset=utf-8, which an answer
// keeps only when the file's bytes bear it out (text_charset.h).
std::string_view ContentTypeFor(std::string_view file_name);

// A content type without its parameters: "text/html; charset=utf-8" gives "text/html".
std::string_view MediaType(std::string_view content_type);

// The same, but nothing for an extension the table does not know.
std::optional<std::string_view> KnownContentTypeFor(std::string_view file_name);
