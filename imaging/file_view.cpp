#include "file_view.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging {

namespace {

const size_t kMappedFile = size_t{64} << 10;

}  // namespace

FileView::~FileView() {
    if (mapped_)
        munmap(const_cast<uint8_t*>(bytes_.data), bytes_.size);
    else
        std::free(const_cast<uint8_t*>(bytes_.data));
}

GpStatus FileView::Read(int fd, size_t size) {
    auto* memory = static_cast<uint8_t*>(std::malloc(size));
    if (!memory) return GpOutOfMemory;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, memory + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // an error, or the file shrank
            std::free(memory);
            return GpWin32Error;
        }
        done += static_cast<size_t>(n);
    }
    bytes_ = {memory, size};
    return GpOk;
}

GpStatus FileView::Open(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM ? GpAccessDenied : GpFileNotFound;
    struct stat st;
    GpStatus status = GpOk;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > SIZE_MAX) {
        status = GpWin32Error;
    } else if (static_cast<size_t>(st.st_size) < kMappedFile) {
        status = Read(fd, static_cast<size_t>(st.st_size));
    } else {
        void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            status = GpOutOfMemory;
        } else {
            bytes_ = {static_cast<const uint8_t*>(map), static_cast<size_t>(st.st_size)};
            mapped_ = true;
        }
    }
    close(fd);
    return status;
}

}  // namespace imaging
