// Under Wine: the loader linked into the test with an imaging factory that
// wraps the system's own and fails any one step on demand, and with a
// counting allocator. Every failure gives null with no interface, block or
// heap byte left behind and the thread's COM as it was; a file that starts as
// one of GDI+'s own formats never reaches the factory.
#include <gtest/gtest.h>

#include <windows.h>
#include <wincodec.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "allocator.h"
#include "filecamera.h"
#include "fixtures.h"
#include "gdiplus_flat.h"
#include "heap_bytes.h"
#include "wic_factory.h"
#include "wic_pictures.h"

namespace {

enum class Step { None, Factory, Decoder, Frame, Converter, Initialize, Size, Pixels };

struct Plan {
    Step fail = Step::None;
    bool nullOnSuccess = false;  // the failing step says S_OK and gives no object
    UINT claimWidth = 0, claimHeight = 0;  // the size GetSize reports, when set
    int failAlloc = 0;                     // which CameraAlloc call gives null
    int failGdipAlloc = 0;                 // which GdipAlloc call gives null
};

struct Seen {
    int factories = 0;  // NewImagingFactory calls
    int faults = 0;     // planned failures that happened
    int proxies = 0;    // alive
    int copies = 0;     // CopyPixels calls
    int allocs = 0, blocks = 0, gdipAllocs = 0;
    size_t largestAlloc = 0;
};

Plan plan;
Seen seen;

void Reset(const Plan& p) {
    plan = p;
    seen = Seen{};
}

bool Fails(Step step) {
    if (plan.fail != step) return false;
    ++seen.faults;
    return true;
}

// What a failing step answers.
HRESULT Failure() { return plan.nullOnSuccess ? S_OK : E_OUTOFMEMORY; }

// A real object behind the interface the loader sees, counted while alive.
// The loader calls only what the proxies pass on; the rest answers E_NOTIMPL.
template <class Interface>
class Proxy : public Interface {
public:
    explicit Proxy(Interface* real) : real_(real) { ++seen.proxies; }
    virtual ~Proxy() {
        real_->Release();
        --seen.proxies;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** out) override {
        *out = nullptr;
        return E_NOINTERFACE;
    }
    ULONG STDMETHODCALLTYPE AddRef() override { return ++refs_; }
    ULONG STDMETHODCALLTYPE Release() override {
        const ULONG left = --refs_;
        if (left == 0) delete this;
        return left;
    }

protected:
    Interface* real_;

private:
    ULONG refs_ = 1;
};

template <class P, class Interface>
HRESULT Wrap(HRESULT hr, Interface* real, Interface** out) {
    *out = SUCCEEDED(hr) && real ? new P(real) : nullptr;
    return hr;
}

class Converter : public Proxy<IWICFormatConverter> {
public:
    using Proxy::Proxy;
    HRESULT STDMETHODCALLTYPE Initialize(IWICBitmapSource* source, REFWICPixelFormatGUID format,
                                         WICBitmapDitherType dither, IWICPalette* palette, double alpha,
                                         WICBitmapPaletteType type) override {
        if (Fails(Step::Initialize)) return E_OUTOFMEMORY;
        return real_->Initialize(source, format, dither, palette, alpha, type);
    }
    HRESULT STDMETHODCALLTYPE GetSize(UINT* width, UINT* height) override {
        if (Fails(Step::Size)) return E_OUTOFMEMORY;
        if (!plan.claimWidth) return real_->GetSize(width, height);
        *width = plan.claimWidth;
        *height = plan.claimHeight;
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE CopyPixels(const WICRect* rect, UINT stride, UINT size, BYTE* buffer) override {
        ++seen.copies;
        if (Fails(Step::Pixels)) return E_OUTOFMEMORY;
        return real_->CopyPixels(rect, stride, size, buffer);
    }
    HRESULT STDMETHODCALLTYPE GetPixelFormat(WICPixelFormatGUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetResolution(double*, double*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CanConvert(REFWICPixelFormatGUID, REFWICPixelFormatGUID, WINBOOL*) override {
        return E_NOTIMPL;
    }
};

class Decoder : public Proxy<IWICBitmapDecoder> {
public:
    using Proxy::Proxy;
    HRESULT STDMETHODCALLTYPE GetFrame(UINT index, IWICBitmapFrameDecode** frame) override {
        *frame = nullptr;
        if (Fails(Step::Frame)) return Failure();
        return real_->GetFrame(index, frame);
    }
    HRESULT STDMETHODCALLTYPE QueryCapability(IStream*, DWORD*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Initialize(IStream*, WICDecodeOptions) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetContainerFormat(GUID*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetDecoderInfo(IWICBitmapDecoderInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyPalette(IWICPalette*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetMetadataQueryReader(IWICMetadataQueryReader**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetPreview(IWICBitmapSource**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetColorContexts(UINT, IWICColorContext**, UINT*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetThumbnail(IWICBitmapSource**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE GetFrameCount(UINT*) override { return E_NOTIMPL; }
};

class Factory : public Proxy<IWICImagingFactory> {
public:
    using Proxy::Proxy;
    HRESULT STDMETHODCALLTYPE CreateDecoderFromFilename(LPCWSTR name, const GUID* vendor, DWORD access,
                                                        WICDecodeOptions options,
                                                        IWICBitmapDecoder** decoder) override {
        *decoder = nullptr;
        if (Fails(Step::Decoder)) return Failure();
        IWICBitmapDecoder* real = nullptr;
        const HRESULT hr = real_->CreateDecoderFromFilename(name, vendor, access, options, &real);
        return Wrap<Decoder>(hr, real, decoder);
    }
    HRESULT STDMETHODCALLTYPE CreateFormatConverter(IWICFormatConverter** converter) override {
        *converter = nullptr;
        if (Fails(Step::Converter)) return Failure();
        IWICFormatConverter* real = nullptr;
        const HRESULT hr = real_->CreateFormatConverter(&real);
        return Wrap<Converter>(hr, real, converter);
    }
    HRESULT STDMETHODCALLTYPE CreateDecoderFromStream(IStream*, const GUID*, WICDecodeOptions,
                                                      IWICBitmapDecoder**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateDecoderFromFileHandle(ULONG_PTR, const GUID*, WICDecodeOptions,
                                                          IWICBitmapDecoder**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateComponentInfo(REFCLSID, IWICComponentInfo**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateDecoder(REFGUID, const GUID*, IWICBitmapDecoder**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateEncoder(REFGUID, const GUID*, IWICBitmapEncoder**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreatePalette(IWICPalette**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateBitmapScaler(IWICBitmapScaler**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateBitmapClipper(IWICBitmapClipper**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateBitmapFlipRotator(IWICBitmapFlipRotator**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateStream(IWICStream**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateColorContext(IWICColorContext**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateColorTransformer(IWICColorTransform**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateBitmap(UINT, UINT, REFWICPixelFormatGUID, WICBitmapCreateCacheOption,
                                           IWICBitmap**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFromSource(IWICBitmapSource*, WICBitmapCreateCacheOption,
                                                     IWICBitmap**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFromSourceRect(IWICBitmapSource*, UINT, UINT, UINT, UINT,
                                                         IWICBitmap**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFromMemory(UINT, UINT, REFWICPixelFormatGUID, UINT, UINT, BYTE*,
                                                     IWICBitmap**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFromHBITMAP(HBITMAP, HPALETTE, WICBitmapAlphaChannelOption,
                                                      IWICBitmap**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateBitmapFromHICON(HICON, IWICBitmap**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateComponentEnumerator(DWORD, DWORD, IEnumUnknown**) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CreateFastMetadataEncoderFromDecoder(IWICBitmapDecoder*,
                                                                   IWICFastMetadataEncoder**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateFastMetadataEncoderFromFrameDecode(IWICBitmapFrameDecode*,
                                                                       IWICFastMetadataEncoder**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateQueryWriter(REFGUID, const GUID*, IWICMetadataQueryWriter**) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateQueryWriterFromReader(IWICMetadataQueryReader*, const GUID*,
                                                          IWICMetadataQueryWriter**) override {
        return E_NOTIMPL;
    }
};

}  // namespace

HRESULT NewImagingFactory(IWICImagingFactory** factory) {
    ++seen.factories;
    *factory = nullptr;
    if (Fails(Step::Factory)) return Failure();
    IWICImagingFactory* real = nullptr;
    const HRESULT hr = CoCreateInstance(CLSID_WICImagingFactory1, nullptr, CLSCTX_INPROC_SERVER,
                                        IID_IWICImagingFactory, reinterpret_cast<void**>(&real));
    return Wrap<Factory>(hr, real, factory);
}

void* CameraAlloc(size_t size) {
    if (++seen.allocs == plan.failAlloc) return nullptr;
    seen.largestAlloc = std::max(seen.largestAlloc, size);
    void* block = std::malloc(size);
    if (block) ++seen.blocks;
    return block;
}

void CameraFree(void* ptr) {
    if (!ptr) return;
    --seen.blocks;
    std::free(ptr);
}

// In front of GDI+'s own, which GdipFree takes back.
extern "C" void* GDIP_CALL GdipAlloc(size_t size) {
    using Alloc = void*(GDIP_CALL*)(size_t);
    static const auto real = reinterpret_cast<Alloc>(GetProcAddress(GetModuleHandleA("gdiplus.dll"), "GdipAlloc"));
    if (++seen.gdipAllocs == plan.failGdipAlloc) return nullptr;
    return real(size);
}

namespace {

const fixtures::Image& Picture() {
    static const fixtures::Image image = fixtures::TranslucentPattern(5, 3);
    return image;
}

const std::string& TgaPath() {
    static const std::string path = fixtures::WriteTemp("faults.tga", fixtures::EncodeTga(Picture(), 32, false));
    return path;
}

// Without alpha, the converter writes the frame itself.
const fixtures::Image& OpaquePicture() {
    static const fixtures::Image image = fixtures::Pattern(5, 3);
    return image;
}

const std::string& OpaqueTgaPath() {
    static const std::string path =
        fixtures::WriteTemp("opaque-faults.tga", fixtures::EncodeTga(OpaquePicture(), 24, false));
    return path;
}

TCameraAbstract* Load(const std::string& path, const Plan& p) {
    Reset(p);
    return CreateCamera(path.c_str());
}

// Whatever the load did, the test's thread, which never took COM, has none.
void ExpectNoComLeft() {
    const HRESULT fresh = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    EXPECT_EQ(fresh, S_OK) << "the load left the thread in an apartment";
    if (SUCCEEDED(fresh)) CoUninitialize();
}

void ExpectNothingLeft() {
    EXPECT_EQ(seen.proxies, 0) << "interfaces left";
    EXPECT_EQ(seen.blocks, 0) << "camera memory left";
    ExpectNoComLeft();
}

TEST(WicSeamTest, UnfailedLoadGivesThePicture) {
    for (const auto& [path, image] : {std::pair{&TgaPath(), &Picture()}, std::pair{&OpaqueTgaPath(), &OpaquePicture()}}) {
        TCameraAbstract* camera = Load(*path, {});
        ASSERT_NE(camera, nullptr) << *path;
        std::vector<unsigned char> frame(size_t(camera->GetBufferSize()));
        camera->GetImage(frame.data());
        camera->Release();
        EXPECT_EQ(frame, fixtures::ExpectedFrame(*image)) << *path;
        EXPECT_EQ(seen.factories, 1);
        EXPECT_EQ(seen.copies, 1) << "one conversion, straight from the codec";
        ExpectNothingLeft();
    }
}

struct StepCase {
    const char* name;
    Plan plan;
};

void PrintTo(const StepCase& c, std::ostream* os) { *os << c.name; }

Plan Failing(Step step, bool nullOnSuccess = false) {
    Plan p;
    p.fail = step;
    p.nullOnSuccess = nullOnSuccess;
    return p;
}

const StepCase kSteps[] = {
    {"Factory", Failing(Step::Factory)},
    {"FactoryNullOnSuccess", Failing(Step::Factory, true)},
    {"Decoder", Failing(Step::Decoder)},
    {"DecoderNullOnSuccess", Failing(Step::Decoder, true)},
    {"Frame", Failing(Step::Frame)},
    {"FrameNullOnSuccess", Failing(Step::Frame, true)},
    {"Converter", Failing(Step::Converter)},
    {"ConverterNullOnSuccess", Failing(Step::Converter, true)},
    {"Initialize", Failing(Step::Initialize)},
    {"Size", Failing(Step::Size)},
    {"Pixels", Failing(Step::Pixels)},
};

class WicStepFailureTest : public ::testing::TestWithParam<StepCase> {};

// Interfaces and blocks are counted after one load; the heap over hundreds,
// which shows whatever the system's own objects might keep.
TEST_P(WicStepFailureTest, GivesNullAndLeavesNothingBehind) {
    const Plan& p = GetParam().plan;
    EXPECT_EQ(Load(TgaPath(), p), nullptr);
    EXPECT_EQ(seen.faults, 1) << "the load never reached the step";
    ExpectNothingLeft();

    for (int i = 0; i < 50; ++i) Load(TgaPath(), p);
    const SIZE_T before = HeapBytesInUse();
    for (int i = 0; i < 400; ++i) Load(TgaPath(), p);
    const SIZE_T after = HeapBytesInUse();
    const SIZE_T growth = after > before ? after - before : 0;
    std::cout << GetParam().name << ": heap growth over 400 failed loads " << growth << " bytes\n";
    EXPECT_LE(growth, SIZE_T{4096});
}

INSTANTIATE_TEST_SUITE_P(Steps, WicStepFailureTest, ::testing::ValuesIn(kSteps),
                         [](const auto& info) { return std::string(info.param.name); });

// Fails the nth call of one allocator in turn until a load gets past them
// all; gives the number of calls there were.
int FailEachInTurn(int Plan::*which, const std::string& path) {
    for (int n = 1; n < 20; ++n) {
        Plan p;
        p.*which = n;
        if (TCameraAbstract* camera = Load(path, p)) {
            camera->Release();
            return n - 1;
        }
        ExpectNothingLeft();
    }
    return -1;
}

// CameraAlloc calls: the camera, the widened name, the frame and, for a
// picture with alpha from the system's codecs, its 32-bit pixels. GdipAlloc
// calls: the wrapper of the picture GDI+ refused; no surface or drawing
// context is made. A WebP, which the library's adapter reads, never reaches
// the codecs, whichever allocation fails; a HEIF file asks one more, for
// the companion DLL's path.
TEST(WicSeamTest, EachAllocationFailingGivesNull) {
    const std::string webp = FILECAMERA_ROBUSTNESS_FILES "/translucent.webp";
    const std::string heif = FILECAMERA_ROBUSTNESS_FILES "/pattern.heic";
    EXPECT_EQ(FailEachInTurn(&Plan::failAlloc, TgaPath()), 4);
    EXPECT_EQ(FailEachInTurn(&Plan::failAlloc, OpaqueTgaPath()), 3);
    EXPECT_EQ(FailEachInTurn(&Plan::failAlloc, webp), 3);
    EXPECT_EQ(seen.factories, 0);
    EXPECT_EQ(FailEachInTurn(&Plan::failAlloc, heif), 4);
    EXPECT_EQ(FailEachInTurn(&Plan::failGdipAlloc, TgaPath()), 1);
}

// The opaque path's own copy failing leaves no frame behind either.
TEST(WicSeamTest, OpaqueCopyFailingGivesNull) {
    EXPECT_EQ(Load(OpaqueTgaPath(), Failing(Step::Pixels)), nullptr);
    EXPECT_EQ(seen.faults, 1);
    ExpectNothingLeft();
}

struct ClaimCase {
    const char* name;
    UINT width, height;
};

void PrintTo(const ClaimCase& c, std::ostream* os) { *os << c.name; }

// Sizes a codec might report for a hostile file: refused before anything of
// that size is asked for. (A 32-bit row over 2 GiB is no refusal of its own:
// the pixels never become a GDI+ bitmap, which counts its stride in 31 bits.)
const ClaimCase kClaims[] = {
    {"FrameOver2GiB", 40000, 20000},
    {"WidthOverInt32", 0x80000000u, 1},
};

class WicClaimTest : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(WicClaimTest, RefusedBeforeThePixelsAreAllocated) {
    Plan p;
    p.claimWidth = GetParam().width;
    p.claimHeight = GetParam().height;
    EXPECT_EQ(Load(TgaPath(), p), nullptr);
    EXPECT_LT(seen.largestAlloc, size_t{1} << 16);
    EXPECT_EQ(seen.copies, 0);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Claims, WicClaimTest, ::testing::ValuesIn(kClaims),
                         [](const auto& info) { return std::string(info.param.name); });

struct HeadCase {
    const char* name;
    fixtures::Bytes head;
    bool asksCodecs;
};

void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

// An EMF header record: type 1, its signature at byte 40.
fixtures::Bytes EmfHead() {
    fixtures::Bytes bytes(44, 0);
    bytes[0] = 1;
    std::copy_n(" EMF", 4, bytes.begin() + 40);
    return bytes;
}

// The first bytes of each of GDI+'s formats and of those the library reads
// itself, each followed by garbage that no decoder takes: GDI+ or the
// library refuses the file and nothing else is asked. Formats that start
// like them but are none of them are asked about.
const HeadCase kHeads[] = {
    {"Bmp", {'B', 'M'}, false},
    {"Png", {0x89, 'P', 'N', 'G'}, false},
    {"Jpeg", {0xFF, 0xD8}, false},
    {"Gif", {'G', 'I', 'F', '8'}, false},
    {"TiffLittleEndian", {'I', 'I', '*', 0}, false},
    {"TiffBigEndian", {'M', 'M', 0, '*'}, false},
    {"Icon", {0, 0, 1, 0}, false},
    {"Emf", EmfHead(), false},
    {"PlaceableWmf", {0xD7, 0xCD, 0xC6, 0x9A}, false},
    {"WmfOnDisk", {2, 0, 9, 0}, false},
    {"WmfInMemory", {1, 0, 9, 0}, false},
    {"Webp", {'R', 'I', 'F', 'F', 76, 0, 0, 0, 'W', 'E', 'B', 'P'}, false},  // the library's adapter refuses it
    {"NoSignature", {}, true},
    {"JpegXr", {'I', 'I', 0xBC, 1}, true},
    {"BigTiff", {'I', 'I', '+', 0}, true},
    {"JpegXlCodestream", {0xFF, 0x0A}, false},  // the library's adapter refuses it
};

fixtures::Bytes WithGarbage(fixtures::Bytes head) {
    for (int i = 0; i < 64; ++i) head.push_back(uint8_t(0xA5 ^ i));
    return head;
}

class WicHeadTest : public ::testing::TestWithParam<HeadCase> {};

TEST_P(WicHeadTest, OnlyFormatsOtherThanGdiplusOwnReachTheSystemCodecs) {
    const std::string path = fixtures::WriteTemp("head.bin", WithGarbage(GetParam().head));
    EXPECT_EQ(Load(path, {}), nullptr);
    EXPECT_EQ(seen.factories, GetParam().asksCodecs ? 1 : 0);
    ExpectNothingLeft();
}

INSTANTIATE_TEST_SUITE_P(Heads, WicHeadTest, ::testing::ValuesIn(kHeads),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(WicSeamTest, MissingFileIsNotAskedAbout) {
    EXPECT_EQ(Load(fixtures::TempDir() + "\\missing.tga", {}), nullptr);
    EXPECT_EQ(seen.factories, 0);
    ExpectNothingLeft();
}

// A PNG GDI+ refuses because it is cut short stays refused.
TEST(WicSeamTest, DamagedGdiplusFormatStaysNull) {
    fixtures::Bytes png = fixtures::EncodePng(Picture());
    png.resize(png.size() / 2);
    EXPECT_EQ(Load(fixtures::WriteTemp("cut.png", png), {}), nullptr);
    EXPECT_EQ(seen.factories, 0);
    ExpectNothingLeft();
}

}  // namespace
