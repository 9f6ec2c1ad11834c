#include "drawn_frame.h"

#include <gtest/gtest.h>

#include "draw.h"

namespace fixtures {

Bytes DrawnFrame(const imaging::Picture& picture) {
    // A surface as the stand-in makes one: blank, so black, until drawn on.
    imaging::Picture surface;
    if (!surface.DefineBlank(picture.width(), picture.height(), imaging::Layout::Bgr24)) return {};
    if (!imaging::DrawOver(picture, surface)) return {};
    Bytes frame;
    for (int32_t y = 0; y < surface.height(); ++y)
        frame.insert(frame.end(), surface.row(y), surface.row(y) + size_t(surface.width()) * 3);
    return frame;
}

imaging::Outcome OutcomeOf(imaging::Adapter decode, const Bytes& file) {
    imaging::Picture picture;
    const imaging::Outcome outcome = decode({file.data(), file.size()}, picture);
    if (outcome != imaging::Outcome::Decoded) EXPECT_TRUE(picture.empty()) << "a refusal kept a picture";
    return outcome;
}

void ExpectReasons(imaging::Adapter decode, const std::vector<Refusal>& refusals) {
    for (const Refusal& r : refusals) EXPECT_EQ(OutcomeOf(decode, r.file), r.reason) << r.name;
}

}  // namespace fixtures

namespace imaging {

void PrintTo(Outcome outcome, std::ostream* out) {
    static const char* const kNames[] = {"Decoded", "BadHeader", "Unsupported", "TooLarge",
                                         "CutShort", "Damaged",   "OutOfMemory"};
    const auto i = static_cast<size_t>(outcome);
    *out << (i < sizeof kNames / sizeof kNames[0] ? kNames[i] : "an unknown outcome");
}

}  // namespace imaging
