// The HEIF adapter with each of its allocations failing in turn. libheif and
// libde265 are C++ behind C interfaces and throw when an allocation fails;
// whichever one fails, the load gives null or the whole picture, and nothing
// thrown leaves the adapter.
#include <gtest/gtest.h>

#include <cstdlib>
#include <new>
#include <string>

#include "codec_tools.h"
#include "drawn_frame.h"
#include "fixtures.h"
#include "formats.h"
#include "heif_hevc.h"

namespace {

// Allocations left before one fails; negative: none fails.
long gCountdown = -1;

}  // namespace

void* operator new(size_t size) {
    if (gCountdown >= 0 && gCountdown-- == 0) throw std::bad_alloc();
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t size) { return operator new(size); }
void* operator new(size_t size, const std::nothrow_t&) noexcept {
    try {
        return operator new(size);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](size_t size, const std::nothrow_t& nothrow) noexcept { return operator new(size, nothrow); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, size_t) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

namespace {

using fixtures::Bytes;
using imaging::Outcome;
using imaging::Picture;

Bytes HeifEnc(const std::string& name, const fixtures::Image& image) {
    const std::string png = tools::WritePng(name + ".png", image), out = fixtures::TempPath(name + ".heic");
    return tools::Output("heif-enc -q 60 -o '" + out + "' '" + png + "'", out);
}

size_t Be(const Bytes& b, size_t at, int bytes) {
    size_t v = 0;
    for (int i = 0; i < bytes; ++i) v = v << 8 | b.at(at + i);
    return v;
}

// What libheif hands an HEVC decoder for heif-enc's file of one coded
// picture: the hvcC property's NAL units, then the item's data, each NAL
// unit after a 4-byte length.
Bytes Stream(const Bytes& file) {
    const std::string s(file.begin(), file.end());
    Bytes stream;
    size_t at = s.find("hvcC") + 4 + 22;
    const size_t arrays = file.at(at++);
    for (size_t a = 0; a < arrays; ++a) {
        const size_t count = Be(file, at + 1, 2);
        at += 3;
        for (size_t n = 0; n < count; ++n) {
            const size_t length = Be(file, at, 2);
            for (int i = 3; i >= 0; --i) stream.push_back(uint8_t(length >> (8 * i)));
            stream.insert(stream.end(), file.begin() + long(at + 2), file.begin() + long(at + 2 + length));
            at += 2 + length;
        }
    }
    const size_t mdat = s.find("mdat") - 4;
    stream.insert(stream.end(), file.begin() + long(mdat + 8), file.begin() + long(mdat + Be(file, mdat, 4)));
    return stream;
}

// NAL units are taken by their lengths only as far as the data goes.
TEST(HevcData, NalUnitsPastTheEndAreRefused) {
    const Bytes stream = Stream(HeifEnc("cut", fixtures::Pattern(64, 64)));
    const heif_decoder_plugin* plugin = imaging::HevcInThisThread();
    for (const size_t cut : {size_t(1), size_t(3), stream.size() / 2}) {
        void* decoder = nullptr;
        ASSERT_EQ(plugin->new_decoder(&decoder).code, heif_error_Ok);
        EXPECT_NE(plugin->push_data(decoder, stream.data(), stream.size() - cut).code, heif_error_Ok) << cut;
        plugin->free_decoder(decoder);
    }
}

// The project's HEVC decoder called as libheif calls it.
TEST(HevcAllocationFailures, NothingThrownLeavesTheDecoder) {
    const Bytes stream = Stream(HeifEnc("plugin", fixtures::Pattern(64, 64)));
    const heif_decoder_plugin* plugin = imaging::HevcInThisThread();
    int refused = 0;
    for (long n = 0;; ++n) {
        void* decoder = nullptr;
        heif_image* image = nullptr;
        heif_error e{};
        gCountdown = n;
        try {
            e = plugin->new_decoder(&decoder);
            if (e.code == heif_error_Ok) e = plugin->push_data(decoder, stream.data(), stream.size());
            if (e.code == heif_error_Ok) e = plugin->decode_image(decoder, &image);
            if (decoder) plugin->free_decoder(decoder);
        } catch (...) {
            gCountdown = -1;
            FAIL() << "an exception left the decoder when allocation " << n << " failed";
        }
        const bool failed = gCountdown < 0;
        gCountdown = -1;
        if (e.code == heif_error_Ok) {
            ASSERT_NE(image, nullptr);
            heif_image_release(image);
        } else {
            ++refused;
        }
        if (!failed) {
            EXPECT_EQ(e.code, heif_error_Ok) << "the stream does not decode";
            break;
        }
    }
    EXPECT_GT(refused, 0);
}

TEST(HeifAllocationFailures, GiveNullOrTheWholePicture) {
    const Bytes file = HeifEnc("faults", fixtures::Translucent(96, 80));
    ASSERT_FALSE(file.empty()) << "heif-enc failed";
    Picture whole;
    ASSERT_EQ(imaging::DecodeHeif({file.data(), file.size()}, whole), Outcome::Decoded);
    const Bytes frame = fixtures::DrawnFrame(whole);
    int refused = 0;
    for (long n = 0;; ++n) {
        Picture picture;
        Outcome outcome = Outcome::Decoded;
        gCountdown = n;
        try {
            outcome = imaging::DecodeHeif({file.data(), file.size()}, picture);
        } catch (...) {
            gCountdown = -1;
            FAIL() << "an exception left the adapter when allocation " << n << " failed";
        }
        const bool failed = gCountdown < 0;
        gCountdown = -1;
        if (outcome == Outcome::Decoded) {
            ASSERT_EQ(fixtures::DrawnFrame(picture), frame) << "allocation " << n;
        } else {
            ASSERT_TRUE(picture.empty()) << "allocation " << n;
            ++refused;
        }
        if (!failed) break;  // every allocation of a load has failed once
    }
    EXPECT_GT(refused, 0);
}

}  // namespace
