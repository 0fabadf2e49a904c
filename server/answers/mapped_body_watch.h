#pragma once

#include <sys/stat.h>

#include <condition_variable>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "server/unique_fd.h"

// Files being sent from a mapping, watched while they go out. libmicrohttpd 0.9.75 stalls a
// download whose file gets shorter under it: the send cut short at the file's new end clears the
// connection's write-readiness, and nothing sets it again until the idle timeout. So while such
// downloads run, their files are checked ten times a second, and the socket of one whose file got
// shorter or was written to is shut down, which wakes the library to close that connection.
class MappedBodyWatch {
  public:
    // The process's one watch. Its thread runs only while something is watched.
    static MappedBodyWatch& Instance();

    // Watches `file` (last modified at `modified` when the answer was planned) while the bytes up
    // to `end` of it go out on `socket`, and takes it. The number returned ends the watch; call
    // Unwatch before the socket is closed. 0, with `file` left to the caller, when no watch could
    // be started (no thread to be had): then do not send from a mapping.
    std::uint64_t Watch(int socket, UniqueFd& file, std::uint64_t end, const timespec& modified);
    void Unwatch(std::uint64_t ticket);

  private:
    struct Entry {
        int socket;
        UniqueFd file;
        std::uint64_t end;
        timespec modified;
    };

    MappedBodyWatch() = default;
    void Run();
    // Shuts down the sockets of the entries whose file changed, and forgets those entries.
    void CutChanged();

    std::mutex mutex_;
    std::condition_variable tick_;  // never notified: the pause between checks
    std::map<std::uint64_t, Entry> entries_;
    std::uint64_t next_ticket_ = 1;
    std::thread thread_;
    bool running_ = false;
};
