// camgrab, the demo host, run as a separate process on pictures made here.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "camera_library.h"
#include "fixtures.h"

using fixtures::Bytes;

namespace {

struct Result {
    int code = -1;
    std::string out, err;
};

std::string Quote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

std::string Text(const std::string& path) {
    const Bytes bytes = fixtures::ReadFile(path);
    return std::string(bytes.begin(), bytes.end());
}

Result Camgrab(const std::vector<std::string>& args, const std::string& program = CAMGRAB) {
    const std::string out = fixtures::TempDir() + "/stdout", err = fixtures::TempDir() + "/stderr";
    std::string command = Quote(program);
    for (const std::string& arg : args) command += " " + Quote(arg);
    command += " >" + Quote(out) + " 2>" + Quote(err);
    const int status = std::system(command.c_str());
    Result result;
    result.code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    result.out = Text(out);
    result.err = Text(err);
    return result;
}

// The value text of a key in camgrab's one-line JSON: a number, null or a
// quoted string, as written.
std::string JsonValue(const std::string& json, const std::string& key) {
    const std::string tag = "\"" + key + "\": ";
    const size_t at = json.find(tag);
    if (at == std::string::npos) return "<absent>";
    const size_t start = at + tag.size();
    const size_t end = json[start] == '"' ? json.find('"', start + 1) + 1 : json.find_first_of(",}", start);
    return json.substr(start, end - start);
}

// Odd width, so BMP rows need padding; distinct pixels, so a flipped row or a
// swapped channel shows.
const fixtures::Image kPicture = fixtures::Pattern(5, 3);

std::string PictureFile() {
    static const std::string path = fixtures::WriteTemp("picture.bmp", fixtures::EncodeBmp(kPicture));
    return path;
}

TEST(Camgrab, RawFileHoldsExactlyTheFrame) {
    const std::string raw = fixtures::TempDir() + "/frame.raw";
    const Result r = Camgrab({"--raw", raw, "--grabs", "3", PictureFile()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(fixtures::ReadFile(raw), fixtures::ExpectedFrame(kPicture));
    EXPECT_NE(r.out.find("5 x 3, 45 bytes a frame"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("3 grabs in"), std::string::npos) << r.out;
    EXPECT_EQ(r.err, "");
}

TEST(Camgrab, SavedPicturesGiveTheSameFrameBack) {
    const Bytes frame = fixtures::ExpectedFrame(kPicture);
    for (const std::string name : {"saved.bmp", "saved.PNG"}) {
        const std::string path = fixtures::TempDir() + "/" + name;
        const Result r = Camgrab({"--save", path, "--grabs=0", PictureFile()});
        ASSERT_EQ(r.code, 0) << name << ": " << r.err;
        int width = 0, height = 0;
        EXPECT_EQ(Library().Frame(path, &width, &height), frame) << name;
        EXPECT_EQ(width, 5) << name;
        EXPECT_EQ(height, 3) << name;
    }
}

TEST(Camgrab, SavedBmpIsBottomUp24Bit) {
    const std::string path = fixtures::TempDir() + "/plain.bmp";
    ASSERT_EQ(Camgrab({"--save", path, PictureFile()}).code, 0);
    const Bytes bmp = fixtures::ReadFile(path);
    ASSERT_EQ(bmp.size(), 54u + 16 * 3);  // rows of 15 bytes padded to 16
    auto u32 = [&](size_t at) { return uint32_t(bmp[at] | bmp[at + 1] << 8 | bmp[at + 2] << 16 | bmp[at + 3] << 24); };
    EXPECT_EQ(u32(2), bmp.size());
    EXPECT_EQ(u32(10), 54u);
    EXPECT_EQ(u32(14), 40u);
    EXPECT_EQ(int32_t(u32(22)), 3) << "positive height: bottom-up";
    EXPECT_EQ(bmp[28], 24);
    EXPECT_EQ(u32(30), 0u);
    // The file's first row is the picture's last.
    const Bytes frame = fixtures::ExpectedFrame(kPicture);
    EXPECT_EQ(Bytes(bmp.begin() + 54, bmp.begin() + 69), Bytes(frame.begin() + 30, frame.end()));
}

TEST(Camgrab, JsonGivesEveryField) {
    const Result r = Camgrab({"--json", "--grabs", "7", "--library", CAMGRAB_LIBRARY, PictureFile()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(JsonValue(r.out, "file"), "\"" + PictureFile() + "\"");
    EXPECT_EQ(JsonValue(r.out, "library"), "\"" CAMGRAB_LIBRARY "\"");
    EXPECT_EQ(JsonValue(r.out, "width"), "5");
    EXPECT_EQ(JsonValue(r.out, "height"), "3");
    EXPECT_EQ(JsonValue(r.out, "frame_bytes"), "45");
    EXPECT_EQ(JsonValue(r.out, "orientation"), "null");
    EXPECT_EQ(JsonValue(r.out, "grabs"), "7");
    EXPECT_GT(std::atof(JsonValue(r.out, "grabs_per_second").c_str()), 0) << r.out;
    EXPECT_GE(std::atof(JsonValue(r.out, "load_ms").c_str()), 0) << r.out;
    EXPECT_EQ(JsonValue(r.out, "error"), "<absent>");
    EXPECT_EQ(r.out.back(), '\n');
    EXPECT_EQ(r.out.find('\n'), r.out.size() - 1) << "one line";
}

TEST(Camgrab, JsonOnFailureGivesTheErrorCodeAndNoFrameFields) {
    const std::string dir = fixtures::TempDir();
    struct Case {
        std::vector<std::string> args;
        int exit;
        std::string code, message;
    } cases[] = {
        {{dir + "/missing.png"}, 1, "no_camera", "no such file"},
        {{""}, 1, "no_camera", "an empty file name"},
        {{"--library", dir + "/missing.so", PictureFile()}, 1, "library_not_loaded", "cannot load the library"},
        {{"--raw", dir + "/no/such/dir/frame.raw", PictureFile()}, 3, "write_failed", "cannot write"},
    };
    for (Case& c : cases) {
        c.args.insert(c.args.begin(), "--json");
        const Result r = Camgrab(c.args);
        EXPECT_EQ(r.code, c.exit) << r.out;
        EXPECT_EQ(JsonValue(r.out, "code"), "\"" + c.code + "\"") << r.out;
        EXPECT_NE(JsonValue(r.out, "message").find(c.message), std::string::npos) << r.out;
        EXPECT_EQ(JsonValue(r.out, "width") == "<absent>", c.exit != 3) << r.out;
    }
}

// What a strict JSON reader makes of camgrab's output: the "file" string, in
// JSON with every non-ASCII character escaped; "<invalid>" when the output
// is not UTF-8 JSON.
std::string FileAsJsonReads(const std::string& json) {
    const std::string in = fixtures::WriteTemp("camgrab.json", Bytes(json.begin(), json.end()));
    const std::string out = fixtures::TempDir() + "/parsed";
    const std::string script =
        "import json, sys\n"
        "try: print(json.dumps(json.loads(open(sys.argv[1], 'rb').read().decode('utf-8'))['file']))\n"
        "except Exception: print('<invalid>')\n";
    const std::string command = Quote(PYTHON3) + " -c " + Quote(script) + " " + Quote(in) + " >" + Quote(out);
    EXPECT_EQ(std::system(command.c_str()), 0);
    std::string parsed = Text(out);
    if (!parsed.empty() && parsed.back() == '\n') parsed.pop_back();
    return parsed;
}

// Names of any bytes give valid UTF-8 JSON: UTF-8 as it is, control
// characters escaped, and each byte that is not UTF-8 as the character of its
// number.
TEST(Camgrab, JsonIsUtf8WhateverTheNameIs) {
    const std::string dir = fixtures::TempDir();
    const struct {
        std::string name, reads;  // reads: the name in escaped JSON
    } cases[] = {
        {"\xE5\x86\x99\xE7\x9C\x9F.bmp", "\\u5199\\u771f.bmp"},
        {"caf\xE9.bmp", "caf\\u00e9.bmp"},                   // Latin-1, not UTF-8
        {"cut\xE6\x97.bmp", "cut\\u00e6\\u0097.bmp"},        // a sequence cut short
        {"long\xC0\xAF.bmp", "long\\u00c0\\u00af.bmp"},      // an overlong '/'
        {"half\xED\xA0\x80.bmp", "half\\u00ed\\u00a0\\u0080.bmp"},  // a surrogate's bytes
        {"tab\tquote\"back\\slash.bmp", "tab\\tquote\\\"back\\\\slash.bmp"},
    };
    for (const auto& c : cases) {
        for (const bool exists : {true, false}) {
            const std::string path = dir + "/" + c.name;
            if (exists) fixtures::WriteTemp(c.name, fixtures::EncodeBmp(kPicture));
            else std::remove(path.c_str());
            const Result r = Camgrab({"--json", "--grabs", "0", path});
            EXPECT_EQ(r.code, exists ? 0 : 1) << c.name;
            EXPECT_EQ(FileAsJsonReads(r.out), "\"" + dir + "/" + c.reads + "\"") << r.out;
        }
    }
}

TEST(Camgrab, InfoShowsLoadTimeWithoutTimingGrabs) {
    const Result r = Camgrab({"--info", PictureFile()});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.out.find("size:        5 x 3\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("frame bytes: 45\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("load time:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("grabs"), std::string::npos) << r.out;
}

// Writes v in `bytes` bytes, in the given byte order.
void Put(Bytes& out, uint32_t v, int bytes, bool big) {
    for (int i = 0; i < bytes; ++i) out.push_back(uint8_t(v >> 8 * (big ? bytes - 1 - i : i)));
}

struct Tag {
    uint16_t tag, type;  // 3: SHORT, 4: LONG; one value
    uint32_t value;
};

// A TIFF structure: its header, one directory at offset 8, then `data`.
Bytes TiffStructure(bool big, const std::vector<Tag>& tags, const Bytes& data = {}) {
    Bytes out = big ? Bytes{'M', 'M', 0, 42} : Bytes{'I', 'I', 42, 0};
    Put(out, 8, 4, big);
    Put(out, uint32_t(tags.size()), 2, big);
    for (const Tag& t : tags) {
        Put(out, t.tag, 2, big);
        Put(out, t.type, 2, big);
        Put(out, 1, 4, big);
        Put(out, t.value, t.type == 3 ? 2 : 4, big);
        if (t.type == 3) Put(out, 0, 2, big);
    }
    Put(out, 0, 4, big);  // no next directory
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

const uint16_t kOrientation = 0x0112;

// kPicture as an uncompressed RGB TIFF; orientation 0 writes no tag.
Bytes TiffPicture(bool big, int orientation) {
    Bytes rgb;
    for (const fixtures::Rgba& p : kPicture.pixels) rgb.insert(rgb.end(), {p.r, p.g, p.b});
    std::vector<Tag> tags = {{256, 3, 5}, {257, 3, 3}, {258, 3, 8}, {259, 3, 1}, {262, 3, 2}, {273, 4, 0},
                             {277, 3, 3}, {278, 3, 3}, {279, 4, uint32_t(rgb.size())}};
    if (orientation) tags.push_back({kOrientation, 3, uint32_t(orientation)});
    tags[5].value = uint32_t(8 + 2 + 12 * tags.size() + 4);
    return TiffStructure(big, tags, rgb);
}

// A JPEG with an Exif segment put in after its start-of-image marker, and
// `after` behind that segment.
Bytes WithExif(const Bytes& jpeg, const Bytes& tiff, const Bytes& after = {}) {
    const uint32_t length = uint32_t(2 + 6 + tiff.size());
    const uint8_t head[] = {0xFF, 0xD8, 0xFF, 0xE1, uint8_t(length >> 8), uint8_t(length), 'E', 'x', 'i', 'f', 0, 0};
    Bytes out(sizeof head + tiff.size() + after.size() + jpeg.size() - 2);
    auto at = std::copy(std::begin(head), std::end(head), out.begin());
    at = std::copy(tiff.begin(), tiff.end(), at);
    at = std::copy(after.begin(), after.end(), at);
    std::copy(jpeg.begin() + 2, jpeg.end(), at);
    return out;
}

// Neither the library nor GDI+ applies the orientation a JPEG's Exif block or
// a TIFF records, so --info says when the frame shows a turned or mirrored
// picture; the frame itself is the picture as stored.
TEST(Camgrab, InfoSaysWhenThePictureIsStoredTurnedOrMirrored) {
    const std::string corpus = fixtures::CorpusDir();
    if (corpus.empty()) GTEST_SKIP() << "picture corpus not found (set FILECAMERA_CORPUS)";
    const Bytes jpeg = fixtures::ReadFile(corpus + "/jpeg/testorig.jpg");  // 227 x 149, no Exif
    ASSERT_FALSE(jpeg.empty());
    auto exif = [](bool big, int orientation) { return TiffStructure(big, {{kOrientation, 3, uint32_t(orientation)}}); };
    // A directory offset past the end of the Exif segment, at a directory in
    // the next segment: outside the block, so not read.
    Bytes stray = {'I', 'I', 42, 0};
    Put(stray, 8 + 4, 4, false);
    const Bytes comment = {0xFF, 0xFE, 0, 20, 1, 0, 0x12, 0x01, 3, 0, 1, 0, 0, 0, 6, 0, 0, 0, 0, 0, 0, 0};
    struct Case {
        std::string path, size, note;  // note empty: no orientation line
    } cases[] = {
        {fixtures::WriteTemp("exif6.jpg", WithExif(jpeg, exif(false, 6))), "227 x 149",
         "tag 6, stored turned 90 degrees anticlockwise"},
        {fixtures::WriteTemp("exif8.jpg", WithExif(jpeg, exif(true, 8))), "227 x 149",
         "tag 8, stored turned 90 degrees clockwise"},
        {corpus + "/mixed/jpg/portrait_2.jpg", "113 x 150", "tag 2, stored mirrored left to right"},
        {fixtures::WriteTemp("exif1.jpg", WithExif(jpeg, exif(false, 1))), "227 x 149", ""},
        {fixtures::WriteTemp("stray.jpg", WithExif(jpeg, stray, comment)), "227 x 149", ""},
        {fixtures::WriteTemp("turned.tif", TiffPicture(false, 3)), "5 x 3", "tag 3, stored turned 180 degrees"},
        {fixtures::WriteTemp("mirrored.tif", TiffPicture(true, 4)), "5 x 3", "tag 4, stored mirrored top to bottom"},
        {fixtures::WriteTemp("upright.tif", TiffPicture(false, 0)), "5 x 3", ""},
    };
    const std::string raw = fixtures::TempDir() + "/stored.raw";
    for (const Case& c : cases) {
        const Result r = Camgrab({"--info", "--raw", raw, c.path});
        ASSERT_EQ(r.code, 0) << c.path << ": " << r.err;
        EXPECT_NE(r.out.find("size:        " + c.size + "\n"), std::string::npos) << c.path << ": " << r.out;
        const size_t line = r.out.find("orientation: ");
        if (c.note.empty()) {
            EXPECT_EQ(line, std::string::npos) << c.path << ": " << r.out;
            continue;
        }
        EXPECT_EQ(r.out.find(c.note, line), line + 13) << c.path << ": " << r.out;
        EXPECT_NE(r.out.find("the frame shows it as stored"), std::string::npos) << c.path << ": " << r.out;
        const Result json = Camgrab({"--json", "--grabs", "0", c.path});
        EXPECT_EQ(JsonValue(json.out, "orientation").find(c.note), 1u) << c.path << ": " << json.out;
        if (c.size == "5 x 3") EXPECT_EQ(fixtures::ReadFile(raw), fixtures::ExpectedFrame(kPicture)) << c.path;
    }
}

std::string Directory(const std::string& path) { return path.substr(0, path.rfind('/')); }

// The card is looked for from camgrab's executable only: beside it in the
// build tree, in ../share/filecamera from an installed bin/, and nowhere
// else (not in the source tree camgrab was built from).
TEST(Camgrab, TestCardIsTheDefaultPictureFoundFromTheExecutable) {
    const Result built = Camgrab({"--json", "--grabs", "1"});
    ASSERT_EQ(built.code, 0) << built.err;
    EXPECT_EQ(JsonValue(built.out, "file"), "\"" + Directory(CAMGRAB) + "/testcard.png\"") << built.out;
    EXPECT_EQ(JsonValue(built.out, "width"), "640");
    EXPECT_EQ(JsonValue(built.out, "height"), "480");

    const std::string root = fixtures::TempDir() + "/prefix";
    const std::string installed = root + "/share/filecamera/testcard.png";
    const std::string copy = "mkdir -p " + Quote(root + "/bin") + " " + Quote(Directory(installed)) + " && cp " +
                             Quote(CAMGRAB) + " " + Quote(root + "/bin/camgrab");
    ASSERT_EQ(std::system(copy.c_str()), 0);
    const auto run = [&] {
        const Result r = Camgrab({"--json", "--library", CAMGRAB_LIBRARY}, root + "/bin/camgrab");
        return std::pair{r.code, JsonValue(r.out, "file")};
    };
    EXPECT_EQ(run(), std::pair(1, "\"" + installed + "\"")) << "no card: named where it was looked for, normalised";
    fixtures::WriteTemp("prefix/share/filecamera/testcard.png", fixtures::ReadFile(Directory(CAMGRAB) + "/testcard.png"));
    EXPECT_EQ(run(), std::pair(0, "\"" + installed + "\""));
    const std::string clean = "rm -r " + Quote(root);
    EXPECT_EQ(std::system(clean.c_str()), 0);
}

// An empty name given on purpose is tried as the name it is, not taken for
// the default.
TEST(Camgrab, EmptyNameIsNullAndSaysSo) {
    const Result r = Camgrab({"--info", ""});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "camgrab: no camera for '': an empty file name\n");
}

TEST(Camgrab, VersionNamesTheLibraryAndItsVersion) {
    const Result r = Camgrab({"--version", "--library", CAMGRAB_LIBRARY});
    EXPECT_EQ(r.code, 0) << r.err;
    const std::string real = std::filesystem::canonical(CAMGRAB_LIBRARY).string();
    EXPECT_EQ(r.out, "camgrab " CAMGRAB_VERSION "\nlibrary " CAMGRAB_VERSION ": " + real + "\n");
}

TEST(Camgrab, HelpShowsEveryOption) {
    const Result r = Camgrab({"--help"});
    EXPECT_EQ(r.code, 0);
    for (const char* option : {"--info", "--grabs", "--save", "--raw", "--json", "--library", "--version", "exit status"})
        EXPECT_NE(r.out.find(option), std::string::npos) << option;
}

// Each failure: its exit status, and one line on standard error that says
// what camgrab found out; nothing on standard output.
TEST(Camgrab, FailuresSayWhatWentWrongInOneLine) {
    const std::string dir = fixtures::TempDir();
    const Bytes png = fixtures::EncodePng(kPicture);
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string message;
    } cases[] = {
        {{dir + "/missing.png"}, 1, "no such file"},
        {{dir}, 1, "a directory"},
        {{fixtures::WriteTemp("notes.txt", {'h', 'e', 'l', 'l', 'o', '\n'})}, 1, "not a picture camgrab knows"},
        {{fixtures::WriteTemp("empty.png", {})}, 1, "an empty file"},
        {{fixtures::WriteTemp("cut.png", Bytes(png.begin(), png.begin() + 40))}, 1,
         "a PNG file cut short (the file ends before its picture does)"},
        {{"--library", dir + "/missing.so", PictureFile()}, 1, "cannot load the library"},
        {{"--raw", dir + "/no/such/dir/frame.raw", PictureFile()}, 3, "cannot write"},
        {{"--grabs", "many"}, 2, "--grabs"},
        {{"--grabs", "-1"}, 2, "--grabs"},
        {{"--save", dir + "/frame.gif"}, 2, ".bmp or .png"},
        {{"--save"}, 2, "needs a value"},
        {{"--frobnicate"}, 2, "unknown option"},
        {{"--json=yes"}, 2, "takes no value"},
        {{"one.png", "two.png"}, 2, "one picture"},
    };
    for (const Case& c : cases) {
        const std::string what = c.args.back();
        const Result r = Camgrab(c.args);
        EXPECT_EQ(r.code, c.code) << what;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << what << ": " << r.err;
        EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": one line: " << r.err;
        if (c.code != 3) EXPECT_EQ(r.out, "") << what;
    }
}

}  // namespace
