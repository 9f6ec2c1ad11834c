// Mappings over 256 MB fail, as when memory is short, just as the sanitizer's
// max_allocation_size_mb makes such allocations fail: large pictures come
// from mappings of their own, not from the allocator. Everything else goes
// on to the sanitizer's own mmap.
#include <sys/mman.h>
#include <sys/types.h>

#include <cerrno>
#include <cstddef>

extern "C" void* __interceptor_mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset);

extern "C" __attribute__((visibility("default"))) void* mmap(void* address, size_t length, int protection, int flags, int fd, off_t offset) {
    if (length > (size_t{256} << 20)) {
        errno = ENOMEM;
        return MAP_FAILED;
    }
    return __interceptor_mmap(address, length, protection, flags, fd, offset);
}
