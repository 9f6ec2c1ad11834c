// The DLL's load against GDI+'s own work alone, in one process: for 1080p
// JPEG, PNG and BMP, CreateCamera and Release against GdipCreateBitmapFromFile,
// a 24-bit lock and the row copy into a new frame (and, for comparison with
// the native floors, into a frame reused from call to call); for a 1080p TGA,
// which GDI+ refuses, against the system codec's decode of its first frame
// into a new frame; and for each file given with --adapted (a WebP, JPEG XL
// or HEIF file, which the DLL reads with the library's own adapters), against
// reading it and the adapter's decode alone (for HEIF, the companion's
// export, which also makes the frame). Run under Wine,
// whose GDI+ is not the system's: the ratio carries over, the times do not.
//   filecamera_wine_bench [--rounds N] [--min-time SECONDS] [--adapted FILE]...
// Prints a Markdown table; exits 1 when a load fails or the DLL's frame is
// not the picture GDI+ decoded.
#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "filecamera.h"
#include "formats.h"
#include "gdiplus_flat.h"
#include "heif_companion.h"
#include "picture_frame.h"
#include "pictures.h"

extern "C" GpStatus GDIP_CALL GdipSaveImageToFile(GpImage* image, const wchar_t* filename, const CLSID* encoder,
                                                  const void* parameters);

namespace {

// GDI+'s built-in PNG encoder.
const CLSID kPngEncoder = {0x557cf406, 0x1a04, 0x11d3, {0x9a, 0x73, 0x00, 0x00, 0xf8, 0x1e, 0xf3, 0x2e}};

struct Frame;

struct Case {
    const char* name;
    double limit;  // of the DLL's load over the decoder's alone
    std::string path;
    bool (*alone)(const std::wstring& path, Frame& frame);
    size_t bytes = 0;
};

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

bool WriteFile(const std::string& path, const bench::Bytes& bytes) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    const bool written = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && written;
}

// The picture as 8-bit RGB PNG, by GDI+'s own encoder from a 24-bit bitmap
// over its pixels.
bool SavePng(const bench::Rgb& picture, const std::string& path) {
    std::vector<uint8_t> bgr(picture.pixels.size());
    for (size_t i = 0; i < bgr.size(); i += 3)
        bgr[i] = picture.pixels[i + 2], bgr[i + 1] = picture.pixels[i + 1], bgr[i + 2] = picture.pixels[i];
    GpBitmap* bitmap = nullptr;
    if (GdipCreateBitmapFromScan0(picture.width, picture.height, picture.width * 3, GpPixelFormat24bppRGB, bgr.data(),
                                  &bitmap) != GpOk)
        return false;
    const bool saved = GdipSaveImageToFile(bitmap, Wide(path).c_str(), &kPngEncoder, nullptr) == GpOk;
    GdipDisposeImage(bitmap);
    return saved;
}

// Where GDI+'s rows go: new memory at each call, as a camera's frame must
// be (the goals are judged against this), or one block reused from call to
// call, as the native floors do.
struct Frame {
    bool fresh;
    std::unique_ptr<uint8_t[]> bytes;
    size_t size = 0;
};

// GDI+'s part of a load: decode, lock in 24-bit RGB, copy the rows top
// first into the frame.
bool GdiplusAlone(const std::wstring& path, Frame& frame) {
    GpBitmap* picture = nullptr;
    if (GdipCreateBitmapFromFile(reinterpret_cast<const GpWChar*>(path.c_str()), &picture) != GpOk) return false;
    uint32_t w = 0, h = 0;
    bool done = GdipGetImageWidth(picture, &w) == GpOk && GdipGetImageHeight(picture, &h) == GpOk;
    const GpRect all = {0, 0, int32_t(w), int32_t(h)};
    GpBitmapData locked = {};
    if (done && GdipBitmapLockBits(picture, &all, GpImageLockModeRead, GpPixelFormat24bppRGB, &locked) == GpOk) {
        const size_t row = size_t(w) * 3;
        std::unique_ptr<uint8_t[]> previous;  // freed once the new frame is written, as a camera's is
        if (frame.fresh || frame.size != row * h) {
            previous = std::move(frame.bytes);
            frame.bytes.reset(new uint8_t[row * h]);
            frame.size = row * h;
        }
        for (uint32_t y = 0; y < h; ++y)
            std::memcpy(&frame.bytes[y * row], static_cast<const uint8_t*>(locked.Scan0) + ptrdiff_t(y) * locked.Stride,
                        row);
        GdipBitmapUnlockBits(picture, &locked);
    } else {
        done = false;
    }
    GdipDisposeImage(picture);
    return done;
}

