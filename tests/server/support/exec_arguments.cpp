/*
 * Builds the argument and environment arrays that exec calls need. MergedEnvironment produces
 * strings, and ExecPointers lends char pointers into them, so callers keep both vectors alive.
 */
#include "tests/server/support/exec_arguments.h"

#include <unistd.h>

std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes) {
    std::vector<std::string> result;
    // An entry is dropped when any change has the same name, the text before its first '='. The
    // changes are then appended in order, so "TMPDIR=/x" replaces an inherited TMPDIR.
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        const std::string name = text.substr(0, text.find('='));
        bool replaced = false;
        for (const std::string& change : changes)
            replaced = replaced || change.substr(0, change.find('=')) == name;
        if (!replaced) result.push_back(text);
    }
    result.insert(result.end(), changes.begin(), changes.end());
    return result;
}

// Non-const access is needed because data() yields a writable char* only on a non-const string.
std::vector<char*> ExecPointers(std::vector<std::string>& texts) {
    std::vector<char*> result;
    for (std::string& text : texts) result.push_back(text.data());
    result.push_back(nullptr);
    return result;
}
