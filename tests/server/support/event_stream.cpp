/*
 * Reads a Server-Sent Events stream over a loopback HTTP/1.1 connection, for tests. The
 * constructor connects and sends the GET request. Fill is the only method that reads the socket:
 * it appends raw bytes to raw_ and sets closed_ on end of file or error. Opened consumes the
 * response head once, Dechunk moves chunk payloads from raw_ into body_, and Next splits body_
 * into blank-line-separated blocks. Collect and Ends are built on Next, Dechunk and Fill.
 */
#include "tests/server/support/event_stream.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>

#include "tests/server/support/http_client.h"

namespace {

using Clock = std::chrono::steady_clock;

// Takes its argument by value and lowercases the copy, so header names and the status line can be
// matched regardless of case.
std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

}  // namespace

// A failed socket or connect sets closed_, so Fill and everything built on it answer false or
// nothing instead of using the socket.
EventStream::EventStream(int port, std::string_view extra_headers, std::string_view query) {
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        closed_ = true;
        return;
    }
    // The query is added only when it is non-empty: "a=1" gives "/.site-launcher/live-reload?a=1".
    // The Accept header comes before the caller's extra headers.
    const std::string request = MakeRequest(
        "GET", "/.site-launcher/live-reload" + (query.empty() ? "" : "?" + std::string(query)),
        std::string("Accept: text/event-stream\r\n") + std::string(extra_headers));
    // MSG_NOSIGNAL makes a peer that has already closed produce an error instead of a SIGPIPE that
    // would kill the test process. A partial send counts as failure.
    if (send(fd_, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size())) {
        closed_ = true;
    }
}

EventStream::~EventStream() {
    if (fd_ >= 0) close(fd_);
}

bool EventStream::Fill(Clock::time_point deadline) {
    if (closed_) return false;
    // duration_cast rounds down, so less than a millisecond left counts as a timeout. A timeout
    // leaves closed_ unset, so a later call can still read.
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (left <= 0) return false;
    pollfd item{fd_, POLLIN, 0};
    if (poll(&item, 1, static_cast<int>(left)) <= 0) return false;
    char chunk[16384];
    const ssize_t got = recv(fd_, chunk, sizeof chunk, 0);
    if (got <= 0) {
        closed_ = true;
        return false;
    }
    raw_.append(chunk, static_cast<std::size_t>(got));
    return true;
}

// Idempotent: once head_done_ is set, it answers the stored ok_ without reading. Bytes after the
// blank line stay in raw_ for Dechunk. If the deadline passes first, it answers false, and a later
// call resumes with what is already buffered.
bool EventStream::Opened(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!head_done_) {
        const auto end = raw_.find("\r\n\r\n");
        if (end != std::string::npos) {
            const std::string head = Lower(raw_.substr(0, end));
            // Each header is searched after a CRLF, so it must begin a line after the status line.
            ok_ = head.rfind("http/1.1 200", 0) == 0 &&
                  head.find("\r\ncontent-type: text/event-stream") != std::string::npos &&
                  head.find("\r\ntransfer-encoding: chunked") != std::string::npos;
            raw_.erase(0, end + 4);
            head_done_ = true;
            break;
        }
        if (!Fill(deadline)) return false;
    }
    return ok_;
}

// Each chunk is a hex size line, CRLF, payload, CRLF. An incomplete chunk is left in raw_ for a
// later call. For example, "5\r\nhello\r\n" needs 1+2+5+2 = 10 bytes before "hello" is appended.
// strtoul stops at ';', so chunk extensions are ignored. A size of 0 marks the final chunk.
void EventStream::Dechunk() {
    while (!last_chunk_) {
        const auto line_end = raw_.find("\r\n");
        if (line_end == std::string::npos) return;
        const std::size_t size = std::strtoul(raw_.substr(0, line_end).c_str(), nullptr, 16);
        if (size == 0) {
            last_chunk_ = true;
            return;
        }
        if (raw_.size() < line_end + 2 + size + 2) return;
        body_.append(raw_, line_end + 2, size);
        raw_.erase(0, line_end + 2 + size + 2);
    }
}

std::optional<ServerEvent> EventStream::Next(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    if (!Opened(limit)) return std::nullopt;
    for (;;) {
        Dechunk();
        std::size_t end;
        // Each block keeps the first newline of its separator, so every line in it ends in '\n'.
        // The line loop relies on this.
        while ((end = body_.find("\n\n")) != std::string::npos) {
            const std::string block = body_.substr(0, end + 1);
            body_.erase(0, end + 2);
            ServerEvent event{"message", ""};
            bool has_data = false;
            for (std::size_t pos = 0; pos < block.size();) {
                const auto eol = block.find('\n', pos);
                const std::string line = block.substr(pos, eol - pos);
                pos = eol + 1;
                // Fields match only with exactly one space after the colon. An id updates last_id_
                // even when its block is later skipped. Several data lines are joined with no
                // separator.
                if (line.rfind("id: ", 0) == 0) last_id_ = line.substr(4);
                if (line.rfind("event: ", 0) == 0) event.name = line.substr(7);
                if (line.rfind("data: ", 0) == 0) {
                    event.data += line.substr(6);
                    has_data = true;
                }
            }
            // Blocks without data, and the "hello" greeting, are skipped, and the loop continues
            // with the next block.
            if (has_data && event.name != "hello") return event;
        }
        // A trailing partial block stays in body_. The method reads more and retries until the
        // final chunk, a close, or the deadline.
        if (last_chunk_ || !Fill(deadline)) return std::nullopt;
    }
}

// Each call to Next gets only the time that remains, so Collect stops at the first gap that
// outlasts the limit.
std::vector<ServerEvent> EventStream::Collect(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    std::vector<ServerEvent> events;
    while (Clock::now() < deadline) {
        auto event =
            Next(std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()));
        if (!event) break;
        events.push_back(std::move(*event));
    }
    return events;
}

// Chunks are drained first, so a final chunk queued behind undelivered data is still noticed. The
// data stays in body_.
bool EventStream::Ends(std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        Dechunk();
        if (last_chunk_ || closed_) return true;
        if (!Fill(deadline)) return last_chunk_ || closed_;
    }
}