// A 24-bit TGA, uncompressed, bottom-up, as most programs write one.
bench::Bytes EncodeTga24(const bench::Rgb& picture) {
    bench::Bytes bytes(18, 0);
    bytes[2] = 2;  // true colour
    bytes[12] = uint8_t(picture.width), bytes[13] = uint8_t(picture.width >> 8);
    bytes[14] = uint8_t(picture.height), bytes[15] = uint8_t(picture.height >> 8);
    bytes[16] = 24;
    const size_t row = size_t(picture.width) * 3;
    for (int y = picture.height - 1; y >= 0; --y)
        for (size_t x = 0; x < row; x += 3) {
            const uint8_t* p = &picture.pixels[size_t(y) * row + x];
            bytes.insert(bytes.end(), {p[2], p[1], p[0]});
        }
    return bytes;
}

IWICImagingFactory* Codecs() {
    static IWICImagingFactory* factory = [] {
        IWICImagingFactory* f = nullptr;
        CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER, IID_IWICImagingFactory,
                         reinterpret_cast<void**>(&f));
        return f;
    }();
    return factory;
}

// The system codec's part: its decoder and first frame, the rows in the
// frame's own 24-bit layout copied into the frame.
bool WicAlone(const std::wstring& path, Frame& frame) {
    IWICBitmapDecoder* decoder = nullptr;
    IWICBitmapFrameDecode* first = nullptr;
    UINT w = 0, h = 0;
    bool done = Codecs() &&
                SUCCEEDED(Codecs()->CreateDecoderFromFilename(path.c_str(), nullptr, GENERIC_READ,
                                                              WICDecodeMetadataCacheOnDemand, &decoder)) &&
                SUCCEEDED(decoder->GetFrame(0, &first)) && SUCCEEDED(first->GetSize(&w, &h));
    if (done) {
        const size_t row = size_t(w) * 3;
        if (frame.fresh || frame.size != row * h) {
            frame.bytes.reset(new uint8_t[row * h]);
            frame.size = row * h;
        }
        done = SUCCEEDED(first->CopyPixels(nullptr, UINT(row), UINT(row * h), frame.bytes.get()));
    }
    if (first) first->Release();
    if (decoder) decoder->Release();
    return done;
}

bool ReadWhole(const std::wstring& path, std::vector<uint8_t>& bytes) {
    FILE* f = _wfopen(path.c_str(), L"rb");
    if (!f) return false;
    std::fseek(f, 0, SEEK_END);
    bytes.resize(size_t(std::ftell(f)));
    std::fseek(f, 0, SEEK_SET);
    const bool read = std::fread(bytes.data(), 1, bytes.size(), f) == bytes.size();
    std::fclose(f);
    return read;
}

bool KeepFrame(uint8_t* pixels, int32_t w, int32_t h, Frame& frame) {
    if (!pixels) return false;
    frame.size = size_t(w) * h * 3;
    frame.bytes.reset(new uint8_t[frame.size]);
    std::memcpy(frame.bytes.get(), pixels, frame.size);
    std::free(pixels);
    return true;
}

// The companion's export, from the DLL's folder, which is the bench's.
HeifFrameFunction Companion() {
    static const HeifFrameFunction decode = reinterpret_cast<HeifFrameFunction>(
        reinterpret_cast<void (*)()>(GetProcAddress(LoadLibraryW(FILECAMERA_HEIF_COMPANION), FILECAMERA_HEIF_EXPORT)));
    return decode;
}

// The file read and decoded by its adapter; the frame made of the picture
// only when the frame is kept (the check, and the "reused" column).
bool AdapterAlone(const std::wstring& path, Frame& frame) {
    std::vector<uint8_t> bytes;
    if (!ReadWhole(path, bytes)) return false;
    const imaging::Format* format = imaging::FindFormat({bytes.data(), bytes.size()});
    if (!format) return false;
    if (format->decode == imaging::DecodeHeif) {
        uint8_t* pixels = nullptr;
        int32_t w = 0, h = 0;
        if (!Companion() || Companion()(bytes.data(), bytes.size(), std::malloc, &pixels, &w, &h) != 0) return false;
        if (frame.fresh) {
            std::free(pixels);
            return true;
        }
        return KeepFrame(pixels, w, h, frame);
    }
    imaging::Picture picture;
    if (format->decode({bytes.data(), bytes.size()}, picture) != imaging::Outcome::Decoded) return false;
    return frame.fresh || KeepFrame(PictureToFrame(picture, std::malloc), picture.width(), picture.height(), frame);
}

bool DllLoad(const std::string& path) {
    TCameraAbstract* camera = CreateCamera(path.c_str());
    if (!camera) return false;
    camera->Release();
    return true;
}

double Now() {
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER f;
        QueryPerformanceFrequency(&f);
        return f;
    }();
    LARGE_INTEGER t;
    QueryPerformanceCounter(&t);
    return double(t.QuadPart) / double(frequency.QuadPart);
}

