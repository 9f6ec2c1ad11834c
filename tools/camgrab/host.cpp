#include "host.h"

#include <sys/stat.h>

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <unistd.h>
#endif

namespace camgrab {
namespace {

const char kLibraryName[] = CAMGRAB_LIBRARY_NAME;
#ifdef _WIN32
const char kSeparator = '\\';
#else
const char kSeparator = '/';
#endif

// The directory of the running executable, with its trailing separator; empty
// when the system will not say.
std::string ExecutableDir() {
    std::vector<char> path(4096);
#ifdef _WIN32
    const DWORD n = GetModuleFileNameA(nullptr, path.data(), DWORD(path.size()));
    if (n == 0 || n >= path.size()) return {};
    const std::string exe(path.data(), n);
    const size_t cut = exe.find_last_of("\\/");
#else
    const ssize_t n = readlink("/proc/self/exe", path.data(), path.size());
    if (n <= 0 || size_t(n) >= path.size()) return {};
    const std::string exe(path.data(), size_t(n));
    const size_t cut = exe.rfind('/');
#endif
    return cut == std::string::npos ? std::string() : exe.substr(0, cut + 1);
}

#ifdef _WIN32
std::string SystemMessage(DWORD code) {
    char* text = nullptr;
    const DWORD n = FormatMessageA(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = n ? std::string(text, n) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}
#endif

}  // namespace

CameraLibrary::~CameraLibrary() {
#ifdef _WIN32
    if (handle_) FreeLibrary(static_cast<HMODULE>(handle_));
#else
    if (handle_) dlclose(handle_);
#endif
}

bool CameraLibrary::Load(const std::string& path, std::string& error) {
#ifdef _WIN32
    HMODULE module = LoadLibraryA(path.c_str());
    if (!module) {
        error = SystemMessage(GetLastError());
        return false;
    }
    handle_ = module;
    // Through void*: FARPROC's own signature says nothing about the export's.
    create_ = reinterpret_cast<decltype(create_)>(reinterpret_cast<void*>(GetProcAddress(module, "CreateCamera")));
#else
    handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle_) {
        const char* why = dlerror();
        error = why ? why : "cannot load";
        return false;
    }
    create_ = reinterpret_cast<decltype(create_)>(dlsym(handle_, "CreateCamera"));
#endif
    if (!create_) error = "it exports no CreateCamera";
    return create_ != nullptr;
}

bool FileExists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == S_IFREG;
}

std::string DefaultLibrary() {
    const std::string beside = ExecutableDir() + kLibraryName;
    return FileExists(beside) ? beside : kLibraryName;
}

std::string DefaultPicture() {
    const std::string relative = std::string("samples") + kSeparator + "testcard.png";
    const std::string installed =
        std::string("..") + kSeparator + "share" + kSeparator + "filecamera" + kSeparator + "testcard.png";
    const std::string candidates[] = {CAMGRAB_TESTCARD, ExecutableDir() + installed, ExecutableDir() + relative,
                                      relative};
    for (const std::string& candidate : candidates)
        if (FileExists(candidate)) return candidate;
    return candidates[0];
}

}  // namespace camgrab
