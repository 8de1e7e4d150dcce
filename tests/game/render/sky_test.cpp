// The sky: the ambient light and the gradient by the hour, the sun's arc, clouds and stars as they
// spawn and drift, the fade between biomes, and, drawn into a window, the menu sky's gradient, sun,
// parallax layer and cave band read back as pixels; layers and bands drawn by their pictures'
// clear, partial and opaque rows show the same pixels as every row blended.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <memory>

#include "content/gamerandom.h"
#include "graphics/fontmanager.h"
#include "graphics/rendertarget.h"
#include "gui/control.h"
#include "gui/guibase.h"
#include "render/backgrounds.h"
#include "render/sky.h"
#include "render/textrenderer.h"
#include "support/kvgraphicstest.h"
#include "worldgen/biomes.h"

using namespace BgpNS;

namespace {

void SetRgb(uint8_t (&c)[3], uint8_t r, uint8_t g, uint8_t b)
{
    c[0] = r;
    c[1] = g;
    c[2] = b;
}

// A registry with the layers Surface 1, Underground 2, Nether 3 and the biomes forest 1 and
// desert 2 (both on the surface), each with plain sky colours per stop of the day.
class SkyRecords : public ::testing::Test {
protected:
    void SetUp() override
    {
        saved = g_wellKnownBiomes;
        g_wellKnownBiomes = WellKnownBiomeIds();
        g_wellKnownBiomes.surface = 1;
        g_wellKnownBiomes.underground = 2;
        g_wellKnownBiomes.netherLayer = 3;
        g_wellKnownBiomes.forest = 1;
        biomes.ResizeTypes(4);
        biomes.ResizeBiomes(3);
        BiomeNS::SkyColor& f = biomes.Biome(1).skyColor;
        SetRgb(f.midDayTopColor, 100, 150, 250);
        SetRgb(f.midDayBottomColor, 200, 220, 250);
        SetRgb(f.midNightTopColor, 10, 10, 40);
        SetRgb(f.midNightBottomColor, 30, 30, 60);
        SetRgb(f.transATopColor, 90, 100, 200);
        SetRgb(f.transABottomColor, 240, 160, 100);
        SetRgb(f.transBTopColor, 60, 60, 160);
        SetRgb(f.transBBottomColor, 250, 120, 80);
        SetRgb(f.transCTopColor, 40, 40, 100);
        SetRgb(f.transCBottomColor, 120, 80, 120);
        biomes.Biome(1).dayLight = 1.0f;
        biomes.Biome(2).skyColor = f;
        SetRgb(biomes.Biome(2).skyColor.midDayTopColor, 200, 100, 0);
        biomes.Biome(2).dayLight = 0.5f;
    }
    void TearDown() override { g_wellKnownBiomes = saved; }

