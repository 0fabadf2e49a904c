#include "server/answers/sent_body_watch.h"

#include <sys/socket.h>

#include <chrono>
#include <system_error>

namespace {

constexpr std::chrono::milliseconds kCheckEvery{100};

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

SentBodyWatch& SentBodyWatch::Instance() {
    // Never destroyed: worker threads of a server still running at exit may yet call Unwatch.
    static auto* watch = new SentBodyWatch;
    return *watch;
}

bool SentBodyWatch::Watch(const MHD_Connection* connection, int socket, UniqueFd& file,
                          std::uint64_t end, const timespec& modified) {
    const std::lock_guard lock(mutex_);
    entries_.insert_or_assign(connection, Entry{socket, std::move(file), end, modified});
    if (!running_) {
        // The previous run has ended (or is about to): it only returns once it saw no entries.
        if (thread_.joinable()) thread_.join();
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            file = std::move(entries_.at(connection).file);
            entries_.erase(connection);
            return false;
        }
        running_ = true;
    }
    CountEntries();
    return true;
}

void SentBodyWatch::Unwatch(const MHD_Connection* connection) {
    if (watched_.load(std::memory_order_acquire) == 0) return;
    const std::lock_guard lock(mutex_);
    entries_.erase(connection);
    CountEntries();
}

void SentBodyWatch::Run() {
    std::unique_lock lock(mutex_);
    while (!entries_.empty()) {
        tick_.wait_for(lock, kCheckEvery);
        CutChanged();
    }
    running_ = false;
}

void SentBodyWatch::CutChanged() {
    for (auto it = entries_.begin(); it != entries_.end();) {
        struct stat info {};
        const Entry& entry = it->second;
        const bool changed = fstat(entry.file.get(), &info) != 0 ||
                             static_cast<std::uint64_t>(info.st_size) < entry.end ||
                             !SameTime(info.st_mtim, entry.modified);
        if (changed) {
            // The socket is still the connection's: Unwatch, which comes before its closing,
            // waits for this lock.
            shutdown(entry.socket, SHUT_RDWR);
            it = entries_.erase(it);
        } else {
            ++it;
        }
    }
    CountEntries();
}
