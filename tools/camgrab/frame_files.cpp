#include "frame_files.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>

#ifdef CAMGRAB_ZLIB
#include <zlib.h>
#endif

#include "host.h"

namespace camgrab {
namespace {

using Bytes = std::vector<unsigned char>;

void PutLe(Bytes& out, uint32_t v, int bytes) {
    for (int i = 0; i < bytes; ++i) out.push_back(static_cast<unsigned char>(v >> (8 * i)));
}

void PutBe32(Bytes& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<unsigned char>(v >> shift));
}

// Writes the whole file or reports failure; a partial file is left for the
// user to see, as any writer that fails half-way does.
class OutFile {
public:
    explicit OutFile(const std::string& path) : file_(OpenFile(path, "wb")) {}
    ~OutFile() { Close(); }
    OutFile(const OutFile&) = delete;
    OutFile& operator=(const OutFile&) = delete;

    void Write(const unsigned char* data, size_t n) {
        if (ok_ && n && std::fwrite(data, 1, n, file_) != n) ok_ = false;
    }
    void Write(const Bytes& bytes) { Write(bytes.data(), bytes.size()); }
    bool Close() {
        if (file_ && std::fclose(file_) != 0) ok_ = false;
        file_ = nullptr;
        return ok_;
    }

private:
    std::FILE* file_;
    bool ok_ = file_ != nullptr;
};

uint32_t Crc32(const unsigned char* data, size_t n, uint32_t crc = 0) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
            t[i] = c;
        }
        return t;
    }();
    crc = ~crc;
    for (size_t i = 0; i < n; ++i) crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    return ~crc;
}

void WriteChunk(OutFile& out, const char* type, const unsigned char* body, size_t n) {
    Bytes head;
    PutBe32(head, static_cast<uint32_t>(n));
    head.insert(head.end(), type, type + 4);
    Bytes tail;
    PutBe32(tail, Crc32(body, n, Crc32(head.data() + 4, 4)));
    out.Write(head);
    out.Write(body, n);
    out.Write(tail);
}

#ifdef CAMGRAB_ZLIB
Bytes ZlibStream(const Bytes& raw) {
    uLongf size = compressBound(raw.size());
    Bytes z(size);
    if (compress2(z.data(), &size, raw.data(), raw.size(), Z_DEFAULT_COMPRESSION) != Z_OK) return {};
    z.resize(size);
    return z;
}
#else
// Stored deflate blocks: a valid zlib stream without a compressor.
Bytes ZlibStream(const Bytes& raw) {
    Bytes z = {0x78, 0x01};
    size_t pos = 0;
    do {
        const size_t n = std::min<size_t>(65535, raw.size() - pos);
        z.push_back(pos + n == raw.size() ? 1 : 0);
        PutLe(z, static_cast<uint32_t>(n), 2);
        PutLe(z, static_cast<uint32_t>(~n & 0xFFFF), 2);
        z.insert(z.end(), raw.begin() + pos, raw.begin() + pos + n);
        pos += n;
    } while (pos < raw.size());
    uint32_t a = 1, b = 0;
    for (unsigned char c : raw) {
        a = (a + c) % 65521;
        b = (b + a) % 65521;
    }
    PutBe32(z, b << 16 | a);
    return z;
}
#endif

}  // namespace

SaveFormat FormatForName(const std::string& name) {
    const size_t dot = name.rfind('.');
    if (dot == std::string::npos) return SaveFormat::Unknown;
    std::string ext = name.substr(dot + 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (ext == "bmp") return SaveFormat::Bmp;
    if (ext == "png") return SaveFormat::Png;
    return SaveFormat::Unknown;
}

bool WriteRaw(const std::string& path, const Frame& frame) {
    OutFile out(path);
    out.Write(frame.bytes);
    return out.Close();
}

// 24-bit BI_RGB with a BITMAPINFOHEADER, bottom-up: the form every viewer
// opens. The frame is already B,G,R; only the row order and padding change.
bool WriteBmp(const std::string& path, const Frame& frame) {
    const size_t rowBytes = size_t(frame.width) * 3;
    const size_t stride = (rowBytes + 3) & ~size_t(3);
    // A frame holds at most 2^31 bytes, so even padded the file fits 32 bits.
    const uint32_t pixelBytes = static_cast<uint32_t>(stride * size_t(frame.height));
    Bytes header = {'B', 'M'};
    PutLe(header, 54 + pixelBytes, 4);
    PutLe(header, 0, 4);
    PutLe(header, 54, 4);
    PutLe(header, 40, 4);
    PutLe(header, static_cast<uint32_t>(frame.width), 4);
    PutLe(header, static_cast<uint32_t>(frame.height), 4);
    PutLe(header, 1, 2);
    PutLe(header, 24, 2);
    PutLe(header, 0, 4);  // BI_RGB
    PutLe(header, pixelBytes, 4);
    PutLe(header, 2835, 4);  // 72 DPI
    PutLe(header, 2835, 4);
    PutLe(header, 0, 4);
    PutLe(header, 0, 4);

    OutFile out(path);
    out.Write(header);
    const unsigned char padding[3] = {0, 0, 0};
    for (int y = frame.height - 1; y >= 0; --y) {
        out.Write(frame.bytes.data() + size_t(y) * rowBytes, rowBytes);
        out.Write(padding, stride - rowBytes);
    }
    return out.Close();
}

// 8-bit RGB, no interlace, every row unfiltered.
bool WritePng(const std::string& path, const Frame& frame) {
    const size_t rowBytes = size_t(frame.width) * 3;
    Bytes raw;
    raw.reserve((rowBytes + 1) * size_t(frame.height));
    for (int y = 0; y < frame.height; ++y) {
        raw.push_back(0);
        const unsigned char* p = frame.bytes.data() + size_t(y) * rowBytes;
        for (int x = 0; x < frame.width; ++x, p += 3) raw.insert(raw.end(), {p[2], p[1], p[0]});
    }
    const Bytes z = ZlibStream(raw);
    if (z.empty()) return false;

    Bytes header;
    PutBe32(header, static_cast<uint32_t>(frame.width));
    PutBe32(header, static_cast<uint32_t>(frame.height));
    header.insert(header.end(), {8, 2, 0, 0, 0});

    OutFile out(path);
    out.Write({0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'});
    WriteChunk(out, "IHDR", header.data(), header.size());
    // Chunks hold less than 2^31 bytes; readers take the data in any number.
    const size_t chunk = size_t(1) << 20;
    for (size_t pos = 0; pos < z.size(); pos += chunk)
        WriteChunk(out, "IDAT", z.data() + pos, std::min(chunk, z.size() - pos));
    WriteChunk(out, "IEND", nullptr, 0);
    return out.Close();
}

}  // namespace camgrab
