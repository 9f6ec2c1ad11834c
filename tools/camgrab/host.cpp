#include "host.h"

#include <sys/stat.h>

#include <filesystem>

#ifdef _WIN32
#include <windows.h>
#else
#include <dlfcn.h>
#include <link.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#endif

namespace camgrab {
namespace {

const char kLibraryName[] = CAMGRAB_LIBRARY_NAME;

#ifdef _WIN32
std::wstring Wide(const std::string& utf8) {
    const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), nullptr, 0);
    std::wstring wide(size_t(n), L'\0');
    if (n > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), int(utf8.size()), wide.data(), n);
    return wide;
}

std::string Utf8(const std::wstring& wide) {
    const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string utf8(size_t(n), '\0');
    if (n > 0) WideCharToMultiByte(CP_UTF8, 0, wide.data(), int(wide.size()), utf8.data(), n, nullptr, nullptr);
    return utf8;
}

std::string ModulePath(HMODULE module) {
    std::wstring path(32768, L'\0');
    const DWORD n = GetModuleFileNameW(module, path.data(), DWORD(path.size()));
    if (n == 0 || n >= path.size()) return {};
    path.resize(n);
    return Utf8(path);
}

std::string SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::string message = n ? Utf8(std::wstring(text, n)) : "error " + std::to_string(code);
    LocalFree(text);
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == '.'))
        message.pop_back();
    return message;
}

std::filesystem::path FsPath(const std::string& utf8) { return std::filesystem::path(Wide(utf8)); }
std::string FsString(const std::filesystem::path& path) { return Utf8(path.wstring()); }
#else
std::filesystem::path FsPath(const std::string& path) { return std::filesystem::path(path); }
std::string FsString(const std::filesystem::path& path) { return path.string(); }
#endif

// The directory of the running executable; empty when the system will not say.
std::filesystem::path ExecutableDir() {
#ifdef _WIN32
    const std::string exe = ModulePath(nullptr);
#else
    std::string exe(4096, '\0');
    const ssize_t n = readlink("/proc/self/exe", exe.data(), exe.size());
    if (n <= 0 || size_t(n) >= exe.size()) return {};
    exe.resize(size_t(n));
#endif
    return exe.empty() ? std::filesystem::path() : FsPath(exe).parent_path();
}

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
    HMODULE module = LoadLibraryW(Wide(path).c_str());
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

#ifdef _WIN32
std::string CameraLibrary::Path() const { return handle_ ? ModulePath(static_cast<HMODULE>(handle_)) : ""; }

std::string CameraLibrary::Version() const {
    const std::wstring path = Wide(Path());
    DWORD ignored = 0;
    const DWORD size = path.empty() ? 0 : GetFileVersionInfoSizeW(path.c_str(), &ignored);
    std::vector<unsigned char> record(size);
    VS_FIXEDFILEINFO* fixed = nullptr;
    UINT length = 0;
    if (!size || !GetFileVersionInfoW(path.c_str(), 0, size, record.data()) ||
        !VerQueryValueW(record.data(), L"\\", reinterpret_cast<void**>(&fixed), &length) || length < sizeof *fixed)
        return {};
    return std::to_string(HIWORD(fixed->dwFileVersionMS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionMS)) +
           "." + std::to_string(HIWORD(fixed->dwFileVersionLS)) + "." + std::to_string(LOWORD(fixed->dwFileVersionLS));
}
#else
std::string CameraLibrary::Path() const {
    link_map* map = nullptr;
    if (!handle_ || dlinfo(handle_, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    char resolved[PATH_MAX];
    return realpath(map->l_name, resolved) ? resolved : map->l_name;
}

std::string CameraLibrary::Version() const {
    const std::string name = std::filesystem::path(Path()).filename().string();
    const size_t at = name.find(".so.");
    return at == std::string::npos ? "" : name.substr(at + 4);
}
#endif

bool FileExists(const std::string& path) {
    std::error_code ignored;
    return std::filesystem::is_regular_file(FsPath(path), ignored);
}

std::FILE* OpenFile(const std::string& path, const char* mode) {
#ifdef _WIN32
    return _wfopen(Wide(path).c_str(), Wide(mode).c_str());
#else
    return std::fopen(path.c_str(), mode);
#endif
}

std::string DefaultLibrary() {
    const std::string beside = FsString(ExecutableDir() / kLibraryName);
    return FileExists(beside) ? beside : kLibraryName;
}

std::string DefaultPicture() {
    const std::filesystem::path dir = ExecutableDir();
    const std::filesystem::path candidates[] = {dir / ".." / "share" / "filecamera" / "testcard.png",
                                                dir / "testcard.png"};
    for (const std::filesystem::path& candidate : candidates)
        if (FileExists(FsString(candidate))) return FsString(candidate.lexically_normal());
    return FsString(candidates[0].lexically_normal());
}

#ifdef _WIN32
// The name in the ANSI code page, where its bytes read back as the same
// characters.
bool AnsiForm(const std::wstring& wide, std::string& ansi) {
    BOOL lossy = FALSE;
    const int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), nullptr, 0,
                                      nullptr, &lossy);
    ansi.assign(size_t(n), '\0');
    if (n > 0)
        WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide.data(), int(wide.size()), ansi.data(), n, nullptr,
                            &lossy);
    if (lossy) return false;
    const int back = MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), nullptr, 0);
    std::wstring again(size_t(back), L'\0');
    if (back > 0) MultiByteToWideChar(CP_ACP, 0, ansi.data(), int(ansi.size()), again.data(), back);
    return again == wide;
}

std::string LibraryFileName(const std::string& path) {
    std::string ansi;
    return AnsiForm(Wide(path), ansi) ? ansi : path;
}

std::string NarrowFileName(const std::string& path) {
    const std::wstring wide = Wide(path);
    std::string ansi;
    if (AnsiForm(wide, ansi)) return ansi;
    const DWORD n = GetShortPathNameW(wide.c_str(), nullptr, 0);
    std::wstring shortName(n, L'\0');
    if (n == 0 || GetShortPathNameW(wide.c_str(), shortName.data(), n) != n - 1) return path;
    shortName.resize(n - 1);
    return AnsiForm(shortName, ansi) ? ansi : path;
}

void Print(std::FILE* stream, const std::string& text) {
    HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    DWORD mode = 0;
    if (handle == INVALID_HANDLE_VALUE || !GetConsoleMode(handle, &mode)) {
        std::fputs(text.c_str(), stream);
        return;
    }
    std::fflush(stream);
    const std::wstring wide = Wide(text);
    DWORD written = 0;
    WriteConsoleW(handle, wide.data(), DWORD(wide.size()), &written, nullptr);
}

std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i) args.push_back(Utf8(argv[i]));
    return args;
}
#else
std::string LibraryFileName(const std::string& path) { return path; }

std::string NarrowFileName(const std::string& path) { return path; }

void Print(std::FILE* stream, const std::string& text) { std::fputs(text.c_str(), stream); }
#endif

}  // namespace camgrab
