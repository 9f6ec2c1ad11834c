// Windows only: HEIF's decoders live in filecamera-heif.dll, which the
// library loads from its own folder by full path for a HEIF file only, and
// then keeps. Without it beside the library, HEIF is the system codecs'
// (none under Wine: null); a companion of the same name anywhere else a
// search would look is never loaded.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "filecamera.h"
#include "fixtures.h"

namespace {

const std::wstring kCompanion = L"filecamera-heif.dll";
const std::string kHeif = FILECAMERA_TEST_FILES "/pattern.heic";

std::wstring Wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The folder the test program, the library and its companion were built in.
std::wstring BuildFolder() {
    wchar_t path[MAX_PATH];
    const DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring folder(path, n);
    return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

// A folder of the temporary directory holding copies of the named files of
// the build folder; removed with them.
class Folder {
public:
    Folder(const std::string& name, std::initializer_list<std::wstring> files)
        : path(Wide(fixtures::TempDir() + "\\" + name) + L"\\") {
        CreateDirectoryW(path.c_str(), nullptr);
        for (const std::wstring& f : files) {
            EXPECT_TRUE(CopyFileW((BuildFolder() + f).c_str(), (path + f).c_str(), FALSE)) << "copying a DLL";
            copied.push_back(path + f);
        }
    }
    ~Folder() {
        for (const std::wstring& f : copied) DeleteFileW(f.c_str());
        RemoveDirectoryW(path.c_str());
    }

    const std::wstring path;

private:
    std::vector<std::wstring> copied;
};

// Whether the named library gives a camera for the file.
bool LoadsThrough(const std::wstring& dll, const std::string& file) {
    const HMODULE library = LoadLibraryW(dll.c_str());
    EXPECT_NE(library, nullptr);
    if (!library) return false;
    using Create = TCameraAbstract*(FILECAMERA_CDECL*)(const char*);
    const auto create = reinterpret_cast<Create>(reinterpret_cast<void (*)()>(GetProcAddress(library, "CreateCamera")));
    TCameraAbstract* camera = create ? create(file.c_str()) : nullptr;
    const bool loaded = camera != nullptr;
    if (camera) camera->Release();
    FreeLibrary(library);
    return loaded;
}

// Another format never loads the companion; a HEIF file loads the one beside
// the library (the build folder's), which then stays.
TEST(HeifCompanionTest, BesideTheLibraryGivesThePicture) {
    const std::wstring built = BuildFolder() + L"filecamera.dll";
    EXPECT_TRUE(LoadsThrough(built, FILECAMERA_TEST_FILES "/translucent.webp"));
    EXPECT_EQ(GetModuleHandleW((BuildFolder() + kCompanion).c_str()), nullptr) << "loaded for a WebP file";
    EXPECT_TRUE(LoadsThrough(built, kHeif));
    EXPECT_NE(GetModuleHandleW((BuildFolder() + kCompanion).c_str()), nullptr);
}

// The companion planted in the current directory, the DLL directory and
// on PATH, everywhere the search path would look but the library's folder.
TEST(HeifCompanionTest, ElsewhereOnTheSearchPathIsNeverLoaded) {
    Folder alone("library-alone", {L"filecamera.dll"});
    Folder planted("companion-planted", {kCompanion});
    wchar_t previous[MAX_PATH];
    GetCurrentDirectoryW(MAX_PATH, previous);
    const std::wstring oldPath = _wgetenv(L"PATH") ? _wgetenv(L"PATH") : L"";
    SetCurrentDirectoryW(planted.path.c_str());
    SetDllDirectoryW(planted.path.c_str());
    SetEnvironmentVariableW(L"PATH", (planted.path + L";" + oldPath).c_str());

    EXPECT_FALSE(LoadsThrough(alone.path + L"filecamera.dll", kHeif))
        << "a HEIF file gave a picture without the companion beside the library";
    EXPECT_EQ(GetModuleHandleW((planted.path + kCompanion).c_str()), nullptr);

    SetEnvironmentVariableW(L"PATH", oldPath.c_str());
    SetDllDirectoryW(nullptr);
    SetCurrentDirectoryW(previous);
}

}  // namespace
