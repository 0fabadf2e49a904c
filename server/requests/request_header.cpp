/*
 * Wraps MHD's header lookup so that a missing header becomes an empty optional rather than a null
 * pointer.
 */
#include "server/requests/request_header.h"

std::optional<std::string_view> RequestHeader(MHD_Connection* connection, const char* name) {
    const char* value = MHD_lookup_connection_value(connection, MHD_HEADER_KIND, name);
    if (!value) return std::nullopt;
    return std::string_view(value);
}
