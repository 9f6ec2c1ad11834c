// Writes the frame the built library gives for each picture of the corpus, so
// that frames from one build can be compared with another's.
//   framedump CORPUS OUTDIR
// For each picture of the corpus, OUTDIR/KEY.frame holds the width and height
// (32-bit little-endian) and then the frame, or OUTDIR/KEY.null is written
// when no camera is made (KEY: see FrameKey).
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "camera_library.h"
#include "corpus_files.h"

namespace {

// Under Wine, a Unix path names the same file on drive Z:.
std::string NativePath(std::string path) {
#ifdef _WIN32
    if (!path.empty() && path[0] == '/') path = "Z:" + path;
    for (char& c : path)
        if (c == '/') c = '\\';
#endif
    return path;
}

void PutU32(std::ofstream& out, uint32_t v) {
    const char bytes[4] = {char(v), char(v >> 8), char(v >> 16), char(v >> 24)};
    out.write(bytes, 4);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: framedump CORPUS OUTDIR\n");
        return 2;
    }
    if (!Library().loaded()) {
        std::fprintf(stderr, "framedump: the library did not load\n");
        return 1;
    }
    const std::string corpus = NativePath(argv[1]);
    const std::string outDir = NativePath(argv[2]);
    for (const std::string& relative : CorpusPictures(corpus)) {
        int width = 0, height = 0;
        const std::vector<unsigned char> frame = Library().Frame(NativePath(corpus + "/" + relative), &width, &height);
        const std::string base = outDir + "/" + FrameKey(relative);
        if (frame.empty()) {
            std::ofstream(NativePath(base + ".null"), std::ios::binary);
            continue;
        }
        std::ofstream out(NativePath(base + ".frame"), std::ios::binary);
        PutU32(out, uint32_t(width));
        PutU32(out, uint32_t(height));
        out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    }
    return 0;
}
