#pragma once

#include <optional>
#include <string>
#include <vector>

inline constexpr const char* kChromium = "/usr/bin/chromium";

// Starts headless Chromium on the fresh profile folder `profile` (no sandbox, since tests run as
// root; no GPU; none of its own connections to the internet) with `args` after its own, in a
// process group of its own (so that everything it starts can be killed with it), its standard
// output on `stdout_fd` and its error output dropped, and its temporary files inside `profile`.
// Answers the child's process id, or -1.
int StartChromium(const std::string& profile, const std::vector<std::string>& args, int stdout_fd);

// The DOM headless Chromium renders for `url` (with a fresh profile, removed afterwards), or
// nothing when it fails or outlives a minute. `extra_args` go before the URL, e.g.
// "--virtual-time-budget=5000" to let the page's scripts finish first. Chromium and everything it
// started are killed afterwards.
std::optional<std::string> DumpDom(const std::string& url,
                                   const std::vector<std::string>& extra_args = {});
