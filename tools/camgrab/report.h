// What camgrab prints: text for people, one JSON object for scripts.
#ifndef CAMGRAB_REPORT_H
#define CAMGRAB_REPORT_H

#include <string>

namespace camgrab {

struct Report {
    std::string file, library;
    bool camera = false;  // the fields below are set only with a camera
    int width = 0, height = 0, frameBytes = 0;
    std::string orientation;  // --info's note on a picture stored turned or mirrored
    double loadMs = 0;
    int grabs = 0;
    double grabSeconds = 0;
    std::string error;  // empty on success
};

// The default output: size, frame bytes and grabs per second.
std::string SummaryText(const Report& report);
// --info's: one field a line.
std::string InfoText(const Report& report);
// --json's: one object on one line.
std::string JsonText(const Report& report);

}  // namespace camgrab

#endif
