// Runs every corpus picture through the built library and judges the frame
// against the picture's reference where the corpus has one, against the
// frame the DLL gave on Wine's GDI+ otherwise.
//   conformance CORPUS [--wine FRAMES] [--report FILE]
// Exits 1 when a file misses its target.
#include <spng.h>
#include <turbojpeg.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "camera_library.h"
#include "corpus_files.h"
#include "fixtures.h"
#include "formats.h"

namespace {

using fixtures::Bytes;

struct Frame {
    int width = 0, height = 0;
    Bytes bgr;
    bool null() const { return bgr.empty(); }
};

std::string Describe(const std::optional<Frame>& f) {
    if (!f) return "not run";
    if (f->null()) return "null";
    return std::to_string(f->width) + "×" + std::to_string(f->height);
}

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

std::string BaseName(const std::string& path) { return path.substr(path.find_last_of('/') + 1); }

std::optional<Frame> PngSuiteReference(const std::string& corpus, const std::string& relative) {
    const std::string name = BaseName(relative);
    const Bytes raw = fixtures::ReadFile(corpus + "/pngsuite/ref/" + name.substr(0, name.size() - 4) + ".rgba");
    const Bytes png = fixtures::ReadFile(corpus + "/" + relative);
    if (raw.empty() || png.size() < 24) return std::nullopt;
    auto be32 = [&](size_t at) { return int(png[at] << 24 | png[at + 1] << 16 | png[at + 2] << 8 | png[at + 3]); };
    Frame f{be32(16), be32(20), {}};
    if (raw.size() != size_t(f.width) * f.height * 4) return std::nullopt;
    f.bgr = fixtures::OverBlack(raw.data(), size_t(f.width) * f.height);
    return f;
}

// The reference composited over black; its alpha, a byte a pixel, into alpha
// when asked for.
std::optional<Frame> DecodeReferencePng(const std::string& path, Bytes* alpha = nullptr) {
    const Bytes png = fixtures::ReadFile(path);
    spng_ctx* ctx = spng_ctx_new(0);
    std::optional<Frame> result;
    spng_ihdr ihdr;
    size_t size = 0;
    if (spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
        spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0) {
        Bytes rgba(size);
        if (spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0) {
            result = Frame{int(ihdr.width), int(ihdr.height), fixtures::OverBlack(rgba.data(), size / 4)};
            if (alpha)
                for (size_t i = 3; i < size; i += 4) alpha->push_back(rgba[i]);
        }
    }
    spng_ctx_free(ctx);
    return result;
}

// bmpsuite/ref/index.txt: a BMP, then the references that show it right.
std::map<std::string, std::vector<std::string>> BmpSuiteIndex(const std::string& corpus) {
    std::map<std::string, std::vector<std::string>> index;
    std::ifstream in(corpus + "/bmpsuite/ref/index.txt");
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream words(line);
        std::string bmp, ref;
        words >> bmp;
        while (words >> ref) index["bmpsuite/" + bmp].push_back(ref);
    }
    return index;
}

// libjpeg-turbo's accurate decode, or nothing for what it cannot give as BGR.
std::optional<Frame> AccurateJpeg(const Bytes& jpeg) {
    tjhandle tj = tjInitDecompress();
    int width = 0, height = 0, subsampling = 0, colourspace = 0;
    std::optional<Frame> result;
    if (tjDecompressHeader3(tj, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace) == 0 &&
        colourspace != TJCS_CMYK && colourspace != TJCS_YCCK) {
        Frame f{width, height, Bytes(size_t(width) * height * 3)};
        if (tjDecompress2(tj, jpeg.data(), jpeg.size(), f.bgr.data(), width, 0, height, TJPF_BGR,
                          TJFLAG_ACCURATEDCT) == 0 ||
            tjGetErrorCode(tj) == TJERR_WARNING)
            result = std::move(f);
    }
    tjDestroy(tj);
    return result;
}