// Milliseconds per call over `iterations` calls; negative when a call failed.
template <class Work>
double TimePerCall(int iterations, Work work) {
    const double start = Now();
    for (int i = 0; i < iterations; ++i)
        if (!work()) return -1;
    return (Now() - start) * 1e3 / iterations;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

double Minimum(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

bool SameFrame(const std::string& path, const Frame& expected) {
    TCameraAbstract* camera = CreateCamera(path.c_str());
    if (!camera) return false;
    std::vector<uint8_t> frame(size_t(camera->GetBufferSize()));
    camera->GetImage(frame.data());
    camera->Release();
    return frame.size() == expected.size && std::equal(frame.begin(), frame.end(), expected.bytes.get());
}

}  // namespace

int main(int argc, char** argv) {
    int rounds = 15;
    double minTime = 0.2;
    std::vector<std::string> adapted;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (!std::strcmp(argv[i], "--rounds")) rounds = std::max(1, std::atoi(argv[i + 1]));
        if (!std::strcmp(argv[i], "--min-time")) minTime = std::atof(argv[i + 1]);
        if (!std::strcmp(argv[i], "--adapted")) adapted.push_back(argv[i + 1]);
    }

    // One session for the whole run, as a host's process would have; the
    // DLL's own start-ups nest inside it.
    uintptr_t token = 0;
    const GdiplusStartupInput input = {1, nullptr, 0, 0};
    if (GdiplusStartup(&token, &input, nullptr) != GpOk) {
        std::fprintf(stderr, "GDI+ did not start\n");
        return 1;
    }
    char temp[MAX_PATH];
    GetTempPathA(MAX_PATH, temp);
    const std::string dir = std::string(temp) + "filecamera-wine-bench-" + std::to_string(GetCurrentProcessId());
    CreateDirectoryA(dir.c_str(), nullptr);

    const bench::Rgb photo = bench::PhotoLike(1920, 1080);
    std::vector<Case> cases = {{"jpeg_q90_1920x1080", 1.6, dir + "\\photo.jpg", GdiplusAlone},
                               {"png_1920x1080", 1.6, dir + "\\photo.png", GdiplusAlone},
                               {"bmp24_1920x1080", 2.8, dir + "\\photo.bmp", GdiplusAlone},
                               {"tga24_1920x1080 (system codec)", 1.0, dir + "\\photo.tga", WicAlone}};
    for (const std::string& file : adapted) {
        const std::string name = file.substr(file.find_last_of("\\/") + 1) + " (own adapter)";
        cases.push_back({strdup(name.c_str()), 1.1, file, AdapterAlone});
    }
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    bool ok = WriteFile(cases[0].path, bench::EncodeBaselineJpeg(photo, 90)) && SavePng(photo, cases[1].path) &&
              WriteFile(cases[2].path, bench::EncodeBmp24(photo)) && WriteFile(cases[3].path, EncodeTga24(photo));

    std::printf("| load (Wine's GDI+ or codec) | file | DLL load | decoder alone | ratio of medians (minima) | limit | verdict "
                "| decoder alone, frame reused | ratio (minima) |\n");
    std::printf("|---|---|---|---|---|---|---|---|---|\n");
    for (Case& c : cases) {
        if (!ok) break;
        const std::wstring wide = Wide(c.path);
        Frame fresh{true, nullptr, 0}, reused{false, nullptr, 0};
        WIN32_FILE_ATTRIBUTE_DATA attributes;
        if (GetFileAttributesExA(c.path.c_str(), GetFileExInfoStandard, &attributes)) c.bytes = attributes.nFileSizeLow;
        if (!c.alone(wide, reused) || !SameFrame(c.path, reused)) {
            std::fprintf(stderr, "%s: the DLL's frame is not the decoder's picture\n", c.name);
            ok = false;
            break;
        }
        // Enough calls for each round to last minTime, judged from one call.
        const double once = std::max(TimePerCall(1, [&] { return DllLoad(c.path); }), 1e-3);
        const int iterations = std::max(1, int(minTime * 1e3 / once));
        std::vector<double> dll, alone, alonePlain;
        for (int r = 0; r < rounds; ++r) {
            dll.push_back(TimePerCall(iterations, [&] { return DllLoad(c.path); }));
            alone.push_back(TimePerCall(iterations, [&] { return c.alone(wide, fresh); }));
            alonePlain.push_back(TimePerCall(iterations, [&] { return c.alone(wide, reused); }));
            if (dll.back() < 0 || alone.back() < 0 || alonePlain.back() < 0) ok = false;
        }
        if (!ok) break;
        const double ratio = Median(dll) / Median(alone);
        std::printf("| %s | %.2f MB | %.2f ms | %.2f ms | %.2f (%.2f) | <= %.1f | %s | %.2f ms | %.2f (%.2f) |\n",
                    c.name, c.bytes / 1e6, Median(dll), Median(alone), ratio, Minimum(dll) / Minimum(alone), c.limit,
                    ratio <= c.limit ? "met" : "**not met**", Median(alonePlain), Median(dll) / Median(alonePlain),
                    Minimum(dll) / Minimum(alonePlain));
    }
    for (size_t i = 0; i < 4; ++i) DeleteFileA(cases[i].path.c_str());
    RemoveDirectoryA(dir.c_str());
    if (Codecs()) Codecs()->Release();
    CoUninitialize();
    GdiplusShutdown(token);
    if (!ok) std::fprintf(stderr, "a load failed\n");
    return ok ? 0 : 1;
}
