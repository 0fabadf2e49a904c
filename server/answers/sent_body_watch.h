#pragma once

#include <microhttpd.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <map>
#include <mutex>
#include <thread>

#include "server/unique_fd.h"

// Files whose bytes the kernel takes straight from the file to a socket (from a mapping of it, or
// with sendfile), watched while they go out. libmicrohttpd 0.9.75 stalls such a download when its
// file gets shorter under it: the send cut short at the file's new end clears the connection's
// write-readiness, and nothing sets it again until the idle timeout. So while such downloads run,
// their files are checked ten times a second, and the socket of one whose file got shorter or was
// written to is shut down, which wakes the library to close that connection.
class SentBodyWatch {
  public:
    // The process's one watch. Its thread runs only while something is watched.
    static SentBodyWatch& Instance();

    // Watches `file` (last modified at `modified` when the answer was planned) while the bytes up
    // to `end` of it go out on `socket` as the answer to `connection`'s current request, and takes
    // it. False, with `file` left to the caller, when no watch could be started (no thread to be
    // had): then send the body another way.
    bool Watch(const MHD_Connection* connection, int socket, UniqueFd& file, std::uint64_t end,
               const timespec& modified);
    // Ends the watch of `connection`'s request, if there is one. Called when each request ends,
    // so that a later change of the file leaves the connection's next answers alone, and when the
    // connection closes, before its socket does.
    void Unwatch(const MHD_Connection* connection);

  private:
    struct Entry {
        int socket;
        UniqueFd file;
        std::uint64_t end;
        timespec modified;
    };

    SentBodyWatch() = default;
    void Run();
    // Shuts down the sockets of the entries whose file changed, and forgets those entries.
    void CutChanged();
    void CountEntries() { watched_.store(entries_.size(), std::memory_order_release); }

    std::mutex mutex_;
    std::condition_variable tick_;  // never notified: the pause between checks
    std::map<const MHD_Connection*, Entry> entries_;
    // The number of entries, read without the lock so that the end of every request that sent
    // nothing watched costs no locking. A connection's entry is made and ended on its own worker
    // thread, which therefore never reads 0 while that entry exists.
    std::atomic<std::size_t> watched_{0};
    std::thread thread_;
    bool running_ = false;
};
