// The brands of an ISO base media file's leading 'ftyp' box, which say what
// the file is: HEIF and AVIF files share the container and differ in them.
#ifndef IMAGING_FILE_TYPE_BOX_H
#define IMAGING_FILE_TYPE_BOX_H

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "byte_reader.h"

namespace imaging {

// Whether the major brand or one of the compatible brands is among `brands`
// (four characters each).
inline bool HasBrand(ByteSpan head, std::initializer_list<const char*> brands) {
    ByteReader reader(head);
    const uint32_t size = reader.read_u32be();
    const uint8_t* type = reader.take(4);
    if (!type || std::memcmp(type, "ftyp", 4) != 0 || size < 16) return false;
    ByteReader box({head.data + 8, std::min<size_t>(size - 8, head.size - 8)});
    for (size_t i = 0; box.has(4); ++i) {
        const uint8_t* brand = box.take(4);
        if (i == 1) continue;  // the minor version, not a brand
        for (const char* b : brands)
            if (std::memcmp(brand, b, 4) == 0) return true;
    }
    return false;
}

}  // namespace imaging

#endif
