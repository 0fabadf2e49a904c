/*
 * Starts child processes for the tests with posix_spawnp, merging the caller's variables into the
 * environment, and watches them. A Process sends the child's output to a log file opened for
 * appending, polls waitpid until the child exits, and kills and reaps a child still running when
 * it is destroyed. output_of runs a tool under timeout and collects its standard output through a
 * pipe. wait_until is the polling loop that both the wait and the tests use.
 */
#include "child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "tests/server/support/exec_arguments.h"

namespace test_support {
namespace {

using namespace std::chrono_literals;

// Answers -1 when posix_spawnp reports an error, and callers take that as no process; the p form
// looks the program up on PATH.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
            posix_spawn_file_actions_t* actions) {
    std::vector<std::string> arguments = argv;
    std::vector<std::string> variables = MergedEnvironment(environment);
    std::vector<char*> argv_pointers = ExecPointers(arguments);
    std::vector<char*> env_pointers = ExecPointers(variables);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv_pointers[0], actions, nullptr, argv_pointers.data(),
                     env_pointers.data()) != 0)
        return -1;
    return pid;
}

}  // namespace

Process::Process(const std::vector<std::string>& argv, const std::vector<std::string>& environment,
                 const std::string& log) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Standard output and standard error both go to the log, in append mode, so runs of the same
    // program add to one file; an empty log leaves the child's streams as inherited.
    if (!log.empty()) {
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, log.c_str(),
                                         O_WRONLY | O_CREAT | O_APPEND, 0644);
        posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
    }
    pid_ = spawn(argv, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
}

Process::~Process() {
    // Only a child that wait_for_exit has not already reaped is killed, and the waitpid after it
    // reaps the child so no zombie remains.
    if (pid_ > 0 && !status_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

std::optional<int> Process::wait_for_exit(std::chrono::milliseconds limit) {
    // Once an exit status is stored it is answered again without another waitpid, which would fail
    // on a reaped child; a failed spawn answers nullopt at once.
    if (status_ || pid_ <= 0) return status_;
    wait_until(
        [this] {
            int status = 0;
            // WNOHANG keeps each poll from blocking. With a limit of 0 ms the child is polled once
            // or twice, so the answer says only whether it had already exited.
            if (waitpid(pid_, &status, WNOHANG) == pid_) status_ = status;
            return status_.has_value();
        },
        limit);
    return status_;
}

std::string output_of(const std::vector<std::string>& argv,
                      const std::vector<std::string>& environment) {
    int pipe_ends[2];
    // O_CLOEXEC keeps both pipe ends out of the child, apart from the write end that the dup2
    // action places on its standard output.
    if (pipe2(pipe_ends, O_CLOEXEC) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipe_ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    // Bounded: a tool that hangs is ended after ten seconds.
    std::vector<std::string> bounded{"timeout", "-s", "KILL", "10"};
    bounded.insert(bounded.end(), argv.begin(), argv.end());
    const pid_t pid = spawn(bounded, environment, &actions);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write end must be closed before reading, or read would never reach end-of-file
    // after the child exits.
    close(pipe_ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
        output.append(buffer, static_cast<std::size_t>(got));
    close(pipe_ends[0]);
    if (pid > 0) waitpid(pid, nullptr, 0);
    return output;
}

// Polls every 20 ms and checks once more after the deadline, so a condition that came true during
// the last sleep still counts.
bool wait_until(const std::function<bool()>& condition, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return condition();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

}  // namespace test_support
