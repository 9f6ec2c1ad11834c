// camgrab: the demo host. It loads the camera library at run time, makes a
// camera on one picture through the public header only, and grabs frames.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include "diagnosis.h"
#include "frame_files.h"
#include "host.h"
#include "options.h"
#include "orientation.h"
#include "report.h"

namespace camgrab {
namespace {

enum ExitCode { kFrame = 0, kNoCamera = 1, kUsage = 2, kWriteFailed = 3 };

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Asks the camera for its frame and checks that its answers agree.
bool TakeFrame(TCameraAbstract& camera, Frame& frame, Report& report) {
    frame.width = report.width = camera.GetWidth();
    frame.height = report.height = camera.GetHeight();
    report.frameBytes = camera.GetBufferSize();
    if (frame.width < 1 || frame.height < 1 || int64_t(frame.width) * frame.height * 3 != report.frameBytes) {
        report.failure = Failure::CameraInconsistent;
        report.error = "the camera reports " + std::to_string(frame.width) + " x " + std::to_string(frame.height) +
                       " pixels and " + std::to_string(report.frameBytes) + " bytes a frame, which do not agree";
        return false;
    }
    frame.bytes.assign(size_t(report.frameBytes), 0);
    const int written = camera.GetImage(frame.bytes.data());
    if (written != report.frameBytes) {
        report.failure = Failure::CameraInconsistent;
        report.error = "GetImage returned " + std::to_string(written) + ", not " + std::to_string(report.frameBytes);
        return false;
    }
    return true;
}

void TimeGrabs(TCameraAbstract& camera, Frame& frame, int grabs, Report& report) {
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < grabs; ++i) camera.GetImage(frame.bytes.data());
    report.grabSeconds = Seconds(start);
    report.grabs = grabs;
}

// Makes the camera and fills frame and report; false with report.error set
// when there is no frame.
bool Grab(const Options& options, Frame& frame, Report& report) {
    CameraLibrary library;
    std::string why;
    if (!library.Load(report.library, why)) {
        report.failure = Failure::LibraryNotLoaded;
        report.error = "cannot load the library " + report.library + ": " + why;
        return false;
    }
    const std::string name = LibraryFileName(report.file);
    const Clock::time_point start = Clock::now();
    TCameraAbstract* camera = library.CreateCamera(name.c_str());
    report.loadMs = Seconds(start) * 1000;
    if (!camera) {
        report.failure = Failure::NoCamera;
        report.error = "no camera for '" + report.file + "': " + DescribeFile(NarrowFileName(report.file));
        return false;
    }
    report.camera = true;
    if (options.info || options.json) report.orientation = OrientationNote(StoredOrientation(report.file));
    const bool ok = TakeFrame(*camera, frame, report);
    if (ok) TimeGrabs(*camera, frame, options.grabs, report);
    camera->Release();
    return ok;
}

// Writes the files asked for; the messages go to standard output.
bool WriteFiles(const Options& options, const Frame& frame, Report& report, std::string& written) {
    bool ok = true;
    auto write = [&](const std::string& path, bool (*writer)(const std::string&, const Frame&)) {
        if (path.empty()) return;
        if (writer(path, frame)) {
            written += "wrote " + path + "\n";
        } else {
            report.failure = Failure::WriteFailed;
            report.error += std::string(report.error.empty() ? "" : "; ") + "cannot write " + path;
            ok = false;
        }
    };
    write(options.save, FormatForName(options.save) == SaveFormat::Png ? WritePng : WriteBmp);
    write(options.raw, WriteRaw);
    return ok;
}

// camgrab's own version and the one of the library it loads.
int PrintVersions(const std::string& path) {
    Print(stdout, "camgrab " CAMGRAB_VERSION "\n");
    CameraLibrary library;
    std::string why;
    if (!library.Load(path, why)) {
        Print(stderr, "camgrab: cannot load the library " + path + ": " + why + "\n");
        return kNoCamera;
    }
    const std::string version = library.Version();
    Print(stdout, "library " + (version.empty() ? "of unknown version" : version) + ": " + library.Path() + "\n");
    return kFrame;
}

int Run(const std::vector<std::string>& args) {
    Options options;
    std::string error;
    if (!ParseOptions(args, options, error)) {
        Print(stderr, "camgrab: " + error + " (camgrab --help shows the options)\n");
        return kUsage;
    }
    if (options.help) {
        Print(stdout, HelpText());
        return kFrame;
    }
    const std::string library = options.library.empty() ? DefaultLibrary() : options.library;
    if (options.version) return PrintVersions(library);

    Report report;
    report.file = options.pictureGiven ? options.picture : DefaultPicture();
    report.library = library;
    Frame frame;
    int code = kFrame;
    std::string written;
    if (!Grab(options, frame, report)) code = kNoCamera;
    else if (!WriteFiles(options, frame, report, written)) code = kWriteFailed;

    if (options.json) Print(stdout, JsonText(report));
    else if (code != kNoCamera) Print(stdout, (options.info ? InfoText(report) : SummaryText(report)) + written);
    if (!report.error.empty()) Print(stderr, "camgrab: " + report.error + "\n");
    return code;
}

int Main(const std::vector<std::string>& args) {
    try {
        return Run(args);
    } catch (const std::bad_alloc&) {
        std::fputs("camgrab: out of memory\n", stderr);
    } catch (const std::exception& e) {
        Print(stderr, std::string("camgrab: ") + e.what() + "\n");
    }
    return 1;
}

}  // namespace
}  // namespace camgrab

#ifdef _WIN32
// Read as UTF-16 (MinGW's -municode), so that names outside the ANSI code
// page arrive whole.
int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> args;
    try {
        args = camgrab::Utf8Arguments(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fputs("camgrab: out of memory\n", stderr);
        return 1;
    }
    if (!args.empty()) args.erase(args.begin());
    return camgrab::Main(args);
}
#else
int main(int argc, char** argv) {
    std::vector<std::string> args;
    try {
        args.assign(argv + 1, argv + argc);
    } catch (const std::bad_alloc&) {
        std::fputs("camgrab: out of memory\n", stderr);
        return 1;
    }
    return camgrab::Main(args);
}
#endif
