/*
 * Turns one filled Report into the three texts camgrab can print, doing no output itself. The two
 * plain texts join the fields as they are and end with the same optional line on grab speed. The
 * JSON text passes its free strings through a quoting step that checks them byte by byte for
 * UTF-8, and it leaves out or nulls what the report does not hold. Nothing is shared between calls
 * but the Report passed in, which is only read.
 */
#include "report.h"

#include <cstdio>

namespace camgrab {
namespace {

// The format must take exactly one double. Text beyond 63 characters is cut off, not overrun.
std::string Number(double value, const char* format) {
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

// A grab time of zero gives "0", so no infinity reaches the JSON, where it would not be a valid
// number.
std::string GrabsPerSecond(const Report& report) {
    return Number(report.grabSeconds > 0 ? report.grabs / report.grabSeconds : 0, "%.0f");
}

// 500 grabs in 0.25 s read "500 grabs in 250.000 ms: 2000 grabs/s".
std::string GrabLine(const Report& report) {
    if (report.grabs == 0) return "";
    return std::to_string(report.grabs) + " grabs in " + Number(report.grabSeconds * 1000, "%.3f") +
           " ms: " + GrabsPerSecond(report) + " grabs/s\n";
}

// The length of the UTF-8 sequence text[at] begins, 0 when it is not one
// (overlong forms, surrogates and code points past U+10FFFF are not).
size_t Utf8Length(const std::string& text, size_t at) {
    const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
    const unsigned char lead = byte(at);
    // Below C2 lie ASCII, continuation bytes and the leads C0 and C1, which could only begin
    // overlong forms; from F5 on, code points would pass U+10FFFF.
    const size_t n = lead < 0xC2 ? 0 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : lead < 0xF5 ? 4 : 0;
    // Must come before the loop, which reads up to n - 1 bytes past the lead.
    if (n == 0 || at + n > text.size()) return 0;
    for (size_t i = 1; i < n; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    // Four leads narrow the range of the second byte: ED A0 80, for one, would decode to the
    // surrogate U+D800.
    const unsigned char second = byte(at + 1);
    if ((lead == 0xE0 && second < 0xA0) || (lead == 0xED && second >= 0xA0) || (lead == 0xF0 && second < 0x90) ||
        (lead == 0xF4 && second >= 0x90))
        return 0;
    return n;
}

// Control characters escaped; UTF-8 passes as it is, so names stay readable;
// a byte that is not UTF-8 becomes the character of the same number (byte E9
// is written \u00e9), so the JSON is UTF-8 whatever the name's bytes.
std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // ASCII has to bypass Utf8Length, which returns 0 for it and would get every letter
        // escaped.
        const size_t n = c < 0x80 ? 1 : Utf8Length(text, i);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += char(c);
        } else if (c < 0x20 || n == 0) {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\u%04x", c);
            out += escape;
        } else {
            // A valid sequence is copied whole and skipped; the other branches consume one byte,
            // so the bytes after a bad lead are judged afresh.
            out.append(text, i, n);
            i += n;
            continue;
        }
        ++i;
    }
    return out + "\"";
}

const char* FailureCode(Failure failure) {
    switch (failure) {
    case Failure::None: break;
    case Failure::LibraryNotLoaded: return "library_not_loaded";
    case Failure::NoCamera: return "no_camera";
    case Failure::CameraInconsistent: return "camera_inconsistent";
    case Failure::WriteFailed: return "write_failed";
    }
    return "";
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
    // Without a camera these keys are absent, not null.
    if (report.camera) {
        json += ", \"width\": " + std::to_string(report.width) + ", \"height\": " + std::to_string(report.height) +
                ", \"frame_bytes\": " + std::to_string(report.frameBytes) +
                ", \"orientation\": " + (report.orientation.empty() ? "null" : Quoted(report.orientation)) +
                ", \"load_ms\": " + Number(report.loadMs, "%.3f") + ", \"grabs\": " + std::to_string(report.grabs) +
                ", \"grabs_per_second\": " + (report.grabs ? GrabsPerSecond(report) : "null");
    }
    // Independent of the camera block, so an error can follow a full set of frame fields.
    if (report.failure != Failure::None)
        json += std::string(", \"error\": {\"code\": \"") + FailureCode(report.failure) +
                "\", \"message\": " + Quoted(report.error) + "}";
    return json + "}\n";
}

}  // namespace camgrab
