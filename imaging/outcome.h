#ifndef IMAGING_OUTCOME_H
#define IMAGING_OUTCOME_H

#include <cstdint>
#include <new>

namespace imaging {

// What an adapter made of a file: a picture, or why not. The flat functions
// turn a refusal into the status GDI+ gives for it (flat.cpp); the tests
// assert the reason, the host only ever sees null.
enum class Outcome : uint8_t {
    Decoded,
    BadHeader,    // not a picture of its format: impossible or inconsistent header values
    Unsupported,  // a valid picture of a variant the stand-in does not read
    TooLarge,     // larger than the stand-in's pictures may be (size_limit.h)
    CutShort,     // the file ends, or its data runs out, before the picture does
    Damaged,      // the header is sound but the picture's data does not decode
    OutOfMemory,
};

// The outcome of a decode through a library that lets what it throws (an
// allocation that failed, above all) through its C interface: an exception
// is a refusal, never the host's.
template <typename Decode>
Outcome WithoutExceptions(Decode&& decode) noexcept {
    try {
        return decode();
    } catch (const std::bad_alloc&) {
        return Outcome::OutOfMemory;
    } catch (...) {
        return Outcome::Damaged;
    }
}

}  // namespace imaging

#endif
