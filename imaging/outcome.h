#ifndef IMAGING_OUTCOME_H
#define IMAGING_OUTCOME_H

#include <cstdint>

namespace imaging {

enum class Outcome : uint8_t { Decoded, BadHeader, Unsupported, TooLarge, CutShort, OutOfMemory };

}  // namespace imaging

#endif
