// The one registry of the formats the stand-in reads. A format is one adapter
// (its own file, defining DecodeXxx) and one line of IMAGING_FORMATS below;
// its sniffer and signatures sit beside that line. Nothing else knows a
// format by its first bytes: the decoder is chosen here, and camgrab's
// diagnosis, the fuzz targets and the tests take their lists from here. This
// header needs nothing beyond the stand-in's plain types, so that camgrab,
// which builds without the adapters, can include it.
#ifndef IMAGING_FORMATS_H
#define IMAGING_FORMATS_H

#include <cstddef>
#include <cstring>

#include "byte_reader.h"
#include "outcome.h"
#include "picture.h"

namespace imaging {

// A way a file of the format can begin: enough of its first bytes for the
// sniffer to know it. One for each variant of the signature.
struct Signature {
    const char* bytes;
    size_t size;
};

// An adapter: decodes a whole file of its format into out, which it leaves
// untouched unless the outcome is Decoded. Adapters never print.
using Adapter = Outcome (*)(ByteSpan file, Picture& out);

struct Format {
    const char* name;              // as messages and fuzz targets name it: "PNG"
    bool (*sniff)(ByteSpan head);  // whether a file beginning with head is of this format
    Adapter decode;
    const char* package;  // the Debian package the adapter builds on; "" for own code
    const Signature* signatures;
    size_t signatureCount;
};

// Every format, in the order the sniffers are tried:
//   FORMAT(Xxx, name, Debian package)
// with the adapter DecodeXxx, the sniffer SniffXxx and the signatures
// kXxxSignatures. Expanded by the registry (formats.cpp) and by camgrab,
// which builds on every platform and uses only the names and sniffers;
// imaging/CMakeLists.txt reads the lines for the fuzz targets.
#define IMAGING_FORMATS(FORMAT)               \
    FORMAT(Png, "PNG", "libspng-dev")         \
    FORMAT(Jpeg, "JPEG", "libturbojpeg0-dev") \
    FORMAT(Bmp, "BMP", "")                    \
    FORMAT(Gif, "GIF", "libgif-dev")          \
    FORMAT(Tiff, "TIFF", "libtiff-dev")       \
    FORMAT(Ico, "ICO", "")

inline bool StartsWith(ByteSpan head, const Signature& s) {
    return head.size >= s.size && std::memcmp(head.data, s.bytes, s.size) == 0;
}

template <size_t N>
bool StartsWithAny(ByteSpan head, const Signature (&signatures)[N]) {
    for (const Signature& s : signatures)
        if (StartsWith(head, s)) return true;
    return false;
}

inline constexpr Signature kPngSignatures[] = {{"\x89PNG\r\n\x1a\n", 8}};
inline constexpr Signature kJpegSignatures[] = {{"\xff\xd8\xff", 3}};
inline constexpr Signature kBmpSignatures[] = {{"BM", 2}};
inline constexpr Signature kGifSignatures[] = {{"GIF87a", 6}, {"GIF89a", 6}};
inline constexpr Signature kTiffSignatures[] = {{"II*\0", 4}, {"MM\0*", 4}};
inline constexpr Signature kIcoSignatures[] = {{"\0\0\1\0", 4}};

inline bool SniffPng(ByteSpan head) { return StartsWithAny(head, kPngSignatures); }
inline bool SniffJpeg(ByteSpan head) { return StartsWithAny(head, kJpegSignatures); }
inline bool SniffBmp(ByteSpan head) { return StartsWithAny(head, kBmpSignatures); }
inline bool SniffGif(ByteSpan head) { return StartsWithAny(head, kGifSignatures); }
inline bool SniffTiff(ByteSpan head) { return StartsWithAny(head, kTiffSignatures); }
inline bool SniffIco(ByteSpan head) { return StartsWithAny(head, kIcoSignatures); }

#define IMAGING_DECLARE_ADAPTER(id, name, package) Outcome Decode##id(ByteSpan file, Picture& out);
IMAGING_FORMATS(IMAGING_DECLARE_ADAPTER)
#undef IMAGING_DECLARE_ADAPTER

// The registry's entries, in order.
struct FormatList {
    const Format* first;
    size_t count;
    const Format* begin() const { return first; }
    const Format* end() const { return first + count; }
};
FormatList Formats();

// The format of a file from its first bytes; null when no sniffer knows it.
const Format* FindFormat(ByteSpan file);

}  // namespace imaging

#endif
