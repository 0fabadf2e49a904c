#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The pages the server sends while live reload is on carry one script element that loads the
// reload client from the server's reserved folder (never inline, so that a page whose
// Content-Security-Policy forbids inline scripts still reloads).

inline constexpr std::string_view kReservedFolder = ".site-launcher";
inline constexpr std::string_view kReloadScriptPath = "/.site-launcher/live-reload.js";
inline constexpr std::string_view kReloadStreamPath = "/.site-launcher/live-reload";

// HTML files larger than this are sent as they are: reading them whole to add the script would
// hold them in memory.
inline constexpr std::size_t kMaxReloadPageBytes = 8 * 1024 * 1024;

// The script element, naming the state of the folder (ReloadStreams::StateId) when the page was
// sent: a page whose first stream finds another state missed a change while it loaded.
std::string ReloadScriptElement(std::string_view state);

// `html` with the script element inserted before its last "</body>" tag (any letter case; one
// inside a comment, a script, a style, a title or a text area does not count), or appended when it
// has none; a UTF-16 page (with its byte order mark) as it is.
std::string WithReloadScript(std::string_view html, std::string_view state);

// The entity tag of the page with the script naming `state`, told apart from the plain file's
// `etag` (a quoted tag as MakeETag gives) and from the page sent in another state, whose script
// would name an old state.
std::string ReloadPageETag(std::string_view etag, std::string_view state);

// The client script served at kReloadScriptPath.
std::string_view ReloadScript();