    WellKnownBiomeIds saved;
    BiomeNS::Registry biomes;
};

Rgb Top(const BiomeData& biome, int32_t dayTime, bool weather = false, double rate = 0, double flash = 0)
{
    Rgb top, bottom;
    SkyColors(biome, dayTime, weather, rate, flash, false, top, bottom);
    return top;
}

TEST_F(SkyRecords, TheGradientFollowsTheClock)
{
    const BiomeData& forest = biomes.Biome(1);
    struct Case {
        int32_t dayTime;
        Rgb top;
    };
    // Day time 0 is 06:00; 21600 noon; 64800 midnight.
    for (const Case& c : {Case{0, {60, 60, 160}}, Case{1800, {75, 80, 180}}, Case{3600, {90, 100, 200}},
                          Case{21600, {100, 150, 250}}, Case{36000, {100, 150, 250}}, Case{39600, {90, 100, 200}},
                          Case{43200, {60, 60, 160}}, Case{46800, {40, 40, 100}}, Case{64800, {10, 10, 40}},
                          Case{84600, {50, 50, 130}}, Case{86399, {59, 59, 159}}}) {
        SCOPED_TRACE(c.dayTime);
        const Rgb got = Top(forest, c.dayTime);
        EXPECT_EQ(got.r, c.top.r);
        EXPECT_EQ(got.g, c.top.g);
        EXPECT_EQ(got.b, c.top.b);
    }
    // Weather darkens the sky; the menu's never does.
    const Rgb stormy = Top(forest, 21600, true, 1.0);
    EXPECT_EQ(stormy.r, 100 * 45 / 255);
    EXPECT_EQ(stormy.b, 250 * 75 / 255);
    Rgb top, bottom;
    SkyColors(forest, 21600, true, 1.0, 0, true, top, bottom);
    EXPECT_EQ(top.r, 100);
}

TEST_F(SkyRecords, TheAmbientLightFollowsTheClockAndTheBiome)
{
    EXPECT_DOUBLE_EQ(AmbientLight(21600, 1.0), 1.0);
    EXPECT_NEAR(AmbientLight(64800, 1.0), 0.2, 1e-6) << "0.1 at midnight is raised to 0.2";
    EXPECT_NEAR(AmbientLight(0, 1.0), 0.5, 1e-6);
    EXPECT_NEAR(AmbientLight(21600, 0.5), 0.5, 1e-6);
    const SkyEnvironment menu = MenuSkyEnvironment(21600);
    EXPECT_EQ(menu.background, 1);
    EXPECT_EQ(menu.biome, 1);
    EXPECT_EQ(menu.prevBiome, 1);
    EXPECT_DOUBLE_EQ(menu.light, 1.0);
}

TEST(SkyArc, TheSunAndMoonRiseAndSetOnTheSameArc)
{
    const int32_t W = 1080;
    const double R = std::trunc(W * 0.5 * 0.125 * 13);
    struct Case {
        int32_t dayTime;
        double x, y;
        bool sun;
    };
    for (const Case& c : {Case{0, W / 2 - 0.70710678 * R, 0.29289322 * R + 60, true}, Case{21600, W / 2.0, 60, true},
                          Case{43200, W / 2 + 0.70710678 * R, 0.29289322 * R + 60, true},
                          Case{43201, W / 2 - 0.70710678 * R, 0.29289322 * R + 60, false},
                          Case{64800, W / 2.0, 60, false}}) {
        double x, y;
        bool sun;
        Sky::SunCentre(W, c.dayTime, x, y, sun);
        EXPECT_NEAR(x, c.x, 0.05) << c.dayTime;
        EXPECT_NEAR(y, c.y, 0.05) << c.dayTime;
        EXPECT_EQ(sun, c.sun) << c.dayTime;
    }
}

TEST(SkyShades, StarsFadeByDayAndCloudsGreyByNight)
{
    struct Case {
        double light;
        int star;
        int grey, alpha;
    };
    for (const Case& c : {Case{1.0, 0, 255, 140}, Case{0.2, 142, 59, 104}, Case{0.55, 80, 145, 120}}) {
        SCOPED_TRACE(c.light);
        EXPECT_EQ(Sky::StarAlpha(c.light), c.star);
        const Kelvane::Color cloud = Sky::CloudColor(c.light);
        EXPECT_EQ(cloud.red, c.grey);
        EXPECT_EQ(cloud.blue, c.grey);
        EXPECT_EQ(cloud.alpha, c.alpha);
    }
}

class SkyPictures : public SkyRecords {
protected:
    void SetUp() override
    {
        SkyRecords::SetUp();
        backgrounds.smallClouds.resize(2);
        backgrounds.largeClouds.resize(1);
        backgrounds.stars.resize(3);
    }
    BackgroundRegistry backgrounds;
};

TEST_F(SkyPictures, TheFirstUpdateFillsTheSkyAndCloudsDriftLeft)
{
    for (double wind : {0.0, 4.0, -4.0}) {
        SCOPED_TRACE(wind);
        Sky sky(false);
        SkyEnvironment env = MenuSkyEnvironment(0);
        env.windSpeed = wind;
        sky.Update(env, SkyCamera{0, 0, 1080, 540});
        EXPECT_EQ(sky.Clouds().size(), 51u) << "50 at first and one more at the edge";
        EXPECT_EQ(sky.Stars().size(), 40u);
        EXPECT_DOUBLE_EQ(sky.Clouds().back().x, 1380.0);
        for (const Cloud& cloud : sky.Clouds()) {
            if (wind == 0.0) {
                EXPECT_DOUBLE_EQ(cloud.speed, -0.4);
            } else {
                EXPECT_GE(cloud.speed, -1.3);
                EXPECT_LT(cloud.speed, -0.7);
            }
        }
        for (const Star& star : sky.Stars()) {
            EXPECT_GE(star.x, 0);
            EXPECT_LT(star.x, 1080);
            EXPECT_GE(star.phase, 0);
            EXPECT_LT(star.phase, 32);
        }
        for (int tick = 1; tick < 40; ++tick) sky.Update(env, SkyCamera{0, 0, 1080, 540});
        const Cloud edge = sky.Clouds().back();
        EXPECT_NEAR(edge.x, 1380.0 + 39 * edge.speed, 1e-6) << "no new cloud before the 40th tick";
        // The 40th tick spawns a cloud only while no more than 50 exist, that is once one has left.
        const size_t before = sky.Clouds().size();
        sky.Update(env, SkyCamera{0, 0, 1080, 540});
        if (before <= 50u) {
            EXPECT_DOUBLE_EQ(sky.Clouds().back().x, 1380.0) << "the 40th tick's cloud";
        } else {
            EXPECT_EQ(sky.Clouds().size(), 51u) << "no room for the 40th tick's cloud";
            EXPECT_NEAR(sky.Clouds().back().x, 1380.0 + 40 * edge.speed, 1e-6);
        }
        sky.Reset();
        EXPECT_TRUE(sky.Clouds().empty());
        EXPECT_TRUE(sky.Stars().empty());
    }
}

TEST_F(SkyPictures, NoPicturesGiveNoCloudsOrStars)
{
    backgrounds.Clear();
    Sky sky(true);
    sky.Update(MenuSkyEnvironment(0), SkyCamera{0, 0, 640, 480});
    EXPECT_TRUE(sky.Clouds().empty());
    EXPECT_TRUE(sky.Stars().empty());
}

TEST_F(SkyRecords, ABiomeChangeFadesTheGradientOverSixteenTicks)
{
    Sky sky(false);
    SkyEnvironment env;
    env.dayTime = 21600;
    env.background = env.prevBackground = 1;
    env.prevBiome = 1;
    env.biome = 2;
    for (int fade : {16, 8, 0}) {
        env.skyFade = fade;
        sky.Update(env, SkyCamera{0, 0, 100, 100});
        sky.ComputeGradient();
        const int expected = static_cast<int>(100 + (200 - 100) * (16 - fade) * 0.0625);
        EXPECT_EQ(sky.TopColor().r, expected) << fade;
    }
    // Underground the sky is black.
    env.background = env.prevBackground = 2;
    env.biome = env.prevBiome = 1;
    sky.Update(env, SkyCamera{0, 0, 100, 100});
    sky.ComputeGradient();
    EXPECT_EQ(sky.TopColor(), Rgb());
}

// ---- drawn -------------------------------------------------------------------------------------

class SkyDrawn : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        DeviceTest::SetUp();
        saved = g_wellKnownBiomes;
        g_wellKnownBiomes = WellKnownBiomeIds();
        g_wellKnownBiomes.surface = 1;
        g_wellKnownBiomes.underground = 2;
        g_wellKnownBiomes.netherLayer = 3;
        g_wellKnownBiomes.forest = 1;
        biomes.ResizeTypes(4);
        biomes.ResizeBiomes(2);
        BiomeData& forest = biomes.Biome(1);
        BiomeNS::SkyColor& c = forest.skyColor;
        for (const BiomeNS::SkyColor::Field& field : BiomeNS::SkyColor::FIELDS) SetRgb(c.*(field.color), 0, 0, 0);
        SetRgb(c.midDayTopColor, 40, 80, 240);
        SetRgb(c.midDayBottomColor, 200, 220, 250);
        SetRgb(c.midNightTopColor, 4, 4, 20);
        SetRgb(c.midNightBottomColor, 10, 10, 40);
        // One layer (background 1), the band (2) and its edge (3).
        forest.parallaxes.base.push_back(BiomeNS::Parallax{1, 2.0f, 0});
        forest.parallaxes.underground = 2;
        forest.parallaxes.linked = 3;
        backgrounds.ResizeBackgrounds(4);
        backgrounds.backgrounds[1] = Upload(GraphicsTest::MakeImage(8, 8, [](unsigned, unsigned) {
            return Kelvane::Color(255, 255, 255, 255);
        }));
        backgrounds.backgrounds[2] = Upload(GraphicsTest::MakeImage(8, 8, [](unsigned, unsigned) {
            return Kelvane::Color(200, 0, 0, 255);
        }));
        backgrounds.backgrounds[3] = Upload(GraphicsTest::MakeImage(8, 8, [](unsigned, unsigned y) {
            return y < 4 ? Kelvane::Color(0, 200, 0, 255) : Kelvane::Color(0, 0, 200, 255);
        }));
        Kelvane::TextureLocation sun = Upload(GraphicsTest::MakeImage(4, 4, [](unsigned, unsigned) {
            return Kelvane::Color(255, 255, 0, 255);
        }));
        sun.scale = 2;
        backgrounds.sun = sun;
        backgrounds.moon = sun;
    }
    void TearDown() override
    {
        g_wellKnownBiomes = saved;
        DeviceTest::TearDown();
    }

    // One frame of the menu sky at the hour with the camera's top-left pixel at (x, y).
    void DrawMenuSky(int32_t dayTime, double x, double y)
    {
        device->Clear(Kelvane::Color(0, 0, 0, 255));
        Sky sky(true);
        sky.Update(MenuSkyEnvironment(dayTime), SkyCamera{x, y, kWidth, kHeight});
        device->RenderStart();
        sky.Draw();
        device->RenderEnd();
    }

    WellKnownBiomeIds saved;
    BiomeNS::Registry biomes;
    BackgroundRegistry backgrounds;
};

