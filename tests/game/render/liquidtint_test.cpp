// Liquids in an underground biome take its tint: a dark one over the liquid's colour, or a blue one
// in its place with blue edges; the surface, other biomes and droplets keep the liquid's colour.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/render/blockrenderfixture.h"

using KvTest::DrawnSprite;
using RenderNS::BlockPass;

namespace {

class LiquidTintTest : public KvTest::BlockRenderFixture {};

TEST_F(LiquidTintTest, UndergroundBiomesTintBodiesAndEdgesButNeverDroplets)
{
    constexpr uint32_t COLOUR = 0xC0FF8040u;
    LiquidData water;
    water.textureData._id = 60;
    water.borderTextureData._id = 61;
    water.texWidth = 64;
    water.texHeight = 64;
    water.color = COLOUR;
    liquids.SetRecord(2, water);
    const int rock = AddBlock(Tile(4, BlockNS::RENDER_BLOCK));
    // A shallow pool between rocks (a body and its surface line) and a thin cell over air (a droplet).
    Liquid(500, 500, 2, 31);
    Front(500, 501, rock);
    Front(499, 500, rock);
    Front(501, 500, rock);
    Liquid(510, 500, 2, 5);
    Tick(480, 480);
    const struct {
        bool underground;
        const char* biome;
        uint32_t body, edge;
    } cases[] = {
        {false, "forest", COLOUR, 0x80FFFFFFu},
        {false, "badland", COLOUR, 0x80FFFFFFu},
        {false, "mushroom_fields", COLOUR, 0x80FFFFFFu},
        {true, "normal_cave", COLOUR, 0x80FFFFFFu},
        {true, "", COLOUR, 0x80FFFFFFu},
        {true, "badland", 0x50FF8040u, 0x80FFFFFFu},
        {true, "waste_cave", 0x50FF8040u, 0x80FFFFFFu},
        {true, "mushroom_fields", 0x800000FFu, 0x400000FFu},
        {true, "mushroom_cave", 0x800000FFu, 0x400000FFu},
        {true, "Mushroom_Cave", COLOUR, 0x80FFFFFFu},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.underground ? "underground " : "surface ") + c.biome);
        renderer->SetLiquidBiome(c.underground, c.biome);
        const std::vector<DrawnSprite> drawn = Pass(BlockPass::LIQUIDS, 480 * 16, 480 * 16);
        int bodies = 0, droplets = 0, edges = 0;
        for (const DrawnSprite& s : drawn) {
            if (s.texture == 61) {
                ++edges;
                EXPECT_EQ(s.colour, c.edge);
            } else if (s.texture == 60 && s.x == 20 * 16) {
                ++bodies;
                EXPECT_EQ(s.colour, c.body);
            } else if (s.texture == 60) {
                ++droplets;
                EXPECT_EQ(s.colour, COLOUR) << "a droplet keeps its liquid's colour";
            }
        }
        EXPECT_EQ(bodies, 1);
        EXPECT_EQ(droplets, 1);
        EXPECT_GT(edges, 0);
    }
}

} // namespace