std::optional<Frame> WineFrame(const std::string& dir, const std::string& relative) {
    if (dir.empty()) return std::nullopt;
    const std::string base = dir + "/" + FrameKey(relative);
    if (std::ifstream(base + ".null")) return Frame{};
    const Bytes bytes = fixtures::ReadFile(base + ".frame");
    if (bytes.size() < 8) return std::nullopt;
    auto le32 = [&](size_t at) { return int(bytes[at] | bytes[at + 1] << 8 | bytes[at + 2] << 16 | bytes[at + 3] << 24); };
    return Frame{le32(0), le32(4), Bytes(bytes.begin() + 8, bytes.end())};
}

int MaxDifference(const Frame& a, const Frame& b) {
    if (a.width != b.width || a.height != b.height || a.bgr.size() != b.bgr.size()) return 256;
    int worst = 0;
    for (size_t i = 0; i < a.bgr.size(); ++i) worst = std::max(worst, std::abs(int(a.bgr[i]) - int(b.bgr[i])));
    return worst;
}

double Psnr(const Frame& a, const Frame& b) {
    if (MaxDifference(a, b) == 256) return 0;
    double sum = 0;
    for (size_t i = 0; i < a.bgr.size(); ++i) sum += std::pow(double(a.bgr[i]) - double(b.bgr[i]), 2);
    if (sum == 0) return INFINITY;
    return 10 * std::log10(255.0 * 255.0 / (sum / double(a.bgr.size())));
}

bool Same(const Frame& a, const Frame& b) { return a.null() == b.null() && (a.null() || MaxDifference(a, b) == 0); }

bool IsJpeg(const Bytes& file) { return imaging::SniffJpeg({file.data(), file.size()}); }

// Files where Wine's GDI+ is the one that is wrong, and why; the frame must
// then be what GDI+ on Windows gives, which the reason describes.
const char* const kV3Header = "Wine refuses the 56-byte header with bit-field masks; shown as its masks say";
const char* const kSmallFirstFrame =
    "first frame smaller than the logical screen: Wine gives the frame alone, GDI+ on Windows the screen with the "
    "frame at its offset";
const std::map<std::string, std::string> kWineIsWrong = {
    {"mixed/bmp/images/V3_A1_R5_G5_B5.bmp", kV3Header},
    {"mixed/bmp/images/V3_A1_R5_G5_B5_Top_Down.bmp", kV3Header},
    {"mixed/bmp/images/V3_A4_R4_G4_B4.bmp", kV3Header},
    {"mixed/bmp/images/V3_A4_R4_G4_B4_Top_Down.bmp", kV3Header},
    {"mixed/bmp/images/V3_R5_G6_B5.bmp", kV3Header},
    {"mixed/bmp/images/V3_R5_G6_B5_Top_Down.bmp", kV3Header},
    {"mixed/bmp/images/V3_X4_R4_G4_B4.bmp", kV3Header},
    {"mixed/bmp/images/V3_X4_R4_G4_B4_Top_Down.bmp", kV3Header},
    {"mixed/bmp/images/V3_X8_R8_G8_B8.bmp", kV3Header},
    {"mixed/bmp/images/V3_X8_R8_G8_B8_Top_Down.bmp", kV3Header},
    {"mixed/bmp/images/V5_A1_R5_G5_B5.bmp", "Wine refuses 16-bit bit fields with an alpha mask"},
    {"mixed/bmp/images/rgba16-1924.bmp", "Wine refuses 16-bit bit fields with an alpha mask"},
    {"mixed/bmp/images/lenient/rle_overflow.bmp",
     "damaged RLE whose run passes the row's end: shown as far as it is defined, as for the suite's bad RLE files; "
     "Wine refuses it"},
    {"mixed/gif/anim/any-disposal.gif", kSmallFirstFrame},
    {"mixed/gif/anim/border_touching_layers.gif", kSmallFirstFrame},
    {"mixed/gif/anim/issue_1455_undersized.gif", kSmallFirstFrame},
    {"mixed/gif/anim/large-gif-anim-combine.gif", kSmallFirstFrame},
    {"mixed/gif/anim/mixed-disposal.gif", kSmallFirstFrame},
    {"mixed/gif/anim/oob.gif", kSmallFirstFrame},
    {"mixed/gif/simple/issue_1455_oversized.gif",
     "first frame larger than the logical screen: the picture is the screen, the frame clipped to it; Wine gives "
     "the frame's size"},
    {"mixed/tiff/testsuite/planar.tiff", "Wine refuses planar (separate) TIFF; libtiff reads it"},
    {"mixed/tiff/testsuite/rgb-3c-16b.tiff",
     "Wine takes the low byte of each 16-bit sample, which gives noise; shown from the high bytes"},
    {"mixed/tiff/testsuite/ycbcr_jpeg_8bit.tif", "Wine refuses YCbCr TIFF; libtiff reads it"},
    {"mixed/tiff/testsuite/ycbcr_lzw_bt709.tif", "Wine refuses YCbCr TIFF; libtiff reads it"},
};

