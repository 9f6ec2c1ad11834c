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

// A whole regular file in memory, for decoders to read in place: mapped, or
// read into memory of its own when it is small, because below about 64 KB
// mapping it, faulting it in and unmapping it cost more than a copy (16 KB:
// 13 us mapped, 7 us read). Larger files stay mapped: their pages leave when
// the mapping does, where freed heap memory would stay resident. Pictures
// may show its bytes in place and keep them after the view is gone.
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
    FileStatus Keep(uint8_t* memory, size_t size, bool mapped);
    FileStatus Read(int fd, size_t size);

    ByteSpan bytes_;
};

}  // namespace imaging

#endif
