// The words for what an adapter made of a file, the only place they live:
// camgrab's diagnosis says them after "a PNG file ", and its tests check
// them. Header only, so that camgrab needs none of the adapters to include it.
#ifndef IMAGING_OUTCOME_PHRASES_H
#define IMAGING_OUTCOME_PHRASES_H

#include "outcome.h"

namespace imaging {

struct OutcomePhrase {
    Outcome outcome;
    const char* phrase;
};

inline constexpr OutcomePhrase kOutcomePhrases[] = {
    {Outcome::Decoded, "that the library decodes"},
    {Outcome::BadHeader, "whose header is impossible or inconsistent"},
    {Outcome::Unsupported, "of a variant the library does not read"},
    {Outcome::TooLarge, "larger than the library's pictures may be"},
    {Outcome::CutShort, "cut short (the file ends before its picture does)"},
    {Outcome::Damaged, "whose picture data does not decode"},
    {Outcome::OutOfMemory, "too large for the memory at hand"},
};

inline const char* PhraseOf(Outcome outcome) {
    for (const OutcomePhrase& p : kOutcomePhrases)
        if (p.outcome == outcome) return p.phrase;
    return "";
}

}  // namespace imaging

#endif
