#pragma once

#include <microhttpd.h>
#include <time.h>

#include <cstdint>

#include "server/unique_fd.h"

// Bodies of this band of sizes are handed to the kernel to send straight from the file
// (sendfile). Measured on loopback against reading them and sending the copy with the headers:
// the copy into the socket was a third of the server's time at 64 KiB, and sendfile answered more
// requests; at 32 KiB and below the headers going out on their own cost as much as the copy
// saved, and above 128 KiB, which the library sends in several calls, sendfile answered fewer.
inline constexpr std::uint64_t kSendfileBodyAbove = 32 * 1024;
inline constexpr std::uint64_t kSendfileBodyUpTo = 128 * 1024;

// A response for `connection` whose body is [offset, offset + length) of the regular file `fd`
// (last modified at `modified`), which the library sends with sendfile; the file is watched while
// it goes out (sent_body_watch.h). `fd` is taken when a response is made; nothing is made, and
// `fd` stays the caller's, when that cannot be done (then send the body another way).
MHD_Response* SendfileBodyResponse(MHD_Connection* connection, UniqueFd& fd,
                                   const timespec& modified, std::uint64_t offset,
                                   std::uint64_t length);
