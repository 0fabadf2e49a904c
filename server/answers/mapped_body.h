#pragma once

#include <microhttpd.h>

#include <cstdint>

#include "server/unique_fd.h"

// Bodies of at least this size are sent from a read-only mapping of the file.
inline constexpr std::uint64_t kMappedBodyMinimum = 4 * 1024 * 1024;

// A response whose body is [offset, offset + length) of the regular file `fd`, sent on `socket`
// straight from a mapping of the file, which lives as long as the response. Nothing when the file
// cannot be mapped (then stream it instead); `fd` stays the caller's either way.
MHD_Response* MappedBodyResponse(const UniqueFd& fd, std::uint64_t offset, std::uint64_t length,
                                 int socket);
