#include "diagnosis.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats.h"
#include "other_formats.h"

namespace camgrab {
namespace {

// The library's formats, named and sniffed as the Linux stand-in's registry
// does; camgrab takes its names and sniffers only, not its adapters.
struct Format {
    const char* name;
    bool (*sniff)(imaging::ByteSpan head);
};

#define CAMGRAB_FORMAT(id, name, package) {name, imaging::Sniff##id},
const Format kFormats[] = {IMAGING_FORMATS(CAMGRAB_FORMAT)};
#undef CAMGRAB_FORMAT

// "BMP, PNG or ICO"
std::string FormatNames() {
    std::string names;
    const size_t n = sizeof kFormats / sizeof kFormats[0];
    for (size_t i = 0; i < n; ++i) names += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(kFormats[i].name);
    return names;
}

uint32_t Le(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

uint32_t Be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The size a header states, where it sits at a fixed place; 0 x 0 otherwise.
void StatedSize(const std::string& format, const unsigned char* head, size_t n, int64_t& w, int64_t& h) {
    w = h = 0;
    if (format == "PNG" && n >= 24 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        w = Be32(head + 16);
        h = Be32(head + 20);
    } else if (format == "BMP" && n >= 26 && Le(head + 14, 4) >= 40) {
        w = int32_t(Le(head + 18, 4));
        h = int32_t(Le(head + 22, 4));
        if (h < 0) h = -h;  // top-down
    } else if (format == "GIF" && n >= 10) {
        w = Le(head + 6, 2);
        h = Le(head + 8, 2);
    }
}

// "an SVG", "a PNG", "an AVIF": initialisms read letter by letter take "an"
// before a letter whose name starts with a vowel.
std::string WithArticle(const std::string& name) {
    const bool vowel = std::strchr("AEIOU", name[0]) != nullptr;
    const bool spelt = std::strchr("FLMNRSX", name[0]) != nullptr && name.size() > 1 && std::isupper(name[1]);
    return (vowel || spelt ? "an " : "a ") + name;
}

std::string DescribePicture(const std::string& format, const unsigned char* head, size_t n) {
    int64_t w, h;
    StatedSize(format, head, n, w, h);
    if (w <= 0 || h <= 0) return WithArticle(format) + " file that could not be decoded";
    const std::string size = std::to_string(w) + " x " + std::to_string(h);
    // Sides of up to 2^31 each: their product times 3 fits 64 unsigned bits only.
    if (static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 3 > INT32_MAX) return "a " + size + " " + format + " file, too large for a frame (over 2 GiB)";
    return "a " + size + " " + format + " file that could not be decoded";
}

#ifdef _WIN32
const bool kWindows = true;
#else
const bool kWindows = false;
#endif

// A format of the registry (read by the library's own decoders on Linux) or
// not (read by no build, or on Windows through the system's codecs only).
std::string DescribeFormat(const std::string& format, bool inRegistry, const unsigned char* head, size_t n) {
    const char* codec = WindowsCodec(format);
    if (kWindows && codec && *codec)
        return WithArticle(format) + " file, which Windows reads only through a codec it may lack (" + codec + ")";
    if (inRegistry || (kWindows && codec)) return DescribePicture(format, head, n);
    if (codec) return WithArticle(format) + " file, which only the Windows build reads, through the system's codecs";
    return WithArticle(format) + " file, a format the library does not read";
}

}  // namespace

std::string DescribeFile(const std::string& path) {
    if (path.empty()) return "an empty file name";
    struct stat st;
    if (stat(path.c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? "no such file" : std::string("not readable: ") + std::strerror(errno);
    if ((st.st_mode & S_IFMT) == S_IFDIR) return "a directory";
    if ((st.st_mode & S_IFMT) != S_IFREG) return "not a regular file";

    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (!file) return std::string("not readable: ") + std::strerror(errno);
    unsigned char head[512];  // an SVG file's markup may begin with a long prologue
    const size_t n = std::fread(head, 1, sizeof head, file);
    std::fclose(file);
    if (n == 0) return "an empty file";

    for (const Format& format : kFormats)
        if (format.sniff({head, n})) return DescribeFormat(format.name, true, head, n);
    if (const char* other = OtherFormatName(head, n)) return DescribeFormat(other, false, head, n);
    const std::string unknown = "not a picture camgrab knows (not " + FormatNames() + ")";
    return kWindows ? unknown + ", nor one that the system's installed codecs read" : unknown;
}

}  // namespace camgrab
