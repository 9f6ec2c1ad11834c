#ifndef IMAGING_FILE_VIEW_H
#define IMAGING_FILE_VIEW_H

#include <cstdint>

#include "byte_reader.h"

namespace imaging {

// Whether a file could be read, or why not; flat.cpp gives the GDI+ status.
enum class FileStatus : uint8_t {
    Read,
    NotFound,
    AccessDenied,
    Unreadable,  // not a regular file, empty, or a read failed
    OutOfMemory,
};

// A whole regular file read into memory, for decoders to read in place;
// pictures may show its bytes in place and keep them after the view is gone.
// Read, never mapped: another program may cut the file short at any moment
// (a user overwriting the picture, say), and reading a mapping past the
// file's new end raises SIGBUS in the host. A file that turns out shorter
// than it was at open is cut short.
class FileView {
public:
    FileView() = default;
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // Read, or why the file cannot be read: missing, not permitted, not a
    // regular file, empty.
    FileStatus Open(const char* path);
    ByteSpan bytes() const { return bytes_; }

private:
    FileStatus Read(int fd, size_t size);

    ByteSpan bytes_;
};

}  // namespace imaging

#endif
