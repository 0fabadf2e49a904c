#include "server/answers/sendfile_body.h"

#include <fcntl.h>

#include "server/answers/sent_body_watch.h"

MHD_Response* SendfileBodyResponse(MHD_Connection* connection, UniqueFd& fd,
                                   const timespec& modified, std::uint64_t offset,
                                   std::uint64_t length) {
    const MHD_ConnectionInfo* socket =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!socket) return nullptr;
    // The library closes the descriptor it is given when the response is destroyed, which can be
    // before the request ends; the watch keeps a descriptor of its own until then.
    UniqueFd for_library(fcntl(fd.get(), F_DUPFD_CLOEXEC, 0));
    if (!for_library) return nullptr;
    MHD_Response* response =
        MHD_create_response_from_fd_at_offset64(length, for_library.get(), offset);
    if (!response) return nullptr;
    for_library.release();
    if (!SentBodyWatch::Instance().Watch(connection, socket->connect_fd, fd, offset + length,
                                         modified)) {
        MHD_destroy_response(response);
        return nullptr;
    }
    return response;
}
