// What camgrab prints: text for people, one JSON object for scripts.
#ifndef CAMGRAB_REPORT_H
#define CAMGRAB_REPORT_H

#include <string>

namespace camgrab {

// Why there is no frame, or no file written; each has a stable code in JSON.
enum class Failure { None, LibraryNotLoaded, NoCamera, CameraInconsistent, WriteFailed };

struct Report {
    std::string file, library;
    bool camera = false;  // the fields below are set only with a camera
    int width = 0, height = 0, frameBytes = 0;
    std::string orientation;  // --info's note on a picture stored turned or mirrored
    double loadMs = 0;
    int grabs = 0;
    double grabSeconds = 0;
    Failure failure = Failure::None;
    std::string error;  // the sentence saying why; empty on success
};

// The default output: size, frame bytes and grabs per second.
std::string SummaryText(const Report& report);
// --info's: one field a line.
std::string InfoText(const Report& report);
// --json's: one object on one line, valid UTF-8 whatever the names' bytes.
std::string JsonText(const Report& report);

}  // namespace camgrab

#endif
