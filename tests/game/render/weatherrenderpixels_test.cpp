// Rain drawn for real into an off-screen target and read back: a weather event over a rainy
// surface biome brings streaks into the view within a few ticks; without one the view stays
// empty; a streak stands where the view puts it, turned with the wind and half clear.
#include <gtest/gtest.h>

#include "content/gamerandom.h"
#include "game/net/envfixture.h"
#include "graphics/rendertarget.h"
#include "net/envirmentclient.h"
#include "render/weatherrenderer.h"
#include "support/kvgraphicstest.h"
#include "weather/weatherclient.h"
#include "weather/weatherregistry.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"

using Kelvane::Color;

namespace {

class RainPixels : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        SeedGameRandom(2024);
        // Three white streaks of 40, 50 and 60 pixels, 2 wide.
        WeatherElementData& rain = registry.Record(WeatherElementNS::KIND_RAIN);
        rain.texture = Upload(GraphicsTest::MakeImage(6, 60, [](unsigned, unsigned) { return Color(255, 255, 255, 255); }));
        rain.ai = &WeatherElementNS::AIClient::Rain_AI;
        const unsigned id = device->GetRenderTargetManager()->LoadRenderTarget(
            kWidth, kHeight, false, 0, Kelvane::DepthFormat::Depth24Stencil8, 0, Kelvane::RenderTargetUsage::DiscardContents);
        target = device->GetRenderTargetManager()->Get(id);
        chunks.AddChunk(0, 0);
        env.BindWeather(&elements, &chunks);
        env.SetEnvironment(EnvTest::SURFACE, EnvTest::DESERT); // the desert rains
        renderer.SetView(EntityNS::RenderView{kViewX, kViewY, int32_t(kWidth), int32_t(kHeight)});
        ai.SetView(WeatherElementNS::ElementView{kViewX, kViewY, double(kWidth), double(kHeight)});
        env.SetCameraView(kViewX, kViewY, kWidth, kHeight);
    }
    void TearDown() override
    {
        elements.Clear();
        DeviceTest::TearDown();
    }
    // Client ticks: the environment spawns, the elements step and move.
    void Run(int ticks)
    {
        for (int i = 0; i < ticks; ++i) {
            env.Update(kViewY, false);
            elements.Prepare();
            ai.UpdateAll();
            elements.Update();
        }
    }
    // Draws the elements over black and counts the pixels a streak lit.
    int LitPixels()
    {
        target->Bind();
        device->Clear(Color(0, 0, 0, 255));
        renderer.DrawElements();
        const std::vector<Color> pixels = Read(0, 0, kWidth, kHeight);
        target->UnBind();
        int lit = 0;
        for (const Color& c : pixels)
            if (c.red > 60 && c.green > 60 && c.blue > 60) ++lit;
        return lit;
    }

    static constexpr double kViewX = 4000, kViewY = 3000;
    EnvTest::Biomes biomes;
    WeatherElementRegistry registry;
    WorldNS::ChunkManager chunks;
    WeatherElementNS::WeatherElementClient elements{nullptr, &registry};
    WeatherElementNS::AIClient ai{elements};
    WeatherElementNS::Renderer renderer{&elements};
    WorldNS::Data world;
    EnvirmentNS::EnvirmentClient env{world, false, &biomes.registry};
    std::shared_ptr<Kelvane::RenderTarget> target;
};

TEST_F(RainPixels, AWeatherEventBringsRainStreaksIntoTheView)
{
    // No event: nothing falls.
    Run(30);
    EXPECT_EQ(elements.Count(), 0u);
    EXPECT_EQ(LitPixels(), 0);
    // The event at full strength: streaks spawn above the view and fall into it.
    world.isOnWeather = true;
    world.weatherRate = 1.0;
    Run(30);
    EXPECT_GT(elements.Count(), 40u);
    const int lit = LitPixels();
    EXPECT_GT(lit, 100) << "streaks of 2 x 40..60 pixels";
    EXPECT_TRUE(ai.RainVisible());
    // The event ends: what falls leaves the view or meets the ground, and no more come.
    world.isOnWeather = false;
    world.weatherRate = 0.0;
    Run(60);
    EXPECT_EQ(LitPixels(), 0);
}

TEST_F(RainPixels, AStreakIsHalfClearWhereTheViewPutsIt)
{
    WeatherElementNS::Entity* e = elements.Create(WeatherElementNS::KIND_RAIN, 2, 20, 0, kViewX + 50, kViewY + 30, 0, 16);
    ASSERT_NE(e, nullptr);
    ai.UpdateEntity(*e);
    target->Bind();
    device->Clear(Color(0, 0, 0, 255));
    EXPECT_EQ(renderer.DrawElements(), 1);
    // Straight down: 2 x 40 pixels from (50, 30), the white texture at half alpha over black.
    const Color inside = Pixel(50, 50);
    EXPECT_NEAR(inside.red, 128, 4);
    EXPECT_NEAR(inside.blue, 128, 4);
    EXPECT_TRUE(GraphicsTest::Near(Pixel(47, 50), Color(0, 0, 0, 255), 0, false));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(54, 50), Color(0, 0, 0, 255), 0, false));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(50, 25), Color(0, 0, 0, 255), 0, false));
    target->UnBind();
}

} // namespace
