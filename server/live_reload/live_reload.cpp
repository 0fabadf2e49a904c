/*
 * Builds live reload on a ChangeWatcher. IsOwnFile is passed as the watcher's ignore rule, so the
 * program's own writes never enter a batch. The batch handler then drops side files and, if any
 * path is left, sends one event through ReloadStreams. The tick handler sends keep-alives. The
 * helpers below judge a path mostly by its last component.
 */
#include "server/live_reload/live_reload.h"

#include <algorithm>
#include <cctype>

#include "server/live_reload/reload_streams.h"
#include "server/requests/text_codec.h"

namespace {

bool AllDigits(std::string_view text) {
    return !text.empty() &&
           std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// ".write-<process>-<counter>.tmp", the name site::write_whole_file gives its temporary file.
bool IsWriterTemporary(std::string_view name) {
    // For example, ".write-12-3.tmp" has the middle "12-3", which splits at the dash into two runs
    // of digits, so it matches.
    constexpr std::string_view kPrefix = ".write-";
    constexpr std::string_view kSuffix = ".tmp";
    // The size check leaves a middle of at least one character, so ".write-.tmp" fails here;
    // ".write--.tmp" passes it but fails AllDigits, which rejects empty runs.
    if (name.size() <= kPrefix.size() + kSuffix.size() || !name.starts_with(kPrefix) ||
        !name.ends_with(kSuffix)) {
        return false;
    }
    const std::string_view middle =
        name.substr(kPrefix.size(), name.size() - kPrefix.size() - kSuffix.size());
    const auto dash = middle.find('-');
    return dash != std::string_view::npos && AllDigits(middle.substr(0, dash)) &&
           AllDigits(middle.substr(dash + 1));
}

std::string_view LastPart(std::string_view path) {
    const auto slash = path.rfind('/');
    return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// Files editors keep beside the one being edited, written while typing and not part of the site:
// vim's swap files (".page.html.swp", ".swo", …), Kate's, backups ("page.html~"), Emacs' lock and
// auto-save files (".#page.html", "#page.html#"), JetBrains' safe-write copies.
bool IsEditorFile(std::string_view name) {
    // A leading dot, ".sw" and a lower-case last letter, so ".page.html.swp" and ".swo" both
    // match.
    const bool vim_swap = name.size() > 4 && name.front() == '.' &&
                          name.substr(name.size() - 4, 3) == ".sw" &&
                          std::islower(static_cast<unsigned char>(name.back()));
    return vim_swap || name.ends_with(".kate-swp") || name.ends_with('~') ||
           name.starts_with(".#") ||
           (name.size() > 1 && name.front() == '#' && name.back() == '#') ||
           name.ends_with("___jb_tmp___") || name.ends_with("___jb_old___");
}

// Anything inside a version control folder (git status rewrites .git/index).
bool IsInVersionControl(std::string_view path) {
    for (const std::string_view folder : {".git", ".hg", ".svn"}) {
        // Later occurrences are retried from at + 1. In "my.git/.git/index", the first match at 2
        // follows 'y' and fails; the second, at 7, follows '/' and matches.
        for (std::size_t at = path.find(folder); at != std::string_view::npos;
             at = path.find(folder, at + 1)) {
            const std::size_t end = at + folder.size();
            // The name must be a whole folder component followed by '/', so ".github/x" and a bare
            // ".git" do not count.
            if ((at == 0 || path[at - 1] == '/') && end < path.size() && path[end] == '/') {
                return true;
            }
        }
    }
    return false;
}

}  // namespace

LiveReload::LiveReload(std::string root, ReloadStreams& streams, ChangeWatcher::Timing timing)
    : watcher_(
          std::move(root), &IsOwnFile,
          [&streams](std::vector<std::string> paths) {
              std::erase_if(paths, IsSideFile);
              if (paths.empty()) return;
              // The event's data is the batch's last path; the empty path, standing for the whole
              // folder, goes out as "/".
              streams.Send(EventFor(paths), paths.back().empty() ? "/" : paths.back());
          },
          [&streams] { streams.KeepAlive(); }, timing) {}

std::string_view LiveReload::EventFor(const std::vector<std::string>& paths) {
    const bool all_css = std::all_of(paths.begin(), paths.end(), [](const std::string& path) {
        return EndsWithIgnoringCase(path, ".css");
    });
    // all_of is true on an empty list, so an empty batch would otherwise give "css".
    return all_css && !paths.empty() ? "css" : "reload";
}

bool LiveReload::IsOwnFile(const std::string& path) {
    if (path == "Config.web") return true;
    return IsWriterTemporary(LastPart(path));
}

bool LiveReload::IsSideFile(const std::string& path) {
    return IsEditorFile(LastPart(path)) || IsInVersionControl(path);
}
