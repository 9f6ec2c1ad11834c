#include "other_formats.h"

#include <cstring>

namespace camgrab {
namespace {

struct Magic {
    const char* name;
    size_t offset;
    const char* bytes;
    size_t length;
};

// One line per way a format begins.
const Magic kMagics[] = {
    {"PSD", 0, "8BPS", 4},
    {"PDF", 0, "%PDF-", 5},
    {"PostScript", 0, "%!PS", 4},
    {"PostScript", 0, "\xC5\xD0\xD3\xC6", 4},  // with a binary preview
    {"GIMP XCF", 0, "gimp xcf ", 9},
    {"OpenEXR", 0, "\x76\x2F\x31\x01", 4},
    {"Radiance HDR", 0, "#?RADIANCE", 10},
    {"Radiance HDR", 0, "#?RGBE", 6},
    {"JPEG 2000", 0, "\0\0\0\x0CjP  \r\n\x87\n", 12},
    {"JPEG 2000", 0, "\xFF\x4F\xFF\x51", 4},  // a bare codestream
    {"QOI", 0, "qoif", 4},
    {"DDS", 0, "DDS ", 4},
    {"JPEG XR", 0, "II\xBC", 3},
    // Camera raw files that do not begin as a TIFF file does.
    {"camera raw", 4, "ftypcrx ", 8},          // Canon CR3
    {"camera raw", 0, "FUJIFILMCCD-RAW", 15},  // Fujifilm RAF
    {"camera raw", 0, "IIRO", 4},              // Olympus ORF
    {"camera raw", 0, "IIRS", 4},
    {"camera raw", 0, "MMOR", 4},
    {"camera raw", 0, "IIU\0", 4},             // Panasonic RW2
    {"camera raw", 6, "HEAPCCDR", 8},          // Canon CRW
    {"camera raw", 0, "FOVb", 4},              // Sigma X3F
    {"camera raw", 0, "\0MRM", 4},             // Minolta MRW
};

// SVG is text: an optional byte-order mark and white space, then markup
// that names the svg element early on.
bool IsSvg(const unsigned char* head, size_t n) {
    const std::string text(reinterpret_cast<const char*>(head), n);
    const size_t start = text.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 3 : 0;
    const size_t markup = text.find_first_not_of(" \t\r\n", start);
    return markup != std::string::npos && text[markup] == '<' && text.find("<svg", markup) != std::string::npos;
}

struct Codec {
    const char* format;
    const char* codec;
};

// The registry's formats carry their own codec notes (formats.h).
const Codec kWindowsCodecs[] = {
    {"DDS", "part of Windows 8.1 and later"},
    {"camera raw", "the Raw Image Extension, or the camera maker's own codec"},
    {"JPEG XR", ""},
};

}  // namespace

const char* OtherFormatName(const unsigned char* head, size_t n) {
    for (const Magic& m : kMagics)
        if (n >= m.offset + m.length && std::memcmp(head + m.offset, m.bytes, m.length) == 0) return m.name;
    return IsSvg(head, n) ? "SVG" : nullptr;
}

const char* WindowsCodec(const std::string& format) {
    for (const Codec& c : kWindowsCodecs)
        if (format == c.format) return c.codec;
    return nullptr;
}

}  // namespace camgrab
