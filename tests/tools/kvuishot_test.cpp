// The UI picture program draws the first frame of the fixture design string (every control kind)
// and writes it; the picture matches the reference kept with the tests. Each channel may differ by
// 2 (blending rounds), and at most 0.5% of the pixels by more (glyph edges).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/image.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"

using namespace Kelvane;

namespace {

TEST(UIShot, FrameMatchesTheReferenceImage)
{
    const std::string data = std::string(KV_TEST_DATA_DIR) + "/ui";
    const std::filesystem::path out = KvTest::TestFolder("uishot") / "frame.png";
    const std::string command = std::string("cd \"") + KV_BUILD_DIR + "\" && SDL_AUDIODRIVER=dummy \"" + KV_UISHOT +
                                "\" \"" + data + "/everykind.json\" \"" + data + "/textures\" \"" + out.string() +
                                "\" > /dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const ImageInfo frame = Image::LoadPNGFromFile(IString(out.string()), false);
    const ImageInfo reference = Image::LoadPNGFromFile(IString(data + "/everykind.png"), false);
    ASSERT_EQ(frame.width, reference.width);
    ASSERT_EQ(frame.height, reference.height);
    int differing = 0;
    int background = 0;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(frame.data.Data());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(reference.data.Data());
    for (size_t p = 0; p < size_t(frame.width) * frame.height; ++p) {
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[p * 4 + c]) - int(b[p * 4 + c])) > 2) {
                ++differing;
                break;
            }
        background += a[p * 4] == 0 && a[p * 4 + 1] == 0 && a[p * 4 + 2] == 255;
    }
    EXPECT_LE(differing, int(frame.width * frame.height / 200)) << differing << " pixels differ";
    // A design that drew nothing would leave the client's blue clear colour everywhere.
    EXPECT_LT(background, int(frame.width * frame.height / 2));

    EXPECT_NE(std::system((std::string("cd \"") + KV_BUILD_DIR + "\" && \"" + KV_UISHOT + "\" > /dev/null 2>&1").c_str()),
              0)
        << "usage";
}

} // namespace