TEST_F(SkyDrawn, TheMenuSkyShowsTheGradientSunLayerAndBandAtNoon)
{
    // The layer's row 0 lies 4 pixels below the camera's top for a camera at y -4 (plus the
    // surface drift: q = -4 + 64 - 6240, -q / 4 + q / 1.25 down).
    const double cy = 6656 - 96;
    DrawMenuSky(21600, 0, cy);
    // Top row: the top colour; the sun centred at (W / 2, 60), 8 x 8 pixels.
    EXPECT_TRUE(GraphicsTest::Near(Pixel(3, 0), Kelvane::Color(40, 80, 240, 255), 3));
    EXPECT_TRUE(GraphicsTest::Near(Pixel(kWidth / 2, 60), Kelvane::Color(255, 255, 240, 255), 16, false));
    // The cave band starts at world row 6656 (96 pixels down), with the edge's upper half above.
    EXPECT_TRUE(GraphicsTest::Near(Pixel(5, 100), Kelvane::Color(196, 0, 0, 255), 3, false)) << "band, menu grey 250";
    EXPECT_TRUE(GraphicsTest::Near(Pixel(5, 90), Kelvane::Color(0, 196, 0, 255), 3, false)) << "band edge";
    // Between sky and band the gradient runs from top to bottom colour.
    const Kelvane::Color middle = Pixel(3, 40);
    EXPECT_GT(middle.red, 40);
    EXPECT_LT(middle.red, 200);
}

TEST_F(SkyDrawn, AtMidnightTheMenuSkyIsDarkAndTheMoonIsUp)
{
    DrawMenuSky(64800, 0, 0);
    const Kelvane::Color top = Pixel(3, 0);
    EXPECT_LE(top.red + top.green + top.blue, 40);
    // The moon draws its top-left quarter: a 2 x 2 block of the 4 x 4 picture at scale 2 (4 x 4 px).
    EXPECT_TRUE(GraphicsTest::Near(Pixel(kWidth / 2, 60), Kelvane::Color(255, 255, 0, 255), 40, false));
}

TEST_F(SkyDrawn, AParallaxLayerTilesAcrossTheViewTintedByTheSky)
{
    // The menu's camera centred at world pixel row 6200: q = -40, so a layer of level 387 lies
    // at Y = 387 x 16 - 6136 + 10 - 32 = 34, 16 pixels high; the band lies below the view.
    biomes.Biome(1).parallaxes.base[0].level = 387;
    DrawMenuSky(21600, 100, 6200 - kHeight / 2);
    // The white picture tinted 30 + 220, 50 + 200, 80 + 170: the sky's top colour is the
    // biome's midday top colour.
    for (int x : {0, 1, 40, 150, static_cast<int>(kWidth) - 1}) {
        EXPECT_TRUE(GraphicsTest::Near(Pixel(x, 34), Kelvane::Color(250, 250, 250, 255), 3, false)) << x;
        EXPECT_TRUE(GraphicsTest::Near(Pixel(x, 49), Kelvane::Color(250, 250, 250, 255), 3, false)) << x;
        EXPECT_LT(Pixel(x, 50).red, 240) << x;
        EXPECT_LT(Pixel(x, 33).red, 240) << x;
    }
    EXPECT_LT(Pixel(5, kHeight - 1).red, 240) << "no band above row 6656";
}

// ---- rows drawn by need ----------------------------------------------------------------------

