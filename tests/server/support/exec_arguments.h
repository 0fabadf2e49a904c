#pragma once

#include <string>
#include <vector>

// The argument and environment lists of a program about to be started, built before any fork so
// that a child only has to make async-signal-safe calls.

// This process's environment with `changes` ("NAME=value") replacing or adding variables.
std::vector<std::string> MergedEnvironment(const std::vector<std::string>& changes);

// The null-terminated array of pointers into `texts` that exec and posix_spawn take; valid while
// `texts` is unchanged.
std::vector<char*> ExecPointers(std::vector<std::string>& texts);