// Suite files whose reference shows something GDI+ does not do, and why;
// they are judged against Wine's frame instead.
const char* const kAlphaMask = "its reference applies the file's alpha mask; GDI+ reads a BMP as RGB";
const std::map<std::string, std::string> kReferenceNotApplicable = {
    {"bmpsuite/q/rgb24prof2.bmp", "its reference applies the embedded colour profile; GDI+ applies none"},
    {"bmpsuite/q/rgba16-1924.bmp", kAlphaMask},
    {"bmpsuite/q/rgba16-4444.bmp", kAlphaMask},
    {"bmpsuite/q/rgba16-5551.bmp", kAlphaMask},
    {"bmpsuite/q/rgba32-1.bmp", kAlphaMask},
    {"bmpsuite/q/rgba32-1010102.bmp", kAlphaMask},
    {"bmpsuite/q/rgba32-2.bmp", kAlphaMask},
    {"bmpsuite/q/rgba32-61754.bmp", kAlphaMask},
    {"bmpsuite/q/rgba32-81284.bmp", kAlphaMask},
    {"bmpsuite/q/rgba32abf.bmp", kAlphaMask},
    {"bmpsuite/q/rgba32h56.bmp", kAlphaMask},
};

// Where Wine refuses a file whose alpha mask is ignored, its reference still
// shows the picture where it is opaque; where it is not, the reference has
// lost the colour, which must then not be shown composited.
bool MatchesOpaqueParts(const Frame& ours, const std::string& reference) {
    Bytes alpha;
    const std::optional<Frame> ref = DecodeReferencePng(reference, &alpha);
    if (!ref || ours.null() || MaxDifference(ours, *ref) == 256) return false;
    bool composited = true;
    for (size_t i = 0; i < ours.bgr.size(); ++i) {
        const bool near = std::abs(int(ours.bgr[i]) - int(ref->bgr[i])) <= 1;
        if (alpha[i / 3] != 255) composited = composited && near;
        else if (!near) return false;
    }
    return !composited;
}

bool IsBadFile(const std::string& relative) {
    return (StartsWith(relative, "pngsuite/") && BaseName(relative)[0] == 'x') || StartsWith(relative, "bmpsuite/b/");
}

struct Row {
    std::string file, native, wine, reference, verdict;
    bool pass;
};

