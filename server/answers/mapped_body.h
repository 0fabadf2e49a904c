#pragma once

#include <microhttpd.h>
#include <time.h>

#include <cstdint>

#include "server/unique_fd.h"

// Bodies of at least this size are sent from a read-only mapping of the file.
inline constexpr std::uint64_t kMappedBodyMinimum = 4 * 1024 * 1024;

// A response for `connection` whose body is [offset, offset + length) of the regular file `fd`
// (last modified at `modified`), sent straight from a mapping of the file, which lives as long as
// the response. `fd` is taken when a response is made; nothing is made, and `fd` stays the
// caller's, when the file cannot be mapped (then stream it instead).
MHD_Response* MappedBodyResponse(MHD_Connection* connection, UniqueFd& fd, const timespec& modified,
                                 std::uint64_t offset, std::uint64_t length);