TEST(SkyPictureRows, ClearTopRowsAndAnOpaqueBottomAreFound)
{
    const Kelvane::Color clear(0, 0, 0, 0), half(10, 20, 30, 128), solid(10, 20, 30, 255);
    struct Case {
        const char* name;
        // The colour of a pixel (x, y) of a picture 6 rows high and four columns wider than a strip:
        // two strips of columns.
        Kelvane::Color (*colour)(unsigned x, unsigned y);
        PictureRows expected;
    };
    static Kelvane::Color c0, c1, c2;
    c0 = clear;
    c1 = half;
    c2 = solid;
    const Case cases[] = {
        {"clear, partial, opaque", [](unsigned, unsigned y) { return y < 2 ? c0 : y < 4 ? c1 : c2; }, {6, 2, 4, {2, 2}, {4, 4}}},
        {"wholly opaque", [](unsigned, unsigned) { return c2; }, {6, 0, 0, {0, 0}, {0, 0}}},
        {"wholly clear", [](unsigned, unsigned) { return c0; }, {6, 6, 6, {6, 6}, {6, 6}}},
        // One clear pixel in the last row: no row from the bottom is wholly opaque, in its strip.
        {"a hole in the bottom row", [](unsigned x, unsigned y) { return y == 5 && x == PictureRows::STRIP + 1 ? c0 : c2; }, {6, 0, 6, {0, 0}, {0, 6}}},
        // A clear row between opaque ones ends the opaque run above it.
        {"a clear row in the middle", [](unsigned, unsigned y) { return y == 3 ? c0 : c2; }, {6, 0, 4, {0, 0}, {4, 4}}},
        // One visible pixel makes its row visible, in its strip only.
        {"one visible pixel", [](unsigned x, unsigned y) { return y == 1 && x == 2 ? c1 : y < 5 ? c0 : c2; }, {6, 1, 5, {1, 5}, {5, 5}}},
        // A ridge: each strip clear down to its own row, opaque below it.
        {"a ridge", [](unsigned x, unsigned y) { return y < (x < PictureRows::STRIP ? 1u : 3u) ? c0 : c2; }, {6, 1, 3, {1, 3}, {1, 3}}},
    };
    for (const Case& c : cases) {
        const PictureRows rows = PictureRows::Of(GraphicsTest::MakeImage(PictureRows::STRIP + 4, 6, c.colour));
        EXPECT_EQ(rows.height, c.expected.height) << c.name;
        EXPECT_EQ(rows.visibleTop, c.expected.visibleTop) << c.name;
        EXPECT_EQ(rows.opaqueTop, c.expected.opaqueTop) << c.name;
        EXPECT_EQ(rows.stripVisibleTop, c.expected.stripVisibleTop) << c.name;
        EXPECT_EQ(rows.stripOpaqueTop, c.expected.stripOpaqueTop) << c.name;
    }
    // No pixels, or not four channels: every row is blended.
    EXPECT_EQ(PictureRows::Of(Kelvane::ImageInfo()), PictureRows());
    EXPECT_EQ(PictureRows::Of(Kelvane::ImageInfo(4, 4, 3)), PictureRows());
}

// The layer and the band pictures with clear, partial and opaque rows, their rows known to the
// registry, drawn by need and with every row blended.
class SkyRowsDrawn : public SkyDrawn {
protected:
    void SetUp() override
    {
        SkyDrawn::SetUp();
        // A ridge: its clear top ends at another row every half strip of columns, so its strips
        // differ in where they show and where they turn opaque.
        const unsigned strip = PictureRows::STRIP;
        const Kelvane::ImageInfo layer = GraphicsTest::MakeImage(2 * strip + 8, 8, [](unsigned x, unsigned y) {
            const unsigned clear = 1 + (x / (PictureRows::STRIP / 2)) % 3;
            if (y < clear) return Kelvane::Color(0, 0, 0, 0);
            if (y < clear + 2) return Kelvane::Color(200, 100, 50, static_cast<int>(40 + x % 40 * 5));
            return Kelvane::Color(90, 160, static_cast<int>(x % 40 * 6), 255);
        });
        const Kelvane::ImageInfo band = GraphicsTest::MakeImage(8, 8, [](unsigned x, unsigned y) {
            return Kelvane::Color(static_cast<int>(100 + x * 10), 50, static_cast<int>(60 + y * 10), 255);
        });
        backgrounds.backgrounds[1] = Upload(layer);
        backgrounds.backgrounds[2] = Upload(band);
        backgrounds.backgroundRows[1] = PictureRows::Of(layer);
        backgrounds.backgroundRows[2] = PictureRows::Of(band);
        // The registry keeps the layers' pixels, as it does the game's: layers may be tinted ahead.
        backgrounds.backgroundPixels.resize(backgrounds.backgrounds.size());
        backgrounds.backgroundPixels[1] = std::make_shared<Kelvane::ImageInfo>(layer);
        backgrounds.backgroundPixels[2] = std::make_shared<Kelvane::ImageInfo>(band);
        // A second biome with its own layer, to fade between the two.
        biomes.ResizeBiomes(3);
        BiomeData& desert = biomes.Biome(2);
        desert.skyColor = biomes.Biome(1).skyColor;
        desert.parallaxes.base.push_back(BiomeNS::Parallax{1, 1.5f, 390});
        desert.parallaxes.underground = 2;
        biomes.Biome(1).parallaxes.base[0].level = 387;
    }

    std::vector<Kelvane::Color> Frame(bool split, bool menu, const SkyEnvironment& environment, double x, double y)
    {
        // The same clouds and stars each time.
        SeedGameRandom(20261214);
        device->Clear(Kelvane::Color(0, 0, 0, 255));
        Sky sky(menu);
        sky.SetRowSplitting(split);
        sky.Update(environment, SkyCamera{x, y, kWidth, kHeight});
        device->RenderStart();
        sky.Draw();
        device->RenderEnd();
        return Read(0, 0, kWidth, kHeight);
    }

    // Half-clear clouds of one picture, small and large.
    void UseTestClouds()
    {
        const Kelvane::TextureLocation cloud = Upload(GraphicsTest::MakeImage(12, 5, [](unsigned x, unsigned y) {
            return Kelvane::Color(255, 255, 255, static_cast<int>(120 + x * 5 + y * 10));
        }));
        backgrounds.smallClouds = {cloud, cloud};
        backgrounds.largeClouds = {cloud};
    }

    // A frame of a sky that lives on between frames; whatever the window showed before is cleared
    // away, so a row the sky does not paint shows.
    std::vector<Kelvane::Color> NextFrame(Sky& sky, const SkyEnvironment& environment, const SkyCamera& camera)
    {
        SeedGameRandom(20261217);
        device->Clear(Kelvane::Color(0, 0, 0, 255));
        sky.Update(environment, camera);
        device->RenderStart();
        sky.Draw();
        device->RenderEnd();
        return Read(0, 0, kWidth, kHeight);
    }
};

