// The texture pool (registration, look-ups, its lock) and the sprite's JSON, text and 40-byte forms.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "support/kvtestutil.h"
#include "ui/ui.h"
#include "utils/kvbytestream.h"

using namespace Kelvane;
using namespace Kelvane::UI;

namespace {

// The pool is a process-wide global in which the first registration of a name wins, so a name left
// by another test would make Register keep its old location. Clearing before guards against
// earlier suites, clearing after guards the later ones.
class UISprites : public ::testing::Test {
protected:
    void SetUp() override { g_uiTexturePool.Clear(); }
    void TearDown() override { g_uiTexturePool.Clear(); }
};

} // namespace

TEST_F(UISprites, ThePoolKeepsTheFirstNameAndTheFirstLocation)
{
    TexturePool& pool = g_uiTexturePool;
    pool.Register("button", TextureLocation(5, false, 1));
    // The two directions are filled independently: the name keeps location 5, yet location 7 was
    // still unnamed and now leads back to "button".
    pool.Register("button", TextureLocation(7, false, 1));
    EXPECT_EQ(pool.Get("button")._id, 5u) << "a registered name keeps its location";
    EXPECT_EQ(pool.GetName(TextureLocation(7, false, 1)), IString("button"));
    // Location 5 already has a name, so the reverse look-up stays at "button", although "other"
    // becomes a name of its own.
    pool.Register("other", TextureLocation(5, false, 2));
    EXPECT_EQ(pool.GetName(TextureLocation(5, false, 2)), IString("button")) << "the scale does not tell locations apart";
    pool.Register("atlas", TextureLocation(5, true, 1));
    EXPECT_EQ(pool.GetName(TextureLocation(5, true, 1)), IString("atlas")) << "the kind does";
    EXPECT_TRUE(pool.Contains("other"));

    // Get wraps the dictionary's error in an Exception that tells the missing name; Unregister and
    // GetName let the bare dictionary error through.
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { pool.Get("missing"); }),
              "Failed to get TextureLocation (missing): \nCannot get key from dictionary.");
    EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([&] { pool.Unregister("missing"); }), "Cannot get key from dictionary.");
    EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([&] { pool.GetName(TextureLocation(99, false, 1)); }),
              "Cannot get key from dictionary.");
    // Unregister also drops the reverse entry of location 5. "other" was registered with the same
    // location but does not take the entry over, so GetName throws.
    pool.Unregister("button");
    EXPECT_FALSE(pool.Contains("button"));
    EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([&] { pool.GetName(TextureLocation(5, false, 1)); }),
              "Cannot get key from dictionary.");

    TexturePool copy = pool;
    EXPECT_EQ(copy.Count(), pool.Count());
    TexturePool moved = std::move(copy);
    EXPECT_EQ(moved.Get("atlas")._id, 5u);
    // The text names the missing graphics device and not the file, so the test needs no picture on
    // disk.
    EXPECT_EQ(KvTest::ThrownText([] { g_uiTexturePool.RegisterFromFileSystem("x", "nowhere.png"); }),
              "Cannot register a UI texture from a file without a graphics device.");
}

