#include "server/heap_tuning.h"

#include <malloc.h>

#include <mutex>

namespace {

// Every connection takes a 32 KiB buffer from the heap and gives it back when it closes. By
// default glibc returns a free stretch of over 128 KiB at the top of a worker's heap to the system
// (madvise), and the next connections fault the pages back in: under a `Connection: close` load
// that was about a fifth of the server's time, the madvise also interrupting the other cores.
// Up to this much freed memory per heap is kept instead.
constexpr int kKeptFreeBytes = 4 * 1024 * 1024;
// Setting the threshold above also fixes glibc's otherwise self-adjusting mmap threshold at its
// 128 KiB start, which would give every streamed body's block (up to 256 KiB) a mapping of its own
// and its page faults; blocks below this size come from the heap.
constexpr int kMappedFromBytes = 1024 * 1024;

}  // namespace

void KeepFreedMemoryForReuse() {
    static std::once_flag once;
    std::call_once(once, [] {
        mallopt(M_MMAP_THRESHOLD, kMappedFromBytes);
        mallopt(M_TRIM_THRESHOLD, kKeptFreeBytes);
    });
}