TEST_F(SkyRowsDrawn, LayersAndBandsShowTheSamePixelsAsEveryRowBlended)
{
    SkyEnvironment fading = MenuSkyEnvironment(21600);
    fading.prevBiome = 2;
    fading.skyFade = 6;
    struct Case {
        const char* name;
        bool menu;
        SkyEnvironment environment;
        double x, y;
    };
    const Case cases[] = {
        {"the menu's layer at noon", true, MenuSkyEnvironment(21600), 100, 6200 - kHeight / 2.0},
        {"the menu's layer at dusk, moved", true, MenuSkyEnvironment(40000), 1337, 6190 - kHeight / 2.0},
        {"the layer above the band", true, MenuSkyEnvironment(21600), 3, 6656 - 96},
        {"the band across the view", true, MenuSkyEnvironment(0), 50, 7000},
        {"two biomes fading", false, fading, 777, 6200 - kHeight / 2.0},
        {"two bands fading", false, fading, 20, 6656 - 40},
    };
    for (const Case& c : cases) {
        const std::vector<Kelvane::Color> plain = Frame(false, c.menu, c.environment, c.x, c.y);
        const std::vector<Kelvane::Color> byNeed = Frame(true, c.menu, c.environment, c.x, c.y);
        ASSERT_EQ(plain.size(), byNeed.size());
        // The same frame without the pictures: the comparison covers the pictures where they differ.
        const Kelvane::TextureLocation layer = backgrounds.backgrounds[1], band = backgrounds.backgrounds[2];
        backgrounds.backgrounds[1] = backgrounds.backgrounds[2] = Kelvane::TextureLocation();
        const std::vector<Kelvane::Color> bare = Frame(true, c.menu, c.environment, c.x, c.y);
        backgrounds.backgrounds[1] = layer;
        backgrounds.backgrounds[2] = band;
        size_t differing = 0, pictured = 0;
        for (size_t k = 0; k < plain.size(); ++k) {
            differing += plain[k] != byNeed[k];
            pictured += plain[k] != bare[k];
        }
        EXPECT_EQ(differing, 0u) << c.name;
        EXPECT_GT(pictured, plain.size() / 20) << c.name;
    }
}

TEST_F(SkyRowsDrawn, ALayerTintedAheadShowsThePixelsOfItsPictureTintedWhenDrawn)
{
    // Every value of every channel under the sky's tints, opaque and half clear, in the ridge's
    // rows blended and below it not: the tinted copy drawn untinted against the picture drawn
    // under its colour with every row blended.
    const Kelvane::ImageInfo picture = GraphicsTest::MakeImage(256, 64, [](unsigned x, unsigned y) {
        if (y < 8) return Kelvane::Color(0, 0, 0, 0);
        const int v = static_cast<int>((x + y * 37) % 256);
        const int alpha = y < 24 ? static_cast<int>(40 + (x * 7 + y) % 216) : 255;
        return Kelvane::Color(v, (v * 5 + 11) % 256, 255 - v, alpha);
    });
    backgrounds.backgrounds[1] = Upload(picture);
    backgrounds.backgroundRows[1] = PictureRows::Of(picture);
    backgrounds.backgroundPixels[1] = std::make_shared<Kelvane::ImageInfo>(picture);
    for (const int32_t hour : {21600, 30000, 40000, 45000, 64800}) {
        const std::vector<Kelvane::Color> plain = Frame(false, true, MenuSkyEnvironment(hour), 100, 6200 - kHeight / 2.0);
        Sky sky(true);
        SeedGameRandom(20261214);
        device->Clear(Kelvane::Color(0, 0, 0, 255));
        sky.Update(MenuSkyEnvironment(hour), SkyCamera{100, 6200 - kHeight / 2.0, kWidth, kHeight});
        device->RenderStart();
        sky.Draw();
        device->RenderEnd();
        const std::vector<Kelvane::Color> ahead = Read(0, 0, kWidth, kHeight);
        size_t differing = 0;
        for (size_t k = 0; k < plain.size(); ++k) differing += plain[k] != ahead[k];
        EXPECT_EQ(differing, 0u) << hour;
        EXPECT_EQ(sky.LayersTintedAhead(), 1u) << hour;
    }
    // Without its pixels the layer is drawn under its colour.
    backgrounds.backgroundPixels[1].reset();
    Sky sky(true);
    sky.Update(MenuSkyEnvironment(21600), SkyCamera{100, 6200 - kHeight / 2.0, kWidth, kHeight});
    device->RenderStart();
    sky.Draw();
    device->RenderEnd();
    EXPECT_EQ(sky.LayersTintedAhead(), 0u);
}

TEST_F(SkyRowsDrawn, OnlyCloudsOverTheViewAreDrawn)
{
    // High above the layers and the band: the whole view is the gradient's, and clouds are cut by
    // nothing but the view. They start across 2000 pixels, most of them right of this narrow view,
    // and drift in.
    UseTestClouds();
    SeedGameRandom(20261217);
    Sky sky(true);
    const SkyCamera camera{0, 0, static_cast<int32_t>(kWidth), static_cast<int32_t>(kHeight)};
    uint64_t over = 0, beside = 0;
    for (int frame = 0; frame < 120; ++frame) {
        sky.Update(MenuSkyEnvironment(21600), camera);
        for (int tick = 0; tick < 20; ++tick) sky.Update(MenuSkyEnvironment(21600), camera);
        for (const Cloud& cloud : sky.Clouds()) {
            const float x = std::trunc(static_cast<float>(cloud.x)), y = std::trunc(static_cast<float>(cloud.y));
            const bool shown = x < kWidth && x + cloud.width > 0 && y < kHeight && y + cloud.height > 0;
            (shown ? over : beside) += 1;
        }
        device->RenderStart();
        sky.Draw();
        device->RenderEnd();
    }
    EXPECT_GT(over, 0u);
    EXPECT_GT(beside, over);
    EXPECT_EQ(sky.CloudsDrawn(), over);
}

