#include "file_view.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace imaging {

FileView::~FileView() {
    if (bytes_.data) munmap(const_cast<uint8_t*>(bytes_.data), bytes_.size);
}

GpStatus FileView::Open(const char* path) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) return errno == EACCES || errno == EPERM ? GpAccessDenied : GpFileNotFound;
    struct stat st;
    GpStatus status = GpOk;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > SIZE_MAX) {
        status = GpWin32Error;
    } else {
        void* map = mmap(nullptr, static_cast<size_t>(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
        if (map == MAP_FAILED) {
            status = GpOutOfMemory;
        } else {
            bytes_ = {static_cast<const uint8_t*>(map), static_cast<size_t>(st.st_size)};
        }
    }
    close(fd);
    return status;
}

}  // namespace imaging
