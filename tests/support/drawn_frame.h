// Helpers for the tests of the stand-in's own parts.
#ifndef FILECAMERA_TESTS_DRAWN_FRAME_H
#define FILECAMERA_TESTS_DRAWN_FRAME_H

#include <ostream>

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

}  // namespace fixtures

namespace imaging {

// Reasons by name in test failures.
void PrintTo(Outcome outcome, std::ostream* out);

}  // namespace fixtures

#endif
