#pragma once

#include <microhttpd.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

// The open live reload event streams (Server-Sent Events) of one running server. A stream with
// nothing to send has its connection suspended (MHD_suspend_connection), so no thread waits on it
// and MHD's idle timeout does not apply; news resumes it. Needs a daemon started with
// MHD_ALLOW_SUSPEND_RESUME.
class ReloadStreams {
  public:
    ReloadStreams();
    ReloadStreams(const ReloadStreams&) = delete;
    ReloadStreams& operator=(const ReloadStreams&) = delete;

    // Answers `connection` with a new stream, which starts with a "hello" event carrying the id of
    // the current state. `last_event_id` is the id a reconnecting page saw last: when changes
    // happened since (or the server was restarted in between), a "reload" follows the greeting.
    MHD_Result Open(MHD_Connection* connection, std::optional<std::string_view> last_event_id);

    // The id of the current state, which the next stream's greeting names; it changes with every
    // event sent and between two starts of the server.
    std::string StateId() const;

    // Sends the event to every open stream.
    void Send(std::string_view event, std::string_view data);

    // A comment line on every stream: keeps proxies and browsers from thinking it dead, and lets
    // MHD notice streams whose page went away.
    void KeepAlive();

    // Live reload was switched off: ends every open stream, so that browsers close it and meet the
    // 404 that stops their retries, and streams opened from now on right after their greeting,
    // until Accept.
    void EndAll();
    // Live reload was switched on: streams opened from now on stay open.
    void Accept();

    // Ends every stream and lets none wait any longer: called before the daemon stops, which
    // must not find a suspended connection.
    void Close();

  private:
    struct Stream;
    static ssize_t Read(void* cls, std::uint64_t position, char* buffer, std::size_t max);
    static void Free(void* cls);
    std::string StateIdLocked() const;
    // Appends `text` to every stream and resumes the ones waiting.
    void Append(std::string_view text);
    // Ends every stream, and with `close` refuses new ones.
    void End(bool close);

    mutable std::mutex mutex_;
    std::unordered_set<Stream*> streams_;
    bool closed_ = false;
    bool ending_ = false;   // new streams end after their greeting
    std::string start_id_;  // differs between two starts of the server
    std::uint64_t changes_ = 0;
};