TEST_F(SkyRowsDrawn, TheMenuGradientPutBackFromTheKeptOneShowsTheFrameDrawnWhole)
{
    // One menu sky drawn frame after frame keeps its gradient and puts it back over the rows the
    // layer leaves showing, above and below its opaque rows, while its colours hold and the rows
    // were kept (the window is cleared before each frame, so a run not put back shows); a sky
    // beside it draws the gradient every frame. The menus draw with the depth test off.
    device->GetDepthStencilState()->SetDepthBufferEnabled(false);
    Sky kept(true), drawn(true);
    drawn.SetGradientKept(false);
    UseTestClouds();
    const double y = 6200 - kHeight / 2.0;
    struct Step {
        const char* name;
        int32_t dayTime;
        SkyCamera camera;
        // Whether the gradient is put back from the kept one.
        bool putBack;
    };
    const Step steps[] = {
        {"noon, first", 21600, {100, y, kWidth, kHeight}, false},
        {"noon, moved", 21600, {140, y, kWidth, kHeight}, true},
        {"noon, the layer lower: a run reaches rows not kept", 21600, {140, y - 9, kWidth, kHeight}, false},
        {"noon, the layer where it was", 21600, {120, y - 9, kWidth, kHeight}, true},
        {"dusk: other colours", 40000, {150, y, kWidth, kHeight}, false},
        {"dusk again", 40000, {160, y, kWidth, kHeight}, true},
        {"a view narrower than the window", 40000, {160, y, kWidth - 10, kHeight}, false},
        {"the whole view again", 40000, {170, y, kWidth, kHeight}, true},
        {"midnight", 64800, {77, y, kWidth, kHeight}, false},
        {"back at noon", 21600, {140, y, kWidth, kHeight}, false},
    };
    for (const Step& step : steps) {
        const SkyEnvironment environment = MenuSkyEnvironment(step.dayTime);
        const uint64_t restores = kept.GradientRestores();
        const std::vector<Kelvane::Color> whole = NextFrame(drawn, environment, step.camera);
        const std::vector<Kelvane::Color> byKept = NextFrame(kept, environment, step.camera);
        ASSERT_EQ(whole.size(), byKept.size());
        size_t differing = 0;
        for (size_t k = 0; k < whole.size(); ++k) differing += whole[k] != byKept[k];
        EXPECT_EQ(differing, 0u) << step.name;
        EXPECT_EQ(kept.GradientRestores(), restores + (step.putBack ? 1 : 0)) << step.name;
    }
    EXPECT_EQ(drawn.GradientRestores(), 0u);
}

TEST_F(SkyRowsDrawn, TheMenuSkyDrawnApartAndCopiedShowsTheFrameDrawnIntoTheWindow)
{
    // Two menu skies drawn frame after frame, one into its own target and copied into the window,
    // one straight into the window; the window is cleared before each frame, so a row the copy
    // misses shows. Their gradients are kept and put back alike; the biomes' cross-fade gives the
    // layers alphas below one. The menus draw with the depth test off.
    device->GetDepthStencilState()->SetDepthBufferEnabled(false);
    UseTestClouds();
    backgrounds.stars = {Upload(GraphicsTest::MakeImage(3, 3, [](unsigned x, unsigned) {
        return Kelvane::Color(255, 255, 200, static_cast<int>(100 + x * 50));
    }))};
    Sky apart(true), window(true);
    window.SetDrawnApart(false);
    const auto fading = [](int32_t dayTime, int32_t skyFade) {
        SkyEnvironment environment = MenuSkyEnvironment(dayTime);
        environment.prevBiome = 2;
        environment.skyFade = skyFade;
        return environment;
    };
    const double y = 6200 - kHeight / 2.0;
    struct Step {
        const char* name;
        SkyEnvironment environment;
        SkyCamera camera;
    };
    std::vector<Step> steps = {
        {"noon, first", MenuSkyEnvironment(21600), {100, y, kWidth, kHeight}},
        {"noon, moved: the gradient put back", MenuSkyEnvironment(21600), {140, y, kWidth, kHeight}},
        {"noon, the layer lower", MenuSkyEnvironment(21600), {140, y - 9, kWidth, kHeight}},
        {"the band's top in the view", MenuSkyEnvironment(21600), {3, 6656 - 96, kWidth, kHeight}},
        {"the band across the view", MenuSkyEnvironment(0), {50, 7000, kWidth, kHeight}},
        {"two biomes fading, early", fading(21600, 12), {640, y, kWidth, kHeight}},
        {"two biomes fading, half", fading(21600, 8), {650, y, kWidth, kHeight}},
        {"two biomes fading, late, at dusk", fading(40000, 2), {660, y, kWidth, kHeight}},
        {"the view smaller: a new target", MenuSkyEnvironment(40000), {170, y, kWidth - 10, kHeight - 6}},
    };
    // Every hour's colours, the sun, the moon and the stars, over the layer and over the band.
    for (int32_t hour = 0; hour < 24; hour += 3) {
        const SkyEnvironment environment = MenuSkyEnvironment(hour * 3600);
        steps.push_back({"an hour over the layer", environment, {hour * 37.0, y, kWidth, kHeight}});
        steps.push_back({"an hour over the band", environment, {hour * 37.0, 6656 - 96, kWidth, kHeight}});
    }
    for (const Step& step : steps) {
        const uint64_t drawnApart = apart.FramesDrawnApart();
        const std::vector<Kelvane::Color> straight = NextFrame(window, step.environment, step.camera);
        const std::vector<Kelvane::Color> copied = NextFrame(apart, step.environment, step.camera);
        ASSERT_EQ(straight.size(), copied.size());
        size_t differing = 0;
        for (size_t k = 0; k < straight.size(); ++k) differing += straight[k] != copied[k];
        EXPECT_EQ(differing, 0u) << step.name << " " << step.environment.dayTime;
        // A view narrower than the window does not cover it: that sky is drawn into the window.
        const bool whole =
            step.camera.width == static_cast<int32_t>(kWidth) && step.camera.height == static_cast<int32_t>(kHeight);
        EXPECT_EQ(apart.FramesDrawnApart(), drawnApart + (whole ? 1 : 0)) << step.name;
    }
    EXPECT_EQ(window.FramesDrawnApart(), 0u);
    EXPECT_GT(apart.GradientRestores(), 0u);

    // Drawn into the window as before: with the depth test on, under someone's scissor, over some
    // rows only, inside another target, or for the game's sky.
    struct Refusal {
        const char* name;
        bool menu;
        bool depth;
        bool scissor;
        int32_t limitTop;
        bool inTarget;
    };
    const Refusal refusals[] = {
        {"the depth test on", true, true, false, 0, false},
        {"a scissor set", true, false, true, 0, false},
        {"some rows only", true, false, false, 20, false},
        {"inside another target", true, false, false, 0, true},
        {"the game's sky", false, false, false, 0, false},
    };
    Kelvane::RenderTargetManager& targets = *device->GetRenderTargetManager();
    const unsigned int other = targets.LoadRenderTarget(kWidth, kHeight, false, static_cast<Kelvane::SurfaceFormat>(0),
                                                        Kelvane::DepthFormat::None, 0,
                                                        Kelvane::RenderTargetUsage::PreserveContents);
    for (const Refusal& r : refusals) {
        Sky sky(r.menu);
        sky.Update(MenuSkyEnvironment(21600), SkyCamera{100, y, kWidth, kHeight});
        device->GetDepthStencilState()->SetDepthBufferEnabled(r.depth);
        device->GetRasterizerState()->SetScissorTestEnabled(r.scissor);
        if (r.inTarget) targets.Get(other)->Bind();
        device->RenderStart();
        sky.Draw(r.limitTop);
        device->RenderEnd();
        if (r.inTarget) targets.Get(other)->UnBind();
        device->GetRasterizerState()->SetScissorTestEnabled(false);
        device->GetDepthStencilState()->SetDepthBufferEnabled(false);
        EXPECT_EQ(sky.FramesDrawnApart(), 0u) << r.name;
    }
    targets.Unload(targets.Get(other));
}

