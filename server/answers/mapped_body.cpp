#include "server/answers/mapped_body.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <limits>

#include "server/answers/sent_body_watch.h"

// Why a mapping: a large body read into a buffer is copied twice (file to buffer, buffer to
// socket); from a mapping the kernel copies it once, and a whole download needs one send call per
// socket buffer instead of one read and one send per block. It also holds no heap per download.
// Small bodies are not mapped: setting up and tearing down a mapping (the latter interrupts the
// other worker to flush its TLB) costs more than copying them.
//
// A file that shrinks while it is sent cannot crash us: only the kernel reads the mapping, inside
// send(), and a page past the new end of the file makes that call fail (EFAULT) instead of raising
// SIGBUS. The send cut short there would stall the download, though (see sent_body_watch.h),
// so each mapped body's file is watched while it goes out.

namespace {

struct Mapping {
    void* base;
    std::size_t size;
};

void Unmap(void* cls) {
    auto* mapping = static_cast<Mapping*>(cls);
    munmap(mapping->base, mapping->size);
    delete mapping;
}

}  // namespace

MHD_Response* MappedBodyResponse(MHD_Connection* connection, UniqueFd& fd, const timespec& modified,
                                 std::uint64_t offset, std::uint64_t length) {
    static const std::uint64_t page = static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE));
    const std::uint64_t start = offset - offset % page;  // mappings begin on a page
    const std::uint64_t span = offset - start + length;
    if (length == 0 || span > std::numeric_limits<std::size_t>::max() ||
        start > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) {
        return nullptr;
    }
    const MHD_ConnectionInfo* socket =
        MHD_get_connection_info(connection, MHD_CONNECTION_INFO_CONNECTION_FD);
    if (!socket) return nullptr;
    const auto size = static_cast<std::size_t>(span);
    void* base = mmap(nullptr, size, PROT_READ, MAP_SHARED, fd.get(), static_cast<off_t>(start));
    if (base == MAP_FAILED) return nullptr;
    auto* mapping = new Mapping{base, size};
    MHD_Response* response = MHD_create_response_from_buffer_with_free_callback_cls(
        static_cast<std::size_t>(length), static_cast<char*>(base) + (offset - start), &Unmap,
        mapping);
    if (!response) {
        Unmap(mapping);
        return nullptr;
    }
    // The mapping needs no descriptor; the watch takes this one to check the file.
    if (!SentBodyWatch::Instance().Watch(connection, socket->connect_fd, fd, offset + length,
                                         modified)) {
        MHD_destroy_response(response);
        return nullptr;
    }
    return response;
}
