// A writer of ISO base media boxes, for the tests that put HEIF and AVIF
// files together.
#ifndef FILECAMERA_TESTS_BOXES_H
#define FILECAMERA_TESTS_BOXES_H

#include <cstdint>
#include <initializer_list>

#include "fixtures.h"

namespace boxes {

using fixtures::Bytes;

inline void PutBe(Bytes& out, uint64_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(uint8_t(v >> (8 * i)));
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
    return all;
}

inline Bytes Box(const char* type, const Bytes& payload) {
    Bytes box;
    PutBe(box, payload.size() + 8, 4);
    box.insert(box.end(), type, type + 4);
    box.insert(box.end(), payload.begin(), payload.end());
    return box;
}

inline Bytes FullBox(const char* type, uint8_t version, uint32_t flags, const Bytes& payload) {
    Bytes body = {version};
    PutBe(body, flags, 3);
    body.insert(body.end(), payload.begin(), payload.end());
    return Box(type, body);
}

}  // namespace boxes

#endif