TEST_F(SkyRowsDrawn, TheMenuFormsDrawnWithTheSkyApartShowTheFrameDrawnIntoTheWindow)
{
    // The menu's buttons drawn over the sky as the client draws its forms: into the sky's own
    // target before the one copy, or, for a sky drawn straight into the window, after it. Their
    // faces are nine-slices with clear, partial and opaque texels; their texts come from the
    // menus' font, filtered linearly, at several scales and places between pixels. A hovered
    // button moves and brightens a step each frame. Frame after frame, with the clouds drifting
    // and the hour going round, both windows show the same pixels.
    device->GetDepthStencilState()->SetDepthBufferEnabled(false);
    UseTestClouds();
    TextRenderer::LoadFont();
    ASSERT_TRUE(Kelvane::g_fontManager.HasFontByName(TextRenderer::FONT_NAME));
    GuiContext context;
    const int32_t face = context.AddTexture(UiTexture{
        Upload(GraphicsTest::MakeImage(48, 48, [](unsigned x, unsigned y) {
            const unsigned edge = std::min(std::min(x, 47 - x), std::min(y % 16, 15 - y % 16));
            const int alpha = edge == 0 ? 0 : edge < 3 ? static_cast<int>(90 + x * 3) : 255;
            return Kelvane::Color(static_cast<int>(60 + x * 4), static_cast<int>(40 + y * 3), static_cast<int>(200 - x * 2),
                                  alpha);
        })),
        48, 16});
    TextRenderer text;
    const std::shared_ptr<GuiBase> form = GuiBase::Create(&text);
    form->AttachToManager(&context);
    form->x = 3;
    form->y = 5;
    struct Place {
        int32_t x, y, w, h;
        float scale;
        const char* label;
    };
    const Place places[] = {
        {4, 6, 150, 24, 0.5f, "Single Player"}, {7, 33, 97, 21, 0.75f, "Multiplayer"},
        {21, 58, 120, 30, 1.0f, "Settings"},    {110, 33, 40, 17, 0.6f, "Quit"},
        {2, 92, 153, 18, 0.55f, "By 42 of 17 mods, v1.0"},
    };
    std::vector<std::unique_ptr<Button>> buttons;
    for (const Place& p : places) {
        buttons.push_back(std::make_unique<Button>(form.get()));
        Button& b = *buttons.back();
        b.textureIndex = face;
        b.x = p.x;
        b.y = p.y;
        b.width = p.w;
        b.height = p.h;
        b.textScale = p.scale;
        b.text = Kelvane::IString(p.label);
    }
    buttons[3]->enabled = false;
    const auto forms = [&] {
        device->GetBlendState()->SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
        Kelvane::Sprite& sprite = *device->GetSprite();
        sprite.Begin(Kelvane::Sprite::Unsorted);
        for (const std::unique_ptr<Button>& b : buttons) b->Draw();
        sprite.End();
    };
    Sky apart(true), window(true);
    window.SetDrawnApart(false);
    const auto frame = [&](Sky& sky, const SkyEnvironment& environment, const SkyCamera& camera,
                           const std::function<void()>& over) {
        SeedGameRandom(20261217);
        device->Clear(Kelvane::Color(0, 0, 0, 255));
        sky.Update(environment, camera);
        device->RenderStart();
        sky.Draw(over);
        device->RenderEnd();
        return Read(0, 0, kWidth, kHeight);
    };
    const double y = 6200 - kHeight / 2.0;
    for (int32_t hour = 0; hour < 24; hour += 2) {
        // Hovered for a few frames and then left, on three of the buttons in turn.
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(testing::Message() << "hour " << hour << ", frame " << k);
            const SkyEnvironment environment = MenuSkyEnvironment(hour * 3600 + k * 30);
            const SkyCamera camera{hour * 37.0 + k * 4, hour % 4 == 0 ? y : 6656 - 96, kWidth, kHeight};
            buttons[static_cast<size_t>(hour / 2 % 3)]->hovered = k < 4;
            // The same highlights on both sides: each draw steps them.
            std::vector<float> highlights;
            for (const std::unique_ptr<Button>& b : buttons) highlights.push_back(b->highlight);
            const std::vector<Kelvane::Color> straight = frame(window, environment, camera, forms);
            for (size_t b = 0; b < buttons.size(); ++b) buttons[b]->highlight = highlights[b];
            const uint64_t drawnApart = apart.FramesDrawnApart();
            const std::vector<Kelvane::Color> copied = frame(apart, environment, camera, forms);
            EXPECT_EQ(apart.FramesDrawnApart(), drawnApart + 1);
            ASSERT_EQ(straight.size(), copied.size());
            size_t differing = 0;
            for (size_t p = 0; p < straight.size(); ++p) differing += straight[p] != copied[p];
            EXPECT_EQ(differing, 0u);
        }
    }
    EXPECT_EQ(window.FramesDrawnApart(), 0u);
    // The comparison covers the forms: a sky without them shows other pixels over much of the window.
    Sky bare(true);
    const SkyEnvironment noon = MenuSkyEnvironment(21600);
    const std::vector<Kelvane::Color> with = frame(apart, noon, SkyCamera{100, y, kWidth, kHeight}, forms);
    const std::vector<Kelvane::Color> without = frame(bare, noon, SkyCamera{100, y, kWidth, kHeight}, nullptr);
    size_t formed = 0;
    for (size_t p = 0; p < with.size(); ++p) formed += with[p] != without[p];
    EXPECT_GT(formed, with.size() / 4);
}