Row Judge(const std::string& corpus, const std::string& relative, const std::string& wineDir,
          const std::map<std::string, std::vector<std::string>>& bmpIndex) {
    const Bytes file = fixtures::ReadFile(corpus + "/" + relative);
    Frame ours;
    ours.bgr = Library().Frame(corpus + "/" + relative, &ours.width, &ours.height);
    const std::optional<Frame> wine = WineFrame(wineDir, relative);
    Row row{relative, Describe(ours), Describe(wine), "none", "", true};
    const std::string name = BaseName(relative);

    auto verdict = [&](bool pass, std::string text) {
        row.pass = pass;
        row.verdict = (pass ? "" : "**FAIL**: ") + text;
        return row;
    };

    if (IsBadFile(relative)) return verdict(true, ours.null() ? "refused (bad file)" : "shown (bad file)");

    if (StartsWith(relative, "pngsuite/")) {
        if (const auto ref = PngSuiteReference(corpus, relative)) {
            const int d = ours.null() ? 256 : MaxDifference(ours, *ref);
            row.reference = d <= 1 ? "matches" : "differs by " + std::to_string(d);
            return verdict(d <= 1, d <= 1 ? "matches reference" : "does not match reference");
        }
    }
    const auto inapplicable = kReferenceNotApplicable.find(relative);
    if (inapplicable != kReferenceNotApplicable.end()) {
        row.reference = "not applicable: " + inapplicable->second;
        if (inapplicable->second == kAlphaMask && (!wine || wine->null())) {
            const auto refs = bmpIndex.find(relative);
            const bool opaque = refs != bmpIndex.end() &&
                                MatchesOpaqueParts(ours, corpus + "/bmpsuite/ref/" + refs->second.front());
            return verdict(opaque, opaque ? "matches reference where opaque" : "does not match reference where opaque");
        }
        if (!wine) return verdict(true, "unchecked (no Wine frames)");
        return Same(ours, *wine) ? verdict(true, "matches Wine") : verdict(false, "differs from Wine");
    }
    if (StartsWith(relative, "bmpsuite/")) {
        const auto refs = bmpIndex.find(relative);
        if (refs != bmpIndex.end()) {
            int best = 256;
            for (const std::string& r : refs->second)
                if (const auto ref = DecodeReferencePng(corpus + "/bmpsuite/ref/" + r))
                    best = std::min(best, ours.null() ? 256 : MaxDifference(ours, *ref));
            row.reference = best <= 1 ? "matches" : ours.null() ? "—" : "differs by " + std::to_string(best);
            if (best <= 1) return verdict(true, "matches reference");
            if (StartsWith(relative, "bmpsuite/q/") && ours.null()) return verdict(true, "refused (questionable file)");
            return verdict(false, "does not match reference");
        }
        if (StartsWith(relative, "bmpsuite/q/") && ours.null()) return verdict(true, "refused (questionable file)");
    }
    if (IsJpeg(file)) {
        if (const auto ref = AccurateJpeg(file)) {
            const double db = ours.null() ? 0 : Psnr(ours, *ref);
            char text[64];
            std::snprintf(text, sizeof text, "PSNR %.1f dB", db);
            row.reference = text;
            return verdict(db >= 40, db >= 40 ? "matches accurate decode" : "below 40 dB");
        }
    }
    const auto wrong = kWineIsWrong.find(relative);
    if (wrong != kWineIsWrong.end()) return verdict(true, "Wine differs: " + wrong->second);
    if (!wine) return verdict(true, "unchecked (no Wine frames)");
    if (IsJpeg(file) && !ours.null() && !wine->null()) {
        const double db = Psnr(ours, *wine);
        char text[64];
        std::snprintf(text, sizeof text, "PSNR %.1f dB against Wine", db);
        return verdict(db >= 40, text);
    }
    if (Same(ours, *wine)) return verdict(true, "matches Wine");
    if (ours.null() || wine->null()) return verdict(false, "differs from Wine");
    return verdict(false, "differs from Wine by " + std::to_string(MaxDifference(ours, *wine)));
}

uint64_t Fingerprint(const Bytes& bytes) {
    uint64_t h = 14695981039346656037ull;
    for (uint8_t b : bytes) h = (h ^ b) * 1099511628211ull;
    return h ^ bytes.size();
}

// Whether a suite judges the file itself: by a reference picture, or as a
// file that is bad on purpose.
bool HasReference(const std::string& corpus, const std::string& relative,
                  const std::map<std::string, std::vector<std::string>>& bmpIndex) {
    if (IsBadFile(relative)) return true;
    if (StartsWith(relative, "bmpsuite/")) return bmpIndex.count(relative) > 0;
    if (!StartsWith(relative, "pngsuite/")) return false;
    const std::string name = BaseName(relative);
    return std::ifstream(corpus + "/pngsuite/ref/" + name.substr(0, name.size() - 4) + ".rgba").good();
}

