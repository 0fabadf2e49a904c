/*
 * Implements the raw HTTP client of the reliability tests: a nonblocking loopback TCP socket on
 * which connect, send and receive each wait through poll with a deadline, plus helpers that build
 * requests and split answers. Connection owns one descriptor, with fd_ at -1 when it has none;
 * moves hand it over, and Close or Reset give it up, so a failed constructor just leaves ok()
 * false. ReceiveUpTo and ReceiveUntilClosed loop over Receive, recomputing the time left of one
 * overall deadline, so many small chunks cannot stretch the total wait. Request asks the server to
 * close after answering, which lets Fetch read to the close and give the whole stream to
 * ParseResponse.
 */
#include "tests/reliability/raw_http.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>

namespace {

using Clock = std::chrono::steady_clock;

// Waits for `events` on `fd` until `deadline`; the revents, or 0 when time ran out.
short WaitFor(int fd, short events, Clock::time_point deadline) {
    // Loops because a poll cut short by a signal fails with EINTR and is retried with whatever
    // time is left.
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // The time left is truncated to whole milliseconds, so 0.4 ms left counts as timed out
        // rather than becoming a poll with no wait.
        if (left.count() <= 0) return 0;
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, static_cast<int>(left.count()));
        // revents can hold POLLERR or POLLHUP without the asked-for event, so callers test the bit
        // they asked for.
        if (ready > 0) return entry.revents;
        // Other poll failures come back as POLLERR, which has neither the POLLIN nor the POLLOUT
        // bit that callers test.
        if (ready < 0 && errno != EINTR) return POLLERR;
    }
}

std::string Lower(std::string_view text) {
    std::string lower(text);
    // Goes through unsigned char because std::tolower on a negative char, as bytes of 0x80 and up
    // can be, is undefined.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return lower;
}

std::string_view Trim(std::string_view text) {
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
    return text;
}

}  // namespace

Connection::Connection(int port, int receive_buffer) {
    // Nonblocking so that connect and every later send and recv return at once and the waiting is
    // left to WaitFor and its deadline.
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    // Set before connect, so the smaller buffer applies from the handshake on.
    if (receive_buffer > 0) {
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        int error = errno;
        // A nonblocking connect usually reports EINPROGRESS; writability means the handshake
        // ended, and SO_ERROR then gives its result. If the wait times out, error stays
        // EINPROGRESS and the socket is closed.
        if (error == EINPROGRESS && (WaitFor(fd, POLLOUT, Clock::now() + kPatience) & POLLOUT)) {
            socklen_t length = sizeof error;
            getsockopt(fd, SOL_SOCKET, SO_ERROR, &error, &length);
        }
        if (error != 0) {
            close(fd);
            return;
        }
    }
    // fd_ is set only after a connect that succeeded, so ok() is false on every failure path
    // above.
    fd_ = fd;
}

// The moved-from object is left at -1, so its destructor closes nothing.
Connection::Connection(Connection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

Connection& Connection::operator=(Connection&& other) noexcept {
    if (this != &other) {
        Close();
        fd_ = other.fd_;
        other.fd_ = -1;
    }
    return *this;
}

Connection::~Connection() { Close(); }

bool Connection::Send(std::string_view bytes, std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (fd_ >= 0 && !bytes.empty()) {
        // MSG_NOSIGNAL makes a write to a closed peer fail with EPIPE instead of raising SIGPIPE
        // in the test process.
        const ssize_t sent = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
        if (sent > 0) {
            // A partial send just advances the view; the loop sends the rest.
            bytes.remove_prefix(static_cast<std::size_t>(sent));
        } else if (sent < 0 && errno != EAGAIN && errno != EINTR) {
            return false;
        } else if (!(WaitFor(fd_, POLLOUT, deadline) & POLLOUT)) {
            return false;
        }
    }
    // False when there is no socket, even if there was nothing to send.
    return fd_ >= 0;
}

Connection::Outcome Connection::Receive(std::string& into, std::size_t max,
                                        std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    char buffer[65536];
    while (fd_ >= 0) {
        // Reads at most min(max, 64 KiB) and returns after the first chunk, so callers loop for
        // more.
        const ssize_t got = recv(fd_, buffer, std::min(max, sizeof buffer), 0);
        if (got > 0) {
            into.append(buffer, static_cast<std::size_t>(got));
            return Outcome::kData;
        }
        if (got == 0) return Outcome::kClosed;
        if (errno == ECONNRESET) return Outcome::kReset;
        if (errno != EAGAIN && errno != EINTR) return Outcome::kReset;
        // A POLLERR or POLLHUP wakeup goes round again so that recv itself reports the end or the
        // error.
        if (WaitFor(fd_, POLLIN, deadline) == 0) return Outcome::kTimedOut;
    }
    // Reached only when there is no socket at all.
    return Outcome::kClosed;
}

Connection::Outcome Connection::ReceiveUpTo(std::string& into, std::size_t size,
                                            std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    while (into.size() < size) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // Asks only for what is still missing, so `into` never passes `size`; for size 100 with 30
        // bytes held it asks for 70. With the deadline gone, Receive still tries recv once before
        // timing out, so data already queued is taken.
        const Outcome outcome = Receive(into, size - into.size(), left);
        if (outcome != Outcome::kData) return outcome;
    }
    return Outcome::kData;
}