TEST_F(SkyRowsDrawn, WhatNearerLayersCoverOpaquelyIsNotDrawnBehindThemAndTheFrameStaysTheSame)
{
    // Three layers of the forest, nearer ones lower and taller: A (rows 34-50 of the view at the
    // menu's camera), B (53-117, opaque from 69) and C (72 to the bottom, opaque from 92); clouds,
    // stars, the sun and the moon behind them.
    const auto picture = [&](unsigned height, unsigned clear, unsigned partial, Kelvane::Color solid) {
        const Kelvane::ImageInfo image = GraphicsTest::MakeImage(8, height, [=](unsigned x, unsigned y) {
            if (y < clear) return Kelvane::Color(0, 0, 0, 0);
            if (y < clear + partial) return Kelvane::Color(solid.red, solid.green, solid.blue, static_cast<int>(60 + x * 20));
            return solid;
        });
        backgrounds.backgroundPixels.push_back(std::make_shared<Kelvane::ImageInfo>(image));
        return std::make_pair(Upload(image), PictureRows::Of(image));
    };
    backgrounds.ResizeBackgrounds(6);
    backgrounds.backgroundPixels.resize(4);
    const auto b = picture(32, 4, 4, Kelvane::Color(40, 120, 200, 255));
    const auto c = picture(48, 6, 4, Kelvane::Color(150, 90, 40, 255));
    backgrounds.backgrounds[4] = b.first;
    backgrounds.backgroundRows[4] = b.second;
    backgrounds.backgrounds[5] = c.first;
    backgrounds.backgroundRows[5] = c.second;
    BiomeData& forest = biomes.Biome(1);
    forest.parallaxes.base.push_back(BiomeNS::Parallax{4, 1.5f, 388});
    forest.parallaxes.base.push_back(BiomeNS::Parallax{5, 1.25f, 389});
    UseTestClouds();
    backgrounds.stars = {Upload(GraphicsTest::MakeImage(3, 3, [](unsigned, unsigned) {
        return Kelvane::Color(255, 255, 200, 255);
    }))};

    SkyEnvironment fading = MenuSkyEnvironment(21600);
    fading.prevBiome = 2;
    fading.skyFade = 9;
    struct Case {
        const char* name;
        bool menu;
        SkyEnvironment environment;
        double x, y;
        // View rows that show layer C's opaque colour at their first column (none: -1).
        int32_t nearRow;
    };
    const Case cases[] = {
        {"noon", true, MenuSkyEnvironment(21600), 100, 6200 - kHeight / 2.0, 120},
        {"dusk, moved", true, MenuSkyEnvironment(40000), 1337, 6200 - kHeight / 2.0, 100},
        {"midnight: stars and moon", true, MenuSkyEnvironment(64800), 77, 6200 - kHeight / 2.0, 95},
        {"the nearest layer ends above the view's bottom", true, MenuSkyEnvironment(21600), 5, 6236, 100},
        {"two biomes fading", false, fading, 640, 6200 - kHeight / 2.0, -1},
    };
    for (const Case& k : cases) {
        const std::vector<Kelvane::Color> plain = Frame(false, k.menu, k.environment, k.x, k.y);
        const std::vector<Kelvane::Color> byNeed = Frame(true, k.menu, k.environment, k.x, k.y);
        ASSERT_EQ(plain.size(), byNeed.size());
        size_t differing = 0;
        for (size_t n = 0; n < plain.size(); ++n) differing += plain[n] != byNeed[n];
        EXPECT_EQ(differing, 0u) << k.name;
        if (k.nearRow >= 0) {
            const Kelvane::Color near = byNeed[static_cast<size_t>(k.nearRow) * kWidth];
            EXPECT_TRUE(near.red > near.blue && near.green > near.blue) << k.name << " " << near.ToString().c_str();
        }
    }
    // Clouds and stars are in the scene: without their pictures the frame differs above the layers.
    const std::vector<Kelvane::Color> midnight = Frame(true, true, MenuSkyEnvironment(64800), 77, 6200 - kHeight / 2.0);
    const Kelvane::TextureLocation none = Upload(GraphicsTest::MakeImage(12, 5, [](unsigned, unsigned) {
        return Kelvane::Color(0, 0, 0, 0);
    }));
    backgrounds.smallClouds = {none, none};
    backgrounds.largeClouds = {none};
    backgrounds.stars = {none};
    const std::vector<Kelvane::Color> bare = Frame(true, true, MenuSkyEnvironment(64800), 77, 6200 - kHeight / 2.0);
    size_t pictured = 0;
    for (size_t n = 0; n < 69 * kWidth; ++n) pictured += midnight[n] != bare[n];
    EXPECT_GT(pictured, 20u);
}

} // namespace
