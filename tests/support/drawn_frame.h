// Helpers for the tests of the stand-in's own parts.
#ifndef FILECAMERA_TESTS_DRAWN_FRAME_H
#define FILECAMERA_TESTS_DRAWN_FRAME_H

#include <ostream>
#include <vector>

#include "fixtures.h"
#include "formats.h"
#include "picture.h"

namespace fixtures {

// The frame a camera holds for a decoded picture: drawn over a black 24-bit
// surface, rows packed.
Bytes DrawnFrame(const imaging::Picture& picture);

// What an adapter makes of a file. A refusal that leaves anything in the
// picture fails the test.
imaging::Outcome OutcomeOf(imaging::Adapter decode, const Bytes& file);

// A file an adapter must refuse, and why.
struct Refusal {
    const char* name;
    Bytes file;
    imaging::Outcome reason;
};
void ExpectReasons(imaging::Adapter decode, const std::vector<Refusal>& refusals);

}  // namespace fixtures

namespace imaging {

// Reasons by name in test failures.
void PrintTo(Outcome outcome, std::ostream* out);

}  // namespace fixtures

#endif
