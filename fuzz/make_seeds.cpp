// Writes the project's own pictures, good ones and ones claiming huge sizes,
// as fuzzing seeds: one folder a format under argv[1], named as the fuzz
// target is: the registry's name in lower case, letters and digits only.
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "formats.h"
#include "picture_files.h"

namespace fs = std::filesystem;

namespace {

void Write(const fs::path& root, const pictures::Named& file) {
    const imaging::Format* format = imaging::FindFormat({file.bytes.data(), file.bytes.size()});
    if (!format) return;
    std::string key;
    for (const char* c = format->name; *c; ++c)
        if (std::isalnum(static_cast<unsigned char>(*c))) key += static_cast<char>(std::tolower(static_cast<unsigned char>(*c)));
    const fs::path dir = root / key;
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
