#pragma once

#include <microhttpd.h>

#include <optional>
#include <string_view>

// The value of the request header `name` (any letter case), or nothing when the request has none.
std::optional<std::string_view> RequestHeader(MHD_Connection* connection, const char* name);
