/*
 * Starts headless Chromium and captures the DOM it prints. StartChromium builds the command and
 * environment before forking, then puts the child into its own process group with its output
 * redirected. DumpDom creates a temporary profile and reads Chromium's output through a pipe until
 * it exits or a minute passes. It then kills the whole process group and removes the profile. The
 * result counts only when the exit status is 0.
 */
#include "tests/server/support/headless_chromium.h"

#include <fcntl.h>
#include <ftw.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>

#include "tests/server/support/exec_arguments.h"

namespace {

using namespace std::chrono_literals;

constexpr auto kBrowserLimit = 60s;

// This is the nftw callback. With FTW_DEPTH, a folder's contents come before the folder, so remove
// succeeds on it. A non-zero return stops the walk.
int RemoveEntry(const char* path, const struct stat*, int, FTW*) { return remove(path); }

}  // namespace

int StartChromium(const std::string& profile, const std::vector<std::string>& args, int stdout_fd) {
    std::vector<std::string> command{kChromium,
                                     "--headless",
                                     "--no-sandbox",
                                     "--disable-gpu",
                                     "--no-first-run",
                                     "--disable-background-networking",
                                     "--disable-component-update",
                                     "--disable-sync",
                                     "--user-data-dir=" + profile};
    command.insert(command.end(), args.begin(), args.end());
    // Chromium keeps its single-instance socket in a folder of its own under TMPDIR and removes
    // it only on a clean exit; with TMPDIR inside the profile, a killed browser leaves nothing.
    std::vector<std::string> environment = MergedEnvironment({"TMPDIR=" + profile});
    // The pointer arrays are built before the fork, so the child only calls setpgid, open, dup2,
    // execve and _exit.
    const std::vector<char*> argv = ExecPointers(command);
    const std::vector<char*> envp = ExecPointers(environment);
    const pid_t child = fork();
    if (child == 0) {
        // setpgid is called in both processes, so the group exists whichever runs first, before
        // the parent can signal -child.
        setpgid(0, 0);
        const int null = open("/dev/null", O_WRONLY);
        dup2(stdout_fd >= 0 ? stdout_fd : null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execve(kChromium, argv.data(), envp.data());
        // _exit(127) reports a failed execve without running the parent's exit handlers in the
        // child.
        _exit(127);
    }
    // On fork failure, -1 is returned unchanged.
    if (child > 0) setpgid(child, child);
    return child;
}

std::optional<std::string> DumpDom(const std::string& url,
                                   const std::vector<std::string>& extra_args) {
    char profile[] = "/tmp/browser-profile-XXXXXX";
    if (!mkdtemp(profile)) return std::nullopt;
    std::vector<std::string> args{"--dump-dom"};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    args.push_back(url);
    int out[2];
    // O_CLOEXEC keeps the pipe ends out of the exec'd browser. Only the dup2'd copy on standard
    // output reaches it. The parent closes its write end so a read can see end of file.
    if (pipe2(out, O_CLOEXEC) != 0) return std::nullopt;
    const pid_t child = StartChromium(profile, args, out[1]);
    close(out[1]);
    std::string dom;
    bool exited = false;
    int status = 0;
    const auto deadline = std::chrono::steady_clock::now() + kBrowserLimit;
    // After data arrives, it reads again at once. The exit check runs only after a 100 ms poll
    // timeout or a read at end of file, so pending output is drained first. If the fork failed,
    // the loop is skipped and nothing is returned.
    while (child > 0 && std::chrono::steady_clock::now() < deadline) {
        pollfd item{out[0], POLLIN, 0};
        if (poll(&item, 1, 100) == 1) {
            char chunk[65536];
            const ssize_t got = read(out[0], chunk, sizeof chunk);
            if (got > 0) {
                dom.append(chunk, static_cast<std::size_t>(got));
                continue;
            }
        }
        if (waitpid(child, &status, WNOHANG) == child) {
            exited = true;
            break;
        }
    }
    if (child > 0) {
        // The whole group is killed even after a normal exit, to end any processes the browser
        // left behind. waitpid runs only when the child has not already been reaped.
        kill(-child, SIGKILL);
        if (!exited) waitpid(child, &status, 0);
    }
    close(out[0]);
    nftw(profile, &RemoveEntry, 16, FTW_DEPTH | FTW_PHYS);
    if (!exited || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return dom;
}
