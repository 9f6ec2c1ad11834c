#include "file_view.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "picture.h"

namespace imaging {

FileView::~FileView() { LetGo(bytes_.keeper); }

FileStatus FileView::Read(int fd, size_t size) {
    uint8_t* memory = nullptr;
    PixelBlock* keeper = NewFileBytes(size, &memory);
    if (!keeper) return FileStatus::OutOfMemory;
    size_t done = 0;
    while (done < size) {
        const ssize_t n = read(fd, memory + done, size - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {  // an error, or the file is shorter than it was at open
            LetGo(keeper);
            return FileStatus::Unreadable;
        }
        done += static_cast<size_t>(n);
    }
    bytes_ = {memory, size, keeper};
    return FileStatus::Read;
}

FileStatus FileView::Open(const char* path) {
    // Without O_NONBLOCK, opening a FIFO waits for a writer that may never
    // come; the file is known to be regular only once it is open.
    const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return errno == EACCES || errno == EPERM ? FileStatus::AccessDenied : FileStatus::NotFound;
    struct stat st;
    FileStatus status = FileStatus::Read;
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size <= 0 ||
        static_cast<uint64_t>(st.st_size) > SIZE_MAX || flags < 0 || fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
        status = FileStatus::Unreadable;
    } else {
        status = Read(fd, static_cast<size_t>(st.st_size));
    }
    close(fd);
    return status;
}

}  // namespace imaging
