#include "orientation.h"

#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats.h"
#include "host.h"

namespace camgrab {
namespace {

const uint16_t kOrientationTag = 0x0112;

// Bytes [base, base + size) of an open file: the TIFF structure, which is the
// whole file for a TIFF and one segment's payload for a JPEG's Exif block.
// Reads outside it fail, so a stray offset never reaches other data. Every
// block lies within the file, whose size ftell gave as a long.
class Block {
public:
    Block(std::FILE* file, uint64_t base, uint64_t size) : file_(file), base_(base), size_(size) {}
    bool Read(uint64_t at, size_t n, unsigned char* out) const {
        if (at > size_ || n > size_ - at) return false;
        return std::fseek(file_, long(base_ + at), SEEK_SET) == 0 && std::fread(out, 1, n, file_) == n;
    }
    // Bytes [at, at + n) of this block, or as many of them as it has.
    Block Part(uint64_t at, uint64_t n) const {
        at = at < size_ ? at : size_;
        return Block(file_, base_ + at, n < size_ - at ? n : size_ - at);
    }

private:
    std::FILE* file_;
    uint64_t base_, size_;
};

struct Order {
    bool big;
    uint32_t Get(const unsigned char* p, int bytes) const {
        uint32_t v = 0;
        for (int i = 0; i < bytes; ++i) v = v << 8 | p[big ? i : bytes - 1 - i];
        return v;
    }
};

// The orientation tag of the first directory of the TIFF structure in block.
int TiffOrientation(const Block& block) {
    unsigned char head[8];
    if (!block.Read(0, 8, head)) return 0;
    if (!imaging::SniffTiff({head, sizeof head})) return 0;
    const Order order{head[0] == 'M'};
    const uint32_t directory = order.Get(head + 4, 4);
    unsigned char count[2];
    if (!block.Read(directory, 2, count)) return 0;
    for (uint32_t i = 0, n = order.Get(count, 2); i < n; ++i) {
        unsigned char entry[12];
        if (!block.Read(uint64_t(directory) + 2 + 12 * uint64_t(i), 12, entry)) return 0;
        if (order.Get(entry, 2) == kOrientationTag) return int(order.Get(entry + 8, 2));  // one SHORT
    }
    return 0;
}

// The Exif block is an APP1 segment before the picture data.
int JpegOrientation(const Block& whole) {
    uint64_t at = 2;  // past the start-of-image marker
    unsigned char marker[4];
    while (whole.Read(at, 4, marker) && marker[0] == 0xFF) {
        if (marker[1] == 0xFF) {  // fill byte
            ++at;
            continue;
        }
        if (marker[1] == 0xDA || marker[1] == 0xD9) return 0;  // start of scan, end of image
        const uint32_t length = uint32_t(marker[2]) << 8 | marker[3];
        if (length < 2) return 0;
        unsigned char name[6];
        if (marker[1] == 0xE1 && length >= 2 + 6 && whole.Read(at + 4, 6, name) &&
            std::memcmp(name, "Exif\0\0", 6) == 0)
            return TiffOrientation(whole.Part(at + 4 + 6, length - 2 - 6));
        at += 2 + length;
    }
    return 0;
}

}  // namespace

int StoredOrientation(const std::string& path) {
    std::FILE* file = OpenFile(path, "rb");
    if (!file) return 0;
    int orientation = 0;
    unsigned char head[4];
    if (std::fseek(file, 0, SEEK_END) == 0) {
        const long size = std::ftell(file);
        const Block whole(file, 0, size > 0 ? uint64_t(size) : 0);
        if (whole.Read(0, 4, head)) {
            if (imaging::SniffJpeg({head, sizeof head})) orientation = JpegOrientation(whole);
            else if (imaging::SniffTiff({head, sizeof head})) orientation = TiffOrientation(whole);
        }
    }
    std::fclose(file);
    return orientation;
}

std::string OrientationNote(int orientation) {
    // What the stored picture is, relative to the scene, as the tag defines it.
    static const char* const kStored[] = {
        "mirrored left to right",
        "turned 180 degrees",
        "mirrored top to bottom",
        "turned and mirrored (its top row is the scene's left side)",
        "turned 90 degrees anticlockwise (its top row is the scene's right side)",
        "turned and mirrored (its top row is the scene's right side)",
        "turned 90 degrees clockwise (its top row is the scene's left side)",
    };
    if (orientation < 2 || orientation > 8) return "";
    return "tag " + std::to_string(orientation) + ", stored " + kStored[orientation - 2] +
           "; the frame shows it as stored, as GDI+ does";
}

}  // namespace camgrab