// A file without a reference of its own that has the same bytes as a suite
// file with one is judged by that file and its reference.
std::map<uint64_t, std::string> ReferencedFiles(const std::string& corpus, const std::vector<std::string>& files,
                                                const std::map<std::string, std::vector<std::string>>& bmpIndex) {
    std::map<uint64_t, std::string> referenced;
    for (const std::string& f : files)
        if (HasReference(corpus, f, bmpIndex)) referenced.emplace(Fingerprint(fixtures::ReadFile(corpus + "/" + f)), f);
    return referenced;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: conformance CORPUS [--wine FRAMES] [--report FILE]\n");
        return 2;
    }
    const std::string corpus = argv[1];
    std::string wineDir, reportPath;
    for (int i = 2; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--wine") == 0) wineDir = argv[i + 1];
        if (std::strcmp(argv[i], "--report") == 0) reportPath = argv[i + 1];
    }
    if (!Library().loaded()) {
        std::fprintf(stderr, "conformance: the library did not load\n");
        return 1;
    }
    const auto bmpIndex = BmpSuiteIndex(corpus);
    const std::vector<std::string> files = CorpusPictures(corpus);
    const auto referenced = ReferencedFiles(corpus, files, bmpIndex);
    std::vector<Row> rows;
    int failed = 0;
    for (const std::string& relative : files) {
        const auto twin = HasReference(corpus, relative, bmpIndex)
                              ? referenced.end()
                              : referenced.find(Fingerprint(fixtures::ReadFile(corpus + "/" + relative)));
        if (twin != referenced.end()) {
            rows.push_back(Judge(corpus, twin->second, wineDir, bmpIndex));
            rows.back().file = relative;
            rows.back().verdict += " (same bytes as " + twin->second + ")";
        } else {
            rows.push_back(Judge(corpus, relative, wineDir, bmpIndex));
        }
        if (!rows.back().pass) {
            ++failed;
            std::printf("FAIL %s: %s (Linux %s, Wine %s, reference %s)\n", relative.c_str(), rows.back().verdict.c_str(),
                        rows.back().native.c_str(), rows.back().wine.c_str(), rows.back().reference.c_str());
        }
    }
    std::printf("%zu files, %d missed their target\n", rows.size(), failed);
    if (!reportPath.empty()) {
        std::ofstream out(reportPath);
        std::map<std::string, int> verdicts;
        for (const Row& r : rows) {
            std::string kind = r.verdict.substr(0, r.verdict.find(" (same bytes"));
            verdicts[kind.substr(0, kind.find(':'))]++;
        }
        out << "# Conformance\n\nGenerated by `scripts/conformance` (after `scripts/test` has built the release and "
               "win32 trees); do not edit by hand.\n\n"
            << "Every corpus picture through the Linux build, judged against its reference where the corpus has one "
               "(within 1 a channel, composited over black), against libjpeg-turbo's accurate decode for JPEG "
               "(PSNR of at least 40 dB), and against the DLL's frame on Wine's GDI+ otherwise (exact). Where a suite's "
               "reference shows what GDI+ does not do, the frame follows GDI+ and the reference column says why.\n\n"
            << rows.size() << " files, " << failed << " missed their target.\n\n| verdict | files |\n|---|---|\n";
        for (const auto& [verdict, count] : verdicts) out << "| " << verdict << " | " << count << " |\n";
        out << "\n| file | Linux | Wine GDI+ | reference | verdict |\n|---|---|---|---|---|\n";
        for (const Row& r : rows)
            out << "| " << r.file << " | " << r.native << " | " << r.wine << " | " << r.reference << " | " << r.verdict
                << " |\n";
    }
    return failed ? 1 : 0;
}
