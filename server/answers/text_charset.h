#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

// The charset a text answer names. The table's text types name charset=utf-8, but a charset in
// the header outranks a page's <meta charset>, a stylesheet's @charset and the encoding a script
// or stylesheet would take from its page, which turns GBK, Big5 or Shift_JIS pages (and Notepad's
// "ANSI" text files) into mojibake. So an answer names it only when the file's own bytes agree,
// and otherwise sends the bare type, leaving the browser to the file's declaration or its own
// rules. Naming UTF-8 where the bytes agree still matters: under a Chinese locale a page that
// declares nothing would otherwise be read as GBK.

// How many of a file's first bytes are judged.
inline constexpr std::size_t kCharsetWindowBytes = 32 * 1024;

// Whether `content_type` is a text type naming charset=utf-8, which the file's bytes must bear out.
bool NamesUtf8Charset(std::string_view content_type);

// Whether the bytes judged are the whole file, or only its first bytes, where the last sequence may
// go on beyond them.
enum class TextStart { kWholeFile, kFirstBytes };

// `content_type` (naming charset=utf-8) for a file beginning with `start`, of which the first
// kCharsetWindowBytes are judged: as it is when they are UTF-8 (a sequence cut off at their end is
// no fault unless they are the whole file) and an HTML page or stylesheet among them declares no
// other encoding; the bare type otherwise.
std::string_view TextContentType(std::string_view content_type, std::string_view start,
                                 TextStart judged = TextStart::kWholeFile);

// The same for the regular file `fd`, reading its first bytes with one pread.
std::string_view TextContentTypeOfFile(std::string_view content_type, int fd);

// The encoding label a <meta> element within the first 1024 bytes of an HTML page declares, found
// as the browser's prescan finds it (comments and other tags skipped, http-equiv needing
// content-type, a label that names no encoding passed over); nothing when none does.
std::optional<std::string_view> DeclaredHtmlCharset(std::string_view page);

// The label of an @charset rule opening a stylesheet; nothing when it has none.
std::optional<std::string_view> DeclaredCssCharset(std::string_view sheet);
