// The BMP adapter against real files written elsewhere: the BMP suite, whose
// index names the reference pictures that show each file correctly, and the
// assorted BMP and ICO files of the corpus.
#include <gtest/gtest.h>
#include <spng.h>

#include <algorithm>
#include <cstdlib>
#include <dirent.h>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "drawn_frame.h"
#include "formats.h"
#include "fixtures.h"

using fixtures::Bytes;

namespace {

struct Frame {
    int width = 0, height = 0;
    Bytes bgr;    // rows top first, no padding
    Bytes alpha;  // a reference's, a pixel each
};

// A reference PNG composited over black, decoded with libspng itself so that
// the references do not depend on the project's own PNG adapter.
bool ReadReference(const std::string& path, Frame& out) {
    const Bytes png = fixtures::ReadFile(path);
    spng_ctx* ctx = spng_ctx_new(0);
    spng_ihdr ihdr;
    size_t size = 0;
    Bytes rgba;
    bool ok = ctx && spng_set_png_buffer(ctx, png.data(), png.size()) == 0 && spng_get_ihdr(ctx, &ihdr) == 0 &&
              spng_decoded_image_size(ctx, SPNG_FMT_RGBA8, &size) == 0;
    if (ok) {
        rgba.resize(size);
        ok = spng_decode_image(ctx, rgba.data(), size, SPNG_FMT_RGBA8, SPNG_DECODE_TRNS) == 0;
    }
    spng_ctx_free(ctx);
    if (!ok) return false;
    out = {int(ihdr.width), int(ihdr.height), fixtures::OverBlack(rgba.data(), rgba.size() / 4), {}};
    for (size_t i = 3; i < rgba.size(); i += 4) out.alpha.push_back(rgba[i]);
    return true;
}

// Files whose reference shows their embedded colour profile applied. The
// camera applies none, as GDI+ does not, so such a file must show its stored
// colours: the reference passed back through what the profile undoes.
struct ProfileCase {
    const char* file;
    void (*stored)(Frame&);
};
const ProfileCase kProfileApplied[] = {
    // Stored with red and green swapped; the profile swaps them back.
    {"q/rgb24prof2.bmp", [](Frame& f) {
         for (size_t i = 0; i + 2 < f.bgr.size(); i += 3) std::swap(f.bgr[i + 1], f.bgr[i + 2]);
     }},
};

// Files whose reference shows the alpha of the file's alpha mask. GDI+ reads
// a BMP as RGB whatever mask it declares, and the reference has no colour
// where it is clear, so such a frame must match it where it is opaque and
// must not be it where it is not.
const char* const kAlphaIgnored[] = {
    "q/rgba16-1924.bmp", "q/rgba16-4444.bmp",    "q/rgba16-5551.bmp",  "q/rgba32-1.bmp",     "q/rgba32-2.bmp",
    "q/rgba32-1010102.bmp", "q/rgba32-61754.bmp", "q/rgba32-81284.bmp", "q/rgba32abf.bmp", "q/rgba32h56.bmp",
};

bool AlphaIgnored(const std::string& file) {
    return std::find(std::begin(kAlphaIgnored), std::end(kAlphaIgnored), file) != std::end(kAlphaIgnored);
}

bool Matches(const Frame& ours, const Frame& reference, bool alphaIgnored = false) {
    if (ours.width != reference.width || ours.height != reference.height || ours.bgr.size() != reference.bgr.size())
        return false;
    bool alphaShown = true;
    for (size_t i = 0; i < ours.bgr.size(); ++i) {
        const bool near = std::abs(int(ours.bgr[i]) - int(reference.bgr[i])) <= 1;
        if (alphaIgnored && reference.alpha[i / 3] != 255) alphaShown = alphaShown && near;
        else if (!near) return false;
    }
    return !alphaIgnored || !alphaShown;
}

bool Decode(imaging::Adapter decode, const std::string& path, imaging::Picture& picture) {
    const Bytes bytes = fixtures::ReadFile(path);
    return decode(imaging::ByteSpan{bytes.data(), bytes.size()}, picture) == imaging::Outcome::Decoded;
}

std::vector<std::string> FilesIn(const std::string& dir, const std::string& suffix) {
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string name = e->d_name;
            if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
                names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

class BmpSuite : public ::testing::Test {
protected:
    void SetUp() override {
        corpus_ = fixtures::CorpusDir();
        if (corpus_.empty()) GTEST_SKIP() << "no picture corpus (set FILECAMERA_CORPUS or put it at ../shared/corpus)";
        suite_ = corpus_ + "/bmpsuite/";
        std::ifstream index(suite_ + "ref/index.txt");
        for (std::string line; std::getline(index, line);) {
            if (line.empty() || line[0] == '#') continue;
            std::istringstream words(line);
            Entry e;
            words >> e.file;
            for (std::string ref; words >> ref;) e.references.push_back(ref);
            index_.push_back(e);
        }
        ASSERT_FALSE(index_.empty()) << "bmpsuite/ref/index.txt is missing or empty";
    }

    struct Entry {
        std::string file;  // "g/pal1.bmp"
        std::vector<std::string> references;
    };

    // Decodes one indexed file; a picture must match one of its references.
    // Returns whether the file was decoded.
    bool CheckAgainstReferences(const Entry& e) {
        imaging::Picture picture;
        if (!Decode(imaging::DecodeBmp, suite_ + e.file, picture)) return false;
        const Frame frame{picture.width(), picture.height(), fixtures::DrawnFrame(picture)};
        bool matched = false;
        for (const std::string& ref : e.references) {
            Frame expected;
            if (ref.size() < 4 || ref.compare(ref.size() - 4, 4, ".png") != 0 ||
                !ReadReference(suite_ + "ref/" + ref, expected))
                continue;
            for (const ProfileCase& p : kProfileApplied)
                if (e.file == p.file) p.stored(expected);
            matched = matched || Matches(frame, expected, AlphaIgnored(e.file));
        }
        EXPECT_TRUE(matched) << e.file << " decodes to a " << frame.width << "x" << frame.height
                             << " picture that matches none of its references";
        return true;
    }

    // Every file of a set must be indexed, so that none goes unchecked.
    void ExpectAllIndexed(char set) const {
        const std::string dir(1, set);
        for (const std::string& name : FilesIn(suite_ + dir, ".bmp")) {
            bool indexed = false;
            for (const Entry* e : InSet(set)) indexed = indexed || e->file == dir + "/" + name;
            EXPECT_TRUE(indexed) << dir << "/" << name << " has no reference in index.txt";
        }
    }

    std::vector<const Entry*> InSet(char set) const {
        std::vector<const Entry*> entries;
        for (const Entry& e : index_)
            if (e.file.size() > 2 && e.file[0] == set && e.file[1] == '/') entries.push_back(&e);
        return entries;
    }

    std::string corpus_, suite_;
    std::vector<Entry> index_;
};

TEST_F(BmpSuite, EveryGoodFileMatchesAReference) {
    ExpectAllIndexed('g');
    for (const Entry* e : InSet('g')) EXPECT_TRUE(CheckAgainstReferences(*e)) << e->file << " was refused";
}

TEST_F(BmpSuite, QuestionableFilesMatchOrAreRefused) {
    ExpectAllIndexed('q');
    for (const Entry* e : InSet('q')) CheckAgainstReferences(*e);
}

TEST_F(BmpSuite, BadFilesAreRefusedOrGiveAPicture) {
    // Run under the sanitizers, this is where a stray read or an
    // allocation sized by a lying header would show.
    for (const std::string& name : FilesIn(suite_ + "b", ".bmp")) {
        imaging::Picture picture;
        if (Decode(imaging::DecodeBmp, suite_ + "b/" + name, picture)) {
            EXPECT_GT(picture.width(), 0) << name;
            EXPECT_GT(picture.height(), 0) << name;
        }
    }
    for (const Entry* e : InSet('b')) CheckAgainstReferences(*e);
}

TEST_F(BmpSuite, CorpusBmpAndIcoFilesLoad) {
    struct Folder {
        std::string dir, suffix;
        imaging::Adapter decode;
    };
    const Folder folders[] = {
        {"mixed/bmp/images", ".bmp", imaging::DecodeBmp},
        {"mixed/bmp/images/lenient", ".bmp", imaging::DecodeBmp},
        {"mixed/ico/images", ".ico", imaging::DecodeIco},
    };
    for (const Folder& f : folders) {
        const std::vector<std::string> names = FilesIn(corpus_ + "/" + f.dir, f.suffix);
        EXPECT_FALSE(names.empty()) << "nothing in " << f.dir;
        for (const std::string& name : names) {
            const std::string path = corpus_ + "/" + f.dir + "/" + name;
            imaging::Picture picture;
            EXPECT_TRUE(Decode(f.decode, path, picture)) << f.dir << "/" << name;
        }
    }
}

}  // namespace