Connection::Outcome Connection::ReceiveUntilClosed(std::string& into,
                                                   std::chrono::milliseconds limit) {
    const auto deadline = Clock::now() + limit;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        // SIZE_MAX leaves the buffer as the only cap; the loop ends only on a non-data outcome, so
        // kClosed is the normal way out.
        const Outcome outcome = Receive(into, SIZE_MAX, left);
        if (outcome != Outcome::kData) return outcome;
    }
}

bool Connection::WaitForData(std::chrono::milliseconds limit) {
    return fd_ >= 0 && (WaitFor(fd_, POLLIN, Clock::now() + limit) & POLLIN);
}

void Connection::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

void Connection::Reset() {
    if (fd_ < 0) return;
    // l_onoff 1 with l_linger 0 makes the close below abortive.
    const linger abort_at_once{1, 0};
    setsockopt(fd_, SOL_SOCKET, SO_LINGER, &abort_at_once, sizeof abort_at_once);
    Close();
}

std::ostream& operator<<(std::ostream& out, Connection::Outcome outcome) {
    // Indexed by the enum's value, so this order must stay that of kData, kClosed, kReset,
    // kTimedOut.
    static constexpr const char* kNames[] = {"data", "closed", "reset", "timed out"};
    return out << kNames[static_cast<int>(outcome)];
}

std::optional<Response> ParseResponse(std::string_view raw) {
    const std::size_t end = raw.find("\r\n\r\n");
    if (end == std::string_view::npos) return std::nullopt;
    // Keeps the CRLF of the last header line, so every line in the loop below ends in one.
    std::string_view head = raw.substr(0, end + 2);
    const std::size_t first = head.find("\r\n");
    const std::string_view status_line = head.substr(0, first);
    // "HTTP/1.1 206 Partial Content" has a space at index 8 and its status in the three characters
    // from index 9, which is why 12 characters are needed.
    if (status_line.size() < 12 || !status_line.starts_with("HTTP/1.") || status_line[8] != ' ') {
        return std::nullopt;
    }
    Response response;
    const auto digits = status_line.substr(9, 3);
    if (std::from_chars(digits.data(), digits.data() + 3, response.status).ec != std::errc()) {
        return std::nullopt;
    }
    head.remove_prefix(first + 2);
    while (!head.empty()) {
        const std::size_t line_end = head.find("\r\n");
        const std::string_view line = head.substr(0, line_end);
        const std::size_t colon = line.find(':');
        // One header line without a colon fails the whole parse.
        if (colon == std::string_view::npos) return std::nullopt;
        // Names are lowercased and values trimmed; a repeated header name keeps its last value.
        response.headers[Lower(line.substr(0, colon))] = std::string(Trim(line.substr(colon + 1)));
        head.remove_prefix(line_end + 2);
    }
    // The body is everything after the blank line; Content-Length is not checked against it here.
    response.body = std::string(raw.substr(end + 4));
    return response;
}

std::optional<std::size_t> ContentLength(const Response& response) {
    const auto found = response.headers.find("content-length");
    if (found == response.headers.end()) return std::nullopt;
    std::size_t length = 0;
    const std::string& text = found->second;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), length);
    // The whole value must be digits: "12abc", an empty value or one too large for size_t all give
    // nothing.
    if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return length;
}

std::string EncodeName(std::string_view name) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string encoded;
    for (const char c : name) {
        const auto byte = static_cast<unsigned char>(c);
        // Letters, digits and - . _ ~ pass unchanged; every other byte, including each byte of a
        // multibyte character, is encoded, and so is '/', which becomes "%2F".
        if (std::isalnum(byte) || c == '-' || c == '.' || c == '_' || c == '~') {
            encoded += c;
        } else {
            encoded += '%';
            // High nibble then low nibble in uppercase hex, so a space becomes "%20".
            encoded += kHex[byte >> 4];
            encoded += kHex[byte & 15];
        }
    }
    return encoded;
}

std::string Request(std::string_view method, std::string_view name,
                    std::string_view extra_headers) {
    // Each line of extra_headers must bring its own CRLF; the final CRLF ends the header block.
    return std::string(method) + " /" + EncodeName(name) +
           " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n" + std::string(extra_headers) +
           "\r\n";
}

std::string GetRequest(std::string_view name) { return Request("GET", name); }

std::optional<Response> Fetch(int port, std::string_view name) {
    Connection connection(port);
    std::string raw;
    // Short-circuits at the first failing step, and only an answer read up to the server's close
    // counts; a reset or a timeout gives nothing.
    if (!connection.ok() || !connection.Send(GetRequest(name)) ||
        connection.ReceiveUntilClosed(raw) != Connection::Outcome::kClosed) {
        return std::nullopt;
    }
    return ParseResponse(raw);
}
