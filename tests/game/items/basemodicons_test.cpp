// The base mod's material icons read as the material they are: a player tells redstone dust from
// gravel, and gold from iron, by the icon's colour alone.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "graphics/image.h"
#include "support/kvtestpaths.h"

namespace {

struct MeanColour {
    double r = 0, g = 0, b = 0;
};

// The mean colour of an icon's opaque pixels.
MeanColour IconMeanColour(const std::string& item)
{
    const std::filesystem::path file =
        std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel/textures/items" / (item + ".png");
    const Kelvane::ImageInfo image = Kelvane::Image::LoadPNGFromFile(Kelvane::IString(file.string()), false);
    EXPECT_EQ(image.channelCount, 4u) << item;
    MeanColour mean;
    int opaque = 0;
    const unsigned char* px = reinterpret_cast<const unsigned char*>(image.data.Data());
    for (unsigned i = 0; image.channelCount == 4 && i < image.width * image.height; ++i, px += 4) {
        if (px[3] < 128) continue;
        mean.r += px[0];
        mean.g += px[1];
        mean.b += px[2];
        ++opaque;
    }
    EXPECT_GT(opaque, 0) << item;
    if (opaque > 0) {
        mean.r /= opaque;
        mean.g /= opaque;
        mean.b /= opaque;
    }
    return mean;
}

TEST(BaseModIcons, MaterialIconsShowTheirMaterialsColour)
{
    enum Hue { RED, GREEN, BLUE, YELLOW, CYAN, DARK, PALE_GREY };
    struct Case {
        const char* item;
        Hue hue;
    };
    // Names that hold another material's name ("redstone" holds "stone" and "red", "golden_apple"
    // holds "apple") are the ones a painter that takes the first match gets wrong.
    const Case cases[] = {
        {"redstone_dust", RED},  {"lapis_lazuli", BLUE}, {"emerald", GREEN},  {"gold_ingot", YELLOW},
        {"golden_apple", YELLOW}, {"diamond", CYAN},     {"coal", DARK},      {"iron_ingot", PALE_GREY},
    };
    for (const Case& c : cases) {
        const MeanColour m = IconMeanColour(c.item);
        SCOPED_TRACE(std::string(c.item) + " mean " + std::to_string(int(m.r)) + "," + std::to_string(int(m.g)) +
                     "," + std::to_string(int(m.b)));
        switch (c.hue) {
        case RED: EXPECT_TRUE(m.r > m.g + 60 && m.r > m.b + 60); break;
        case GREEN: EXPECT_TRUE(m.g > m.r + 60 && m.g > m.b + 30); break;
        case BLUE: EXPECT_TRUE(m.b > m.r + 60 && m.b > m.g + 30); break;
        case YELLOW: EXPECT_TRUE(m.r > m.b + 80 && m.g > m.b + 80); break;
        case CYAN: EXPECT_TRUE(m.g > m.r + 60 && m.b > m.r + 60); break;
        case DARK: EXPECT_TRUE(m.r < 80 && m.g < 80 && m.b < 80); break;
        case PALE_GREY:
            EXPECT_TRUE(m.r > 150 && std::abs(m.r - m.g) < 20 && std::abs(m.r - m.b) < 20);
            break;
        }
    }
}

}  // namespace
