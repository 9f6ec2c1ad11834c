/*
 * Turns a format and a size into a file on disk holding a generated picture, and reads files back
 * whole. SamplePath looks the request up in its map; on a miss it draws the picture, has Encode
 * pick the encoder, writes the result into the process's temporary directory and remembers the
 * path. Map and directory are shared by all callers without a lock, so a file that several threads
 * want has to be made before they start.
 */
#include "pictures.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <tuple>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace bench {

namespace {

class TempDir {
public:
    TempDir() {
        std::string pattern = (std::filesystem::temp_directory_path() / "filecamera-bench-XXXXXX").string();
        // mkdtemp replaces the Xs in place, so it needs the string's own writable buffer.
        if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a temporary directory");
        path_ = pattern;
    }
    ~TempDir() {
        std::error_code ignored;
        // The overload with an error code reports failure without throwing a filesystem error out
        // of a destructor. Children that leave through _exit, as in memory.cpp, skip this and so
        // do not delete their parent's files.
        std::filesystem::remove_all(path_, ignored);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

Bytes Encode(Format format, const Rgb& picture) {
    switch (format) {
    case Format::Jpeg: return EncodeJpeg(picture, 90);
    case Format::Png: return EncodePng(picture);
    case Format::Bmp: return EncodeBmp24(picture);
    case Format::Gif: return EncodeGif(picture);
    case Format::Tiff: return EncodeTiff(picture);
    case Format::IcoBmp: return EncodeIcoBmp32(picture);
    case Format::IcoPng: return EncodeIcoPng(picture);
    case Format::Webp: return EncodeWebp(picture);
    case Format::Heif: return EncodeHeif(picture);
    case Format::Avif: return EncodeAvif(picture);
    case Format::Jxl: return EncodeJxl(picture);
    case Format::PngAlpha: return EncodePngAlpha(picture);
    case Format::WebpAlpha: return EncodeWebpAlpha(picture, false);
    case Format::WebpLosslessAlpha: return EncodeWebpAlpha(picture, true);
    }
    return {};
}

}  // namespace

// The PNG file goes in whole after the 22 bytes of directory, so the entry's length is simply the
// PNG's size.
Bytes EncodeIcoPng(const Rgb& p) {
    const Bytes png = EncodePng(p);
    Bytes out;
    PutU16(out, 0);
    PutU16(out, 1);
    PutU16(out, 1);
    out.insert(out.end(), {uint8_t(p.width & 0xFF), uint8_t(p.height & 0xFF), 0, 0});
    PutU16(out, 1);
    PutU16(out, 32);
    PutU32(out, uint32_t(png.size()));
    PutU32(out, uint32_t(kIcoImageOffset));
    out.insert(out.end(), png.begin(), png.end());
    return out;
}

// The reference stays valid while the map lives: std::map does not move its nodes on insertion,
// and nothing is erased.
const std::string& SamplePath(Format format, int width, int height) {
    static TempDir dir;
    static std::map<std::tuple<Format, int, int>, std::string> made;
    const auto key = std::make_tuple(format, width, height);
    auto found = made.find(key);
    if (found != made.end()) return found->second;
    const Bytes bytes = Encode(format, PhotoLike(width, height));
    // The name has no extension, only the format's number: a 1920 x 1080 Png becomes 1-1920x1080.
    const std::string path = dir.path() + "/" + std::to_string(int(format)) + "-" + std::to_string(width) + "x" +
                             std::to_string(height);
    FILE* f = std::fopen(path.c_str(), "wb");
    // fclose is checked too, because buffered bytes may fail to reach the disk only then.
    if (!f || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fclose(f) != 0)
        throw std::runtime_error("cannot write " + path);
    return made.emplace(key, path).first->second;
}

FileBytes ReadWholeFile(const std::string& path) {
    FileBytes file;
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return file;
    struct stat st;
    if (fstat(fd, &st) == 0 && st.st_size > 0) {
        file.size = size_t(st.st_size);
        file.data.reset(new uint8_t[file.size]);
        // A short read counts as failure: the buffer is freed and the size returns to 0.
        if (read(fd, file.data.get(), file.size) != ssize_t(file.size)) file = {};
    }
    close(fd);
    return file;
}

}  // namespace bench