TEST_F(UISprites, ThePoolTakesRegistrationsFromManyThreads)
{
    std::vector<std::thread> threads;
    std::atomic<int> found{0};
    // Each thread has its own range of ids, 1 to 500 for t = 0 up to 3001 to 3500 for t = 3. No
    // name or location collides, so the final count must be 4 * 500 = 2000.
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &found] {
            for (int i = 0; i < 500; ++i) {
                const std::string name = "t" + std::to_string(t) + "_" + std::to_string(i);
                g_uiTexturePool.Register(name.c_str(), TextureLocation(static_cast<unsigned>(t * 1000 + i + 1), false, 1));
                if (g_uiTexturePool.Get(name.c_str())._id == static_cast<unsigned>(t * 1000 + i + 1)) ++found;
                IString back;
                // The answer is not checked; the call makes the reverse look-up run alongside the
                // registrations of the other threads.
                g_uiTexturePool.TryGetName(TextureLocation(static_cast<unsigned>(t * 1000 + i + 1), false, 1), back);
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(found.load(), 2000);
    EXPECT_EQ(g_uiTexturePool.Count(), 2000u);
}

TEST_F(UISprites, TheSpritesFormsAndDefaults)
{
    UISpriteInfo fresh;
    EXPECT_FALSE(fresh.Avaliable());
    EXPECT_EQ(fresh.GetTextureName(), IString(""));
    EXPECT_EQ(fresh.GetColor(), Color(255, 255, 255, 255));
    EXPECT_EQ(fresh.GetStyle().value, SpriteStyle::Simple);

    g_uiTexturePool.Register("tex", TextureLocation(3, false, 2));
    UISpriteInfo sprite{IString("tex")};
    // The values sit at the edges of their types: a negative x must keep its sign, and the largest
    // height must print as 4294967295 and not as -1.
    sprite.SetSourceRectangle(Rect<int, unsigned int>(-2, 3, 4, 0xFFFFFFFFu));
    sprite.SetSlices9(Slices9(1, 2, 3, 4));
    sprite.SetColor(Color(10, 20, 30, 40));
    sprite.SetStyle(SpriteStyle::Slices9);
    EXPECT_EQ(sprite.ToString(),
              IString("{ textureInfo:tex sourceRectangle:{ x:-2 y:3 width:4 height:4294967295 } slices9:{ left:1 right:2 "
                      "top:3 bottom:4 } color:{ red:10 green:20 blue:30 alpha:40 } style:\"Slices9\" }"));
    EXPECT_EQ(Slices9(1, 2, 3, 4).ToJsonString(), IString(Slices9(1, 2, 3, 4).ToJson().Dump(1, "  ")));

    UISpriteInfo back;
    // The JSON holds the texture's name only, so "tex" must still be registered here; the location
    // is looked up in the pool again.
    back.FromJson(sprite.ToJsonString().c_str());
    EXPECT_EQ(back, sprite);
    // The scale comes from the registration and is checked by itself, because equality ignores it.
    EXPECT_EQ(back.GetTextureLocation().scale, 2);

    // Reading: absent keys are kept; present objects start from zero.
    UISpriteInfo red = sprite;
    red.FromJson(R"({"color": {"red": 255}})");
    EXPECT_EQ(red.GetColor(), Color(255, 0, 0, 0)) << "no alpha: a transparent tint";
    red.FromJson("{}");
    EXPECT_EQ(red.GetColor(), Color(255, 0, 0, 0));
    // The sprite's slices were 1, 2, 3, 4. Naming only "top" gives 0, 0, 9, 0 and not 1, 2, 9, 4,
    // since a present object replaces the whole value.
    red.FromJson(R"({"slices9": {"top": 9}, "sourceRectangle": {"width": 5}, "style": "Tiled"})");
    EXPECT_EQ(red.GetSlices9(), Slices9(0, 0, 9, 0));
    EXPECT_EQ(red.GetSourceRectangle(), (Rect<int, unsigned int>(0, 0, 5, 0)));
    EXPECT_EQ(red.GetStyle().value, SpriteStyle::Tiled);
    red.FromJson(R"({"style": "Wobbly"})");
    EXPECT_EQ(red.GetStyle().value, SpriteStyle::Tiled) << "an unknown style name changes nothing";
    red.FromJson(R"({"textureInfo": {"name": 12}})");
    EXPECT_FALSE(red.Avaliable()) << "a name that is not a string reads as the empty name: no texture";
    // Null text must be accepted without an exception.
    red.FromJson(static_cast<const char*>(nullptr));

    // The 40-byte form carries no texture.
    ByteStream stream;
    sprite.WriteToByteStream(stream);
    ASSERT_EQ(stream.Count(), 40u);
    // Little-endian fields in order: x, y, width and height (16 bytes), the four slices (16), one
    // byte for each colour channel (4) and the style as an integer (4). The x of -2 becomes FE FF
    // FF FF.
    const uint8_t expected[40] = {0xFE, 0xFF, 0xFF, 0xFF, 3, 0, 0, 0, 4, 0, 0, 0, 0xFF, 0xFF, 0xFF, 0xFF, 1, 0, 0, 0,
                                  2,    0,    0,    0,    3, 0, 0, 0, 4, 0, 0, 0, 10,   20,   30,   40,   3, 0, 0, 0};
    for (int i = 0; i < 40; ++i) EXPECT_EQ(stream.Data()[i], expected[i]) << i;
    // Starts with a texture, so that the read is seen to remove it and not merely to leave it
    // unset.
    UISpriteInfo read{IString("tex")};
    read.ReadFromByteStream(stream);
    EXPECT_FALSE(read.Avaliable());
    EXPECT_EQ(read.GetSourceRectangle(), sprite.GetSourceRectangle());
    EXPECT_EQ(read.GetSlices9(), sprite.GetSlices9());
    EXPECT_EQ(read.GetColor(), sprite.GetColor());
    EXPECT_EQ(read.GetStyle().value, SpriteStyle::Slices9);
    // The cuts fall before any data, one byte short of the rectangle, right after it, one byte
    // short of the slices, inside the colour and inside the style.
    for (unsigned cut : {0u, 15u, 16u, 31u, 35u, 39u}) {
        SCOPED_TRACE(cut);
        ByteStream shortStream;
        shortStream.AddBatch(expected, cut);
        UISpriteInfo partial;
        EXPECT_NE(KvTest::ThrownText<std::overflow_error>([&] { partial.ReadFromByteStream(shortStream); })
                      .find("ByteStream.GetBatch() overflow!"),
                  std::string::npos);
    }

    // Equality ignores the scale and nothing else.
    UISpriteInfo scaled = sprite;
    scaled.SetTextureLocation(TextureLocation(3, false, 7));
    EXPECT_EQ(scaled, sprite);
    // The offset shows up in neither ToString nor the 40 bytes, yet it takes part in equality.
    scaled.SetPositionOffset(Vector2T<float>(1, 0));
    EXPECT_NE(scaled, sprite);

    // A name unregistered after the fact: the sprite keeps its texture and saves no name.
    g_uiTexturePool.Unregister("tex");
    EXPECT_TRUE(sprite.Avaliable());
    EXPECT_EQ(sprite.GetTextureName(), IString(""));
    EXPECT_EQ(sprite.ToJson()["textureInfo"]["name"].ToString(), "");
    // The look-up has to fail before the sprite is changed, or the old texture would be lost.
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { sprite.SetTextureName("tex"); }),
              "Failed to get TextureLocation (tex): \nCannot get key from dictionary.");
    EXPECT_TRUE(sprite.Avaliable()) << "a failed change leaves the sprite as it was";
}

TEST_F(UISprites, StyleNamesAndQuotedTexts)
{
    const char* names[] = {"Simple", "Tiled", "Filled", "Slices9"};
    for (int i = 0; i < 4; ++i) {
        // The cast relies on the enumerators being numbered 0 to 3 in the order of names; Slices9
        // is 3, as in the 40-byte form.
        SpriteStyleType style = static_cast<SpriteStyle>(i);
        // ToString adds quotes, while the JSON value and FromString use the bare name.
        EXPECT_EQ(style.ToString(), IString("\"") + names[i] + "\"");
        EXPECT_EQ(style.ToJson().ToString(), names[i]);
        SpriteStyleType back;
        back.FromString(names[i]);
        EXPECT_EQ(back.value, style.value);
    }
}
