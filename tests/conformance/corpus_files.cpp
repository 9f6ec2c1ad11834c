#include "corpus_files.h"

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

std::vector<std::string> CorpusPictures(const std::string& corpus) {
    std::vector<std::string> files;
    std::error_code error;
    for (fs::recursive_directory_iterator it(corpus, error), end; !error && it != end; it.increment(error)) {
        if (it->is_directory() && it->path().filename() == "ref") {
            it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file()) continue;
        const std::string name = it->path().filename().string();
        const std::string ext = it->path().extension().string();
        if (name.rfind("LICENSE", 0) == 0 || name.rfind("README", 0) == 0 || name.find(".README") != std::string::npos ||
            ext == ".txt" || ext == ".md")
            continue;
        files.push_back(fs::relative(it->path(), corpus).generic_string());
    }
    std::sort(files.begin(), files.end());
    return files;
}

std::string FrameKey(const std::string& relative) {
    std::string key = relative;
    std::replace(key.begin(), key.end(), '/', '#');
    return key;
}
