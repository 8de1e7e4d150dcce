// The sample program draws its scene of sprites through the asset store's built-in shaders and
// writes the frame; the frame matches the reference image kept with the tests. Each channel may
// differ by 2 (blending rounds), and at most 0.5% of the pixels by more (edges of turned sprites
// and lines, where another rasteriser may pick other pixels).
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "graphics/image.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"

using namespace Kelvane;

namespace {

TEST(SpriteSample, FrameMatchesTheReferenceImage)
{
    const std::filesystem::path out = KvTest::TestFolder("spritesample") / "frame.png";
    const std::string command = std::string("cd \"") + KV_BUILD_DIR + "\" && SDL_AUDIODRIVER=dummy \"" + KV_SPRITESAMPLE +
                                "\" \"" + out.string() + "\" > /dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;

    const ImageInfo frame = Image::LoadPNGFromFile(IString(out.string()), false);
    const ImageInfo reference =
        Image::LoadPNGFromFile(IString(std::string(KV_TEST_DATA_DIR) + "/graphics/spritesample.png"), false);
    ASSERT_EQ(frame.width, reference.width);
    ASSERT_EQ(frame.height, reference.height);
    int differing = 0;
    const unsigned char* a = reinterpret_cast<const unsigned char*>(frame.data.Data());
    const unsigned char* b = reinterpret_cast<const unsigned char*>(reference.data.Data());
    for (size_t p = 0; p < size_t(frame.width) * frame.height; ++p)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int(a[p * 4 + c]) - int(b[p * 4 + c])) > 2) {
                ++differing;
                break;
            }
    EXPECT_LE(differing, int(frame.width * frame.height / 200)) << differing << " pixels differ";
    // A scene that drew nothing would still be mostly the background: the sprites must be there.
    int background = 0;
    for (size_t p = 0; p < size_t(frame.width) * frame.height; ++p)
        background += a[p * 4] == 20 && a[p * 4 + 1] == 24 && a[p * 4 + 2] == 40;
    EXPECT_LT(background, int(frame.width * frame.height * 7 / 10));
}

} // namespace
