// Feeds arbitrary bytes to one decoder of the imaging library. Built once per
// format; FUZZ_DECODER names the adapter (imaging::DecodePng and so on).
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "formats.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    imaging::Picture picture;
    const bool decoded = imaging::FUZZ_DECODER(imaging::ByteSpan{data, size}, picture) == imaging::Outcome::Decoded;
    // A decoder that says yes owns a picture that can become a frame; one that
    // says no keeps nothing.
    if (decoded && (picture.empty() || picture.width() < 1 || picture.height() < 1)) std::abort();
    if (!decoded && !picture.empty()) std::abort();
    if (decoded) {
        // The last byte of the first and of the last row: a stride or height
        // larger than the allocation shows. (Every row would be too slow for
        // the 500-million-row pictures a few RLE bytes can describe.)
        const size_t rowBytes = static_cast<size_t>(picture.width()) * imaging::BytesPerPixel(picture.layout());
        volatile uint8_t sink = picture.row(0)[rowBytes - 1];
        sink = sink ^ picture.row(picture.height() - 1)[rowBytes - 1];
    }
    return 0;
}
