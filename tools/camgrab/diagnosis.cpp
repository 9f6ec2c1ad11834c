#include "diagnosis.h"

#include <sys/stat.h>

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "formats.h"
#include "other_formats.h"
#ifndef _WIN32
#include "file_view.h"
#include "outcome_phrases.h"
#include "picture.h"
#endif

namespace camgrab {
namespace {

#ifdef _WIN32
const bool kWindows = true;
#else
const bool kWindows = false;
#endif

// The library's formats, named, sniffed and noted as the registry has them.
struct Format {
    const char* name;
    bool (*sniff)(imaging::ByteSpan head);
    const char* windowsCodec;
};

#define CAMGRAB_FORMAT(id, name, package, runtimePackages, windowsCodec) {name, imaging::Sniff##id, windowsCodec},
const Format kFormats[] = {IMAGING_FORMATS(CAMGRAB_FORMAT)};
#undef CAMGRAB_FORMAT

// "BMP, PNG or ICO"
std::string FormatNames() {
    std::string names;
    const size_t n = sizeof kFormats / sizeof kFormats[0];
    for (size_t i = 0; i < n; ++i) names += (i == 0 ? "" : i + 1 == n ? " or " : ", ") + std::string(kFormats[i].name);
    return names;
}

// "an SVG", "a PNG", "an AVIF": initialisms read letter by letter take "an"
// before a letter whose name starts with a vowel.
std::string WithArticle(const std::string& name) {
    const bool vowel = std::strchr("AEIOU", name[0]) != nullptr;
    const bool spelt = std::strchr("FLMNRSX", name[0]) != nullptr && name.size() > 1 && std::isupper(name[1]);
    return (vowel || spelt ? "an " : "a ") + name;
}

// Sides of up to 2^31 each: their product times 3 fits 64 unsigned bits only.
bool TooLargeForAFrame(int64_t w, int64_t h) { return static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 3 > INT32_MAX; }

std::string Sized(int64_t w, int64_t h, const char* format) {
    return "a " + std::to_string(w) + " x " + std::to_string(h) + " " + format + " file";
}

#ifdef _WIN32
uint32_t Le(const unsigned char* p, int bytes) {
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

uint32_t Be32(const unsigned char* p) { return uint32_t(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

// The size a header states, where it sits at a fixed place; 0 x 0 otherwise.
void StatedSize(const Format& format, const unsigned char* head, size_t n, int64_t& w, int64_t& h) {
    w = h = 0;
    if (format.sniff == imaging::SniffPng && n >= 24 && std::memcmp(head + 12, "IHDR", 4) == 0) {
        w = Be32(head + 16);
        h = Be32(head + 20);
    } else if (format.sniff == imaging::SniffBmp && n >= 26 && Le(head + 14, 4) >= 40) {
        w = int32_t(Le(head + 18, 4));
        h = int32_t(Le(head + 22, 4));
        if (h < 0) h = -h;  // top-down
    } else if (format.sniff == imaging::SniffGif && n >= 10) {
        w = Le(head + 6, 2);
        h = Le(head + 8, 2);
    }
}

// Windows decodes through GDI+ and the system's codecs, whose reasons do
// not come out: the header's stated size is all camgrab can add.
std::string DescribePicture(const Format& format, const std::string&, const unsigned char* head, size_t n) {
    if (*format.windowsCodec)
        return WithArticle(format.name) + " file, which Windows reads only through a codec it may lack (" +
               format.windowsCodec + ")";
    int64_t w, h;
    StatedSize(format, head, n, w, h);
    if (w <= 0 || h <= 0) return WithArticle(format.name) + " file that could not be decoded";
    if (TooLargeForAFrame(w, h)) return Sized(w, h, format.name) + ", too large for a frame (over 2 GiB)";
    return Sized(w, h, format.name) + " that could not be decoded";
}
#else
// The library's own decoders, asked again: the reason of their refusal.
std::string DescribePicture(const Format& format, const std::string& path, const unsigned char*, size_t) {
    imaging::FileView file;
    if (file.Open(path.c_str()) != imaging::FileStatus::Read) return WithArticle(format.name) + " file that could not be read";
    const imaging::Format* decoder = imaging::FindFormat(file.bytes());
    if (!decoder) return WithArticle(format.name) + " file that changed while it was read";
    imaging::Picture picture;
    const imaging::Outcome outcome = decoder->decode(file.bytes(), picture);
    if (outcome != imaging::Outcome::Decoded) return WithArticle(decoder->name) + " file " + imaging::PhraseOf(outcome);
    const std::string sized = Sized(picture.width(), picture.height(), decoder->name);
    if (TooLargeForAFrame(picture.width(), picture.height())) return sized + ", too large for a frame (over 2 GiB)";
    return sized + " " + imaging::PhraseOf(outcome);
}
#endif

// A format the library has no decoder of its own for: read on Windows
// through the system's codecs, or by no build.
std::string DescribeOther(const std::string& format) {
    const char* codec = WindowsCodec(format);
    if (kWindows && codec && *codec)
        return WithArticle(format) + " file, which Windows reads only through a codec it may lack (" + codec + ")";
    if (kWindows && codec) return WithArticle(format) + " file that could not be decoded";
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
        if (format.sniff({head, n})) return DescribePicture(format, path, head, n);
    if (const char* other = OtherFormatName(head, n)) return DescribeOther(other);
    const std::string unknown = "not a picture camgrab knows (not " + FormatNames() + ")";
    return kWindows ? unknown + ", nor one that the system's installed codecs read" : unknown;
}

}  // namespace camgrab
