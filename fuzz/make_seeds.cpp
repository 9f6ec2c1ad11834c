// Writes the project's own pictures, good ones and ones claiming huge sizes,
// as fuzzing seeds: one folder a format (named by extension) under argv[1].
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "picture_files.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& root, const pictures::Named& file) {
    const fs::path dir = root / fs::path(file.name).extension().string().substr(1);
    fs::create_directories(dir);
    std::ofstream out(dir / file.name, std::ios::binary);
    out.write(reinterpret_cast<const char*>(file.bytes.data()), std::streamsize(file.bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds DIR\n");
        return 2;
    }
    for (const auto& file : pictures::GoodFiles()) Write(argv[1], file);
    for (const auto& claim : pictures::HugeClaims()) Write(argv[1], claim);
    return 0;
}
