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
// sniffer to know it. One for each variant of the signature. Some formats
// put a length among them, which differs from file to file: the bytes from
// varyFrom on, varyCount of them, hold one example of it, and a file may
// hold other values there.
struct Signature {
    const char* bytes;
    size_t size;
    size_t varyFrom = 0;
    size_t varyCount = 0;
};

// An adapter: decodes a whole file of its format into out, which it leaves
// untouched unless the outcome is Decoded. Adapters never print.
using Adapter = Outcome (*)(ByteSpan file, Picture& out);

struct Format {
    const char* name;              // as messages and fuzz targets name it: "PNG"
    bool (*sniff)(ByteSpan head);  // whether a file beginning with head is of this format
    Adapter decode;
    const char* package;  // the Debian package the adapter builds on; "" for own code
    // The Debian packages the Linux library then needs at run time, space
    // separated; "" for own code or a decoder linked in.
    const char* runtimePackages;
    // The Windows imaging codec that reads the format where neither GDI+ nor
    // the DLL itself does: what a user may have to install; "" for a format
    // GDI+ or the DLL reads.
    const char* windowsCodec;
    const Signature* signatures;
    size_t signatureCount;
};

// Every format, in the order the sniffers are tried:
//   FORMAT(Xxx, name, Debian package, run-time packages, Windows codec)
// with the adapter DecodeXxx, the sniffer SniffXxx and the signatures
// kXxxSignatures. Expanded by the registry (formats.cpp) and by camgrab,
// which builds on every platform and uses only the names, sniffers and
// codecs; imaging/CMakeLists.txt reads the lines for the fuzz targets and
// the package's dependencies, and a test holds the README's list of
// run-time packages to them.
#define IMAGING_FORMATS(FORMAT)                                                                            \
    FORMAT(Png, "PNG", "libspng-dev", "libspng0", "")                                                      \
    FORMAT(Jpeg, "JPEG", "libturbojpeg0-dev", "libturbojpeg0", "")                                         \
    FORMAT(Bmp, "BMP", "", "", "")                                                                         \
    FORMAT(Gif, "GIF", "libgif-dev", "libgif7", "")                                                        \
    FORMAT(Tiff, "TIFF", "libtiff-dev", "libtiff6", "")                                                    \
    FORMAT(Ico, "ICO", "", "", "")                                                                         \
    FORMAT(Webp, "WebP", "libwebp-dev", "libwebp7 libwebpdemux2", "")                                      \
    FORMAT(Avif, "AVIF", "libavif-dev", "libavif15", "the AV1 Video Extension")                            \
    FORMAT(Heif, "HEIF", "libheif-dev", "libheif1 libde265-0",                                             \
           "the HEIF Image Extensions, and for HEVC-coded pictures the HEVC Video Extensions")             \
    FORMAT(Jxl, "JPEG XL", "libjxl-dev", "", "")

// Whether head begins as s does, whatever the bytes that vary hold.
inline bool StartsWith(ByteSpan head, const Signature& s) {
    const size_t rest = s.varyFrom + s.varyCount;
    return head.size >= s.size && std::memcmp(head.data, s.bytes, s.varyFrom) == 0 &&
           std::memcmp(head.data + rest, s.bytes + rest, s.size - rest) == 0;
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

// ISO base media files (HEIF, AVIF) say what they hold by the brands of
// their leading 'ftyp' box: its size (which varies with the brands named),
// a major brand, a minor version, then compatible brands, four bytes each.
template <size_t N>
bool HasBrand(ByteSpan head, const Signature (&brands)[N]) {
    ByteReader reader(head);
    const uint32_t size = reader.read_u32be();
    const uint8_t* type = reader.take(4);
    if (!type || std::memcmp(type, "ftyp", 4) != 0 || size < 16) return false;
    ByteReader box({head.data + 8, (size - 8 < head.size - 8) ? size - 8 : head.size - 8});
    for (size_t i = 0; box.has(4); ++i) {
        const uint8_t* brand = box.take(4);
        if (i == 1) continue;  // the minor version
        for (const Signature& b : brands)
            if (std::memcmp(brand, b.bytes + 8, 4) == 0) return true;
    }
    return false;
}

// RIFF, the length of the rest of the file, WEBP. Other RIFF files (sound,
// video) are no WebP, whatever their length.
inline constexpr Signature kWebpSignatures[] = {{"RIFF\0\0\0\0WEBP", 12, 4, 4}};
// The 'ftyp' box of a still picture and of a sequence, as libavif writes
// them; HEIF's brands are tried after AVIF's, as AVIF files name HEIF's too.
inline constexpr Signature kAvifSignatures[] = {{"\0\0\0\x20" "ftypavif", 12, 0, 4},
                                                {"\0\0\0\x2c" "ftypavis", 12, 0, 4}};
// The brands phones and libheif write as a file's major brand.
inline constexpr Signature kHeifSignatures[] = {
    {"\0\0\0\x1c" "ftypheic", 12, 0, 4}, {"\0\0\0\x1c" "ftypheix", 12, 0, 4},
    {"\0\0\0\x1c" "ftypheim", 12, 0, 4}, {"\0\0\0\x1c" "ftypheis", 12, 0, 4},
    {"\0\0\0\x1c" "ftyphevc", 12, 0, 4}, {"\0\0\0\x1c" "ftyphevx", 12, 0, 4},
    {"\0\0\0\x1c" "ftyphevm", 12, 0, 4}, {"\0\0\0\x1c" "ftyphevs", 12, 0, 4},
    {"\0\0\0\x1c" "ftypmif1", 12, 0, 4}, {"\0\0\0\x1c" "ftypmsf1", 12, 0, 4}};
// A bare codestream, or the container's signature box.
inline constexpr Signature kJxlSignatures[] = {{"\xff\x0a", 2}, {"\0\0\0\x0cJXL \r\n\x87\n", 12}};

inline bool SniffPng(ByteSpan head) { return StartsWithAny(head, kPngSignatures); }
inline bool SniffJpeg(ByteSpan head) { return StartsWithAny(head, kJpegSignatures); }
inline bool SniffBmp(ByteSpan head) { return StartsWithAny(head, kBmpSignatures); }
inline bool SniffGif(ByteSpan head) { return StartsWithAny(head, kGifSignatures); }
inline bool SniffTiff(ByteSpan head) { return StartsWithAny(head, kTiffSignatures); }
inline bool SniffIco(ByteSpan head) { return StartsWithAny(head, kIcoSignatures); }
inline bool SniffWebp(ByteSpan head) { return StartsWithAny(head, kWebpSignatures); }
inline bool SniffAvif(ByteSpan head) { return HasBrand(head, kAvifSignatures); }
inline bool SniffHeif(ByteSpan head) { return HasBrand(head, kHeifSignatures); }
inline bool SniffJxl(ByteSpan head) { return StartsWithAny(head, kJxlSignatures); }

#define IMAGING_DECLARE_ADAPTER(id, ...) Outcome Decode##id(ByteSpan file, Picture& out);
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
