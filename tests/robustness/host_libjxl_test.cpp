// A host that decodes JPEG XL with the system's libjxl itself keeps that
// libjxl as it was: its messages still reach the host's standard error after
// the camera library has loaded JPEG XL files, and after the camera library
// is unloaded again, libjxl still works.
#include <gtest/gtest.h>

#include <jxl/decode.h>

#include <string>

#include "camera_library.h"
#include "codec_tools.h"
#include "fixtures.h"
#include "stderr_capture.h"

namespace {

// What the host's own libjxl says about a file it cannot decode.
std::string HostDecodes(const fixtures::Bytes& file) {
    return fixtures::StderrOf([&] {
        JxlDecoder* dec = JxlDecoderCreate(nullptr);
        JxlDecoderSubscribeEvents(dec, JXL_DEC_BASIC_INFO | JXL_DEC_FULL_IMAGE);
        JxlDecoderSetInput(dec, file.data(), file.size());
        JxlDecoderCloseInput(dec);
        for (int i = 0; i < 16; ++i) {
            const JxlDecoderStatus status = JxlDecoderProcessInput(dec);
            if (status == JXL_DEC_ERROR || status == JXL_DEC_SUCCESS) break;
            if (status == JXL_DEC_NEED_IMAGE_OUT_BUFFER) {
                static unsigned char pixels[64 * 64 * 4];
                const JxlPixelFormat format{4, JXL_TYPE_UINT8, JXL_NATIVE_ENDIAN, 0};
                JxlDecoderSetImageOutBuffer(dec, &format, pixels, sizeof pixels);
            }
        }
        JxlDecoderDestroy(dec);
    });
}

TEST(HostLibjxl, KeepsItsMessagesAndSurvivesTheLibraryUnloaded) {
    const std::string png = tools::WritePng("host.png", fixtures::Pattern(40, 30));
    const std::string good = fixtures::TempPath("host.jxl");
    const fixtures::Bytes file = tools::Output("cjxl --quiet -d 1 '" + png + "' '" + good + "'", good);
    ASSERT_FALSE(file.empty());
    fixtures::Bytes damaged = file;
    for (size_t i = 30; i < damaged.size(); i += 7) damaged[i] ^= 0x5A;
    const std::string before = HostDecodes(damaged);
    ASSERT_NE(before, "") << "the system's libjxl prints nothing: this test shows nothing";
    {
        CameraLibrary library;
        ASSERT_TRUE(library.loaded());
        TCameraAbstract* camera = library.Create(good);
        ASSERT_NE(camera, nullptr);
        camera->Release();
        const std::string broken = fixtures::WriteTemp("host-damaged.jxl", damaged);
        const std::string quiet = fixtures::StderrOf([&] { EXPECT_EQ(library.Create(broken), nullptr); });
        EXPECT_EQ(quiet, "");
        EXPECT_EQ(HostDecodes(damaged), before) << "with the camera library loaded";
    }
    EXPECT_EQ(HostDecodes(damaged), before) << "with the camera library unloaded";
}

}  // namespace
