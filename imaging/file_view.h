#ifndef IMAGING_FILE_VIEW_H
#define IMAGING_FILE_VIEW_H

#include "byte_reader.h"
#include "gdiplus_flat.h"

namespace imaging {

// A read-only mapping of a whole regular file, so decoders read it in place.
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
    ByteSpan bytes_;
};

}  // namespace imaging

#endif
