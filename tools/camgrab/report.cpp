#include "report.h"

#include <cstdio>

namespace camgrab {
namespace {

std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string GrabsPerSecond(const Report& report) {
    return Number(report.grabSeconds > 0 ? report.grabs / report.grabSeconds : 0, "%.0f");
}

std::string GrabLine(const Report& report) {
    if (report.grabs == 0) return "";
    return std::to_string(report.grabs) + " grabs in " + Number(report.grabSeconds * 1000, "%.3f") +
           " ms: " + GrabsPerSecond(report) + " grabs/s\n";
}

// Control characters escaped; other bytes pass as they are, so UTF-8 names
// stay readable.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            out += char(c);
        }
    }
    return out + "\"";
}

}  // namespace

std::string SummaryText(const Report& report) {
    return report.file + ": " + std::to_string(report.width) + " x " + std::to_string(report.height) + ", " +
           std::to_string(report.frameBytes) + " bytes a frame\n" + GrabLine(report);
}

std::string InfoText(const Report& report) {
    return "file:        " + report.file + "\n" +
           "library:     " + report.library + "\n" +
           "size:        " + std::to_string(report.width) + " x " + std::to_string(report.height) + "\n" +
           (report.orientation.empty() ? "" : "orientation: " + report.orientation + "\n") +
           "frame bytes: " + std::to_string(report.frameBytes) + "\n" +
           "load time:   " + Number(report.loadMs, "%.3f") + " ms\n" + GrabLine(report);
}

std::string JsonText(const Report& report) {
    std::string json = "{\"file\": " + Quoted(report.file) + ", \"library\": " + Quoted(report.library);
    if (report.camera) {
        json += ", \"width\": " + std::to_string(report.width) + ", \"height\": " + std::to_string(report.height) +
                ", \"frame_bytes\": " + std::to_string(report.frameBytes) +
                ", \"load_ms\": " + Number(report.loadMs, "%.3f") + ", \"grabs\": " + std::to_string(report.grabs) +
                ", \"grabs_per_second\": " + (report.grabs ? GrabsPerSecond(report) : "null");
    }
    if (!report.error.empty()) json += ", \"error\": " + Quoted(report.error);
    return json + "}\n";
}

}  // namespace camgrab
