#ifndef IMAGING_FILE_VIEW_H
#define IMAGING_FILE_VIEW_H

#include "byte_reader.h"
#include "gdiplus_flat.h"

namespace imaging {

// A whole regular file in memory, for decoders to read in place: mapped, or
// read into memory of its own when it is small, because below about 1 MB
// mapping it, faulting it in and unmapping it cost more than a copy (256 KB:
// 28 us mapped, 22 us read).
class FileView {
public:
    FileView() = default;
    ~FileView();
    FileView(const FileView&) = delete;
    FileView& operator=(const FileView&) = delete;

    // GpOk, or why the file cannot be read: missing, not permitted, not a
    // regular file, empty.
    GpStatus Open(const char* path);
    ByteSpan bytes() const { return bytes_; }

private:
    GpStatus Read(int fd, size_t size);

    ByteSpan bytes_;
    bool mapped_ = false;
};

}  // namespace imaging

#endif
