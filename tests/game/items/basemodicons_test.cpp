// The base mod's material icons read as the material they are: a player tells redstone dust from
// gravel, and gold from iron, by the icon's colour alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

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

// A rectangle of a base-mod texture, as opaque RGB texels.
struct Patch {
    int w = 0, h = 0;
    std::vector<unsigned char> rgb;
    const unsigned char* At(int x, int y) const { return &rgb[size_t(3 * (y * w + x))]; }
    double Luma(int x, int y) const
    {
        const unsigned char* p = At(x, y);
        return 0.299 * p[0] + 0.587 * p[1] + 0.114 * p[2];
    }
};

Patch LoadPatch(const std::string& texture, int x0, int y0, int w, int h)
{
    const std::filesystem::path file = std::filesystem::path(KV_SOURCE_ROOT) / "mods/Grovanthel/textures" / texture;
    const Kelvane::ImageInfo image = Kelvane::Image::LoadPNGFromFile(Kelvane::IString(file.string()), false);
    Patch patch;
    if (image.channelCount != 4 || int(image.width) < x0 + w || int(image.height) < y0 + h) {
        ADD_FAILURE() << texture << " is " << image.width << " x " << image.height << " with " << image.channelCount
                      << " channels";
        return patch;
    }
    patch.w = w;
    patch.h = h;
    const unsigned char* px = reinterpret_cast<const unsigned char*>(image.data.Data());
    for (int y = y0; y < y0 + h; ++y)
        for (int x = x0; x < x0 + w; ++x) {
            const unsigned char* p = px + 4 * (size_t(y) * image.width + size_t(x));
            EXPECT_EQ(p[3], 255) << texture << " texel " << x << "," << y;
            patch.rgb.insert(patch.rgb.end(), p, p + 3);
        }
    return patch;
}

struct PatchLook {
    double warm = 0;       // share of brownish texels (red well above blue)
    double greyLight = 0;  // share of grey texels at or above the median brightness
    double dark = 0;       // share of texels darker than 0.7 x the median: mortar, or earth between pebbles
    int pieces = 0;        // four-connected runs of the other texels: the stones
    double meanPiece = 0;  // their mean size in texels
};

PatchLook Look(const Patch& patch)
{
    PatchLook look;
    const int n = patch.w * patch.h;
    if (n == 0) return look;
    std::vector<double> lumas;
    for (int y = 0; y < patch.h; ++y)
        for (int x = 0; x < patch.w; ++x) lumas.push_back(patch.Luma(x, y));
    std::vector<double> sorted = lumas;
    std::sort(sorted.begin(), sorted.end());
    const double median = sorted[size_t(n / 2)];
    std::vector<char> light(size_t(n), 0);
    for (int i = 0; i < n; ++i) {
        const unsigned char* p = &patch.rgb[size_t(3 * i)];
        const int redOverBlue = int(p[0]) - int(p[2]);
        if (redOverBlue >= 18) look.warm += 1;
        if (std::abs(redOverBlue) < 10 && lumas[size_t(i)] >= median) look.greyLight += 1;
        light[size_t(i)] = lumas[size_t(i)] > 0.7 * median;
        if (!light[size_t(i)]) look.dark += 1;
    }
    look.warm /= n;
    look.greyLight /= n;
    look.dark /= n;
    std::vector<char> seen(size_t(n), 0);
    int lit = 0;
    for (int start = 0; start < n; ++start) {
        if (!light[size_t(start)] || seen[size_t(start)]) continue;
        ++look.pieces;
        std::vector<int> stack{start};
        seen[size_t(start)] = 1;
        while (!stack.empty()) {
            const int i = stack.back();
            stack.pop_back();
            ++lit;
            const int x = i % patch.w, y = i / patch.w;
            const int next[4][2] = {{x + 1, y}, {x - 1, y}, {x, y + 1}, {x, y - 1}};
            for (const auto& q : next) {
                if (q[0] < 0 || q[1] < 0 || q[0] >= patch.w || q[1] >= patch.h) continue;
                const int j = q[1] * patch.w + q[0];
                if (light[size_t(j)] && !seen[size_t(j)]) {
                    seen[size_t(j)] = 1;
                    stack.push_back(j);
                }
            }
        }
    }
    look.meanPiece = look.pieces ? double(lit) / look.pieces : 0;
    return look;
}

// Gravel and cobblestone lie side by side underground and in the first hotbar a player fills, so
// they must not read as one material: gravel is loose pebbles of mixed greys and browns,
// cobblestone grey stones of several texels each set in dark mortar. Both the item icon (its
// face inside the lit top and shaded bottom rows) and the block's tile (the 32 x 32 surface of a
// RENDER_CUT sheet, below the outline pieces) are checked.
TEST(BaseModIcons, GravelAndCobblestoneLookApart)
{
    struct Case {
        const char* texture;
        int x, y, w, h;
        int minStones;
    };
    const Case gravel[] = {{"items/gravel.png", 2, 3, 12, 10, 0}, {"blocks/gravel.png", 0, 24, 32, 32, 0}};
    const Case cobblestone[] = {{"items/cobblestone.png", 2, 3, 12, 10, 3},
                                {"blocks/cobblestone.png", 0, 24, 32, 32, 16}};
    auto describe = [](const Case& c, const PatchLook& l) {
        return std::string(c.texture) + ": warm " + std::to_string(l.warm) + ", grey " + std::to_string(l.greyLight) +
               ", dark " + std::to_string(l.dark) + ", " + std::to_string(l.pieces) + " pieces of " +
               std::to_string(l.meanPiece);
    };
    for (const Case& c : gravel) {
        const PatchLook look = Look(LoadPatch(c.texture, c.x, c.y, c.w, c.h));
        SCOPED_TRACE(describe(c, look));
        EXPECT_GE(look.warm, 0.12) << "brown pebbles";
        EXPECT_GE(look.greyLight, 0.08) << "grey pebbles among them";
    }
    for (const Case& c : cobblestone) {
        const PatchLook look = Look(LoadPatch(c.texture, c.x, c.y, c.w, c.h));
        SCOPED_TRACE(describe(c, look));
        EXPECT_LE(look.warm, 0.02) << "grey stone";
        EXPECT_GE(look.dark, 0.15) << "mortar lines";
        EXPECT_LE(look.dark, 0.45) << "stones, not mortar, fill the face";
        EXPECT_GE(look.pieces, c.minStones) << "stones parted by the mortar";
        EXPECT_GE(look.meanPiece, 10.0) << "stones, not crumbs";
    }
}

}  // namespace
