#include "server/answers/mapped_body_watch.h"

#include <sys/socket.h>

#include <chrono>
#include <system_error>

namespace {

constexpr std::chrono::milliseconds kCheckEvery{100};

bool SameTime(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

}  // namespace

MappedBodyWatch& MappedBodyWatch::Instance() {
    // Never destroyed: worker threads of a server still running at exit may yet call Unwatch.
    static auto* watch = new MappedBodyWatch;
    return *watch;
}

std::uint64_t MappedBodyWatch::Watch(int socket, UniqueFd& file, std::uint64_t end,
                                     const timespec& modified) {
    const std::lock_guard lock(mutex_);
    const std::uint64_t ticket = next_ticket_++;
    entries_.emplace(ticket, Entry{socket, std::move(file), end, modified});
    if (!running_) {
        // The previous run has ended (or is about to): it only returns once it saw no entries.
        if (thread_.joinable()) thread_.join();
        try {
            thread_ = std::thread([this] { Run(); });
        } catch (const std::system_error&) {
            file = std::move(entries_.at(ticket).file);
            entries_.erase(ticket);
            return 0;
        }
        running_ = true;
    }
    return ticket;
}

void MappedBodyWatch::Unwatch(std::uint64_t ticket) {
    const std::lock_guard lock(mutex_);
    entries_.erase(ticket);
}

void MappedBodyWatch::Run() {
    std::unique_lock lock(mutex_);
    while (!entries_.empty()) {
        tick_.wait_for(lock, kCheckEvery);
        CutChanged();
    }
    running_ = false;
}

void MappedBodyWatch::CutChanged() {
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
}
