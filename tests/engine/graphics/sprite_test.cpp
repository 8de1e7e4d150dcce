// The sprite batcher drawn and read back: textured, rotated, tinted and blended quads, render
// targets drawn into and sampled, batching and sorting, loading textures, snapshots.
#include <gtest/gtest.h>

#include <cmath>

#include "graphics/rendertarget.h"
#include "graphics/texturecollection.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestutil.h"

using namespace Kelvane;
using GraphicsTest::MakeImage;
using GraphicsTest::Near;

namespace {

// A 4 x 4 texture whose texels all differ: (x * 60, y * 60, 200).
Color Texel(unsigned x, unsigned y) { return Color(int(x) * 60, int(y) * 60, 200, 255); }

class SpriteTest : public GraphicsTest::DeviceTest {
protected:
    Sprite& sprite() { return *device->GetSprite(); }
    const Rect<int, unsigned> kWhole{0, 0, 0, 0};
    const Color kWhite{255, 255, 255, 255};
};

TEST_F(SpriteTest, TexturedSpriteCoversExactPixels)
{
    const TextureLocation location = Upload(MakeImage(4, 4, Texel));
    sprite().Begin(Sprite::Unsorted, nullptr, nullptr, nullptr, nullptr, nullptr);
    sprite().Draw(location, Vector2T<float>(10, 20), kWhole, kWhite, 0.0f);
    sprite().End();

    const std::vector<Color> pixels = Read(9, 19, 6, 6);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            const bool inside = x >= 1 && x <= 4 && y >= 1 && y <= 4;
            const Color expected = inside ? Texel(unsigned(x - 1), unsigned(y - 1)) : Color(0, 0, 0, 255);
            EXPECT_TRUE(Near(pixels[size_t(y) * 6 + x], expected, 0, false)) << "at " << x << "," << y;
        }
}

} // namespace
