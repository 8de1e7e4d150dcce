// The graphics members as scripts use them: texture locations and sprite drawing options as
// values, PNG images to and from byte arrays, files and bundles, and (with a window and a started
// device) the device's immediate drawing, textures loaded from the asset store and the sprite
// batcher, read back as pixels; fonts loaded from the asset store; refused while no device is
// started and on threads without OpenGL.
#include <filesystem>
#include <thread>

#include "engine/script/bindings/luabindtestsupport.h"
#include "graphics/fontmanager.h"
#include "graphics/image.h"
#include "integrate/kvintegratedenv.h"
#include "script/bindings/luagraphicsvalues.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestfont.h"
#include "support/kvtestutil.h"
#include "utils/kvfile.h"

using namespace Kelvane;
using namespace Kelvane::LuaBind;
using BindTest::ArgumentError;
using BindTest::ExpectCases;
using GraphicsTest::Near;
using LuaTest::ErrorOf;
using LuaTest::Eval;

namespace {

// Evaluates the expression in the state and returns the C++ object behind the result. Lua owns
// that object, and only the global `__l` is sure to keep it alive. The next call on the same state
// assigns `__l` again, after which the earlier object may be collected, so read a returned
// reference before calling this again.
const TextureLocation& LocationOf(lua_State* L, const std::string& expression)
{
    EXPECT_TRUE(LuaTest::Run(L, "__l = " + expression).ok) << expression;
    lua_getglobal(L, "__l");
    const auto* location = static_cast<const TextureLocation*>(tolua_tousertype(L, -1, nullptr));
    // Popping restores the stack level and does not end the object, since the global still refers
    // to it.
    lua_pop(L, 1);
    return *location;
}

} // namespace

// Checks the kind and id of a location both through its script fields and in the C++ object, where
// the exact unsigned id can be seen.
TEST(LuaTextureLocation, KindsIdsTestsAndCopies)
{
    BindTest::State L;
    // Id 0 names nothing: with it a location is not valid, and both kind tests are false whichever
    // kind was given. Any code that asks for the kind therefore also learns that there is a
    // texture.
    ExpectCases(L, {
        {"return TextureLocation.TEXTURE, TextureLocation.ATLAS_AREA", "0,1"},
        {"local l = TextureLocation.new(1, 5) return l.valid, l.isAtlasArea, l.isSingleTexture", "true,true,false"},
        {"local l = TextureLocation(0, 5) return l.valid, l.isAtlasArea, l.isSingleTexture", "true,false,true"},
        {"local a, b = TextureLocation(0, 0), TextureLocation.new(1, 0) "
         "return a.valid, a.isSingleTexture, b.valid, b.isAtlasArea",
         "false,false,false,false"},
        {"return tolua.type(TextureLocation(0, 1):clone()), tolua.type(TextureLocation.new(0, 1))",
         "TextureLocation,TextureLocation"},
        // The generated constructor stays reachable as new_local.
        {"return TextureLocation:new_local(1, 2).isAtlasArea", "true"},
    });
    // Fractions are cut off, so the id 3.9 becomes 3. A kind of 2.7 matches neither constant and
    // still counts as an atlas area.
    const TextureLocation& truncated = LocationOf(L, "TextureLocation.new(2.7, 3.9)");
    EXPECT_TRUE(truncated.isAtlasArea);
    EXPECT_EQ(truncated._id, 3u);
    EXPECT_EQ(truncated.scale, 1);
    // Every id of the 32 bits is kept: -1 is the largest, as the engine's id is unsigned.
    EXPECT_EQ(LocationOf(L, "TextureLocation(0, -1)")._id, 4294967295u);
    // 0/0 is NaN in Lua, which has no integer value; the binding has to settle on one, and 0 makes
    // the location invalid.
    EXPECT_EQ(LocationOf(L, "TextureLocation(0, 0/0)")._id, 0u);
    // The location that was cloned is held by nothing afterwards, so the copy must carry its own
    // kind and id.
    const TextureLocation& copy = LocationOf(L, "TextureLocation(1, 7):clone()");
    EXPECT_TRUE(copy.isAtlasArea);
    EXPECT_EQ(copy._id, 7u);

    // The constructor takes exactly two numbers, and the position in the message is that of the
    // first argument missing or left over: 2 for one number, 3 for three.
    EXPECT_EQ(ErrorOf(L, "TextureLocation.new(1)"), ArgumentError("new", 2, "[no object]", "number"));
    EXPECT_EQ(ErrorOf(L, "TextureLocation.new(1, 2, 3)"), ArgumentError("new", 3, "number", "[no object]"));
    // Calling the class puts the class itself in front as argument 1, so the first value written
    // is reported as argument 2.
    EXPECT_EQ(ErrorOf(L, "TextureLocation('a', 2)"), ArgumentError("new", 2, "string", "number"));
    EXPECT_EQ(ErrorOf(L, "return TextureLocation.clone(Color())"), ArgumentError("clone", 1, "Color", "const TextureLocation"));
}

// Several names lead to the same stored values, so the rows write through one name and read
// through another.
TEST(LuaSpriteExData, FieldsAliasesVectorPropertiesAndQuaternionMembers)
{
    BindTest::State L;
    // originX and rotateX are one field, as are originY and rotateY, and `origin` reads or sets
    // both at once; `scaleRate` does the same for the two scale rates. The rates are floats, so
    // 0.1 reads back as 0.100000001 through either name. Assigning nil to a flag is accepted and
    // makes it false.
    ExpectCases(L, {
        {"local d = SpriteExData.new() return d.scaleRateX, d.scaleRateY, d.rotateX, d.rotateY, d.angle, "
         "d.flipHorizontal, d.flipVertical",
         "1,1,0,0,0,false,false"},
        {"local d = SpriteExData() d.originX = 3 d.rotateY = 4 return d.rotateX, d.originY, d.origin.x, d.origin.y",
         "3,4,3,4"},
        {"local d = SpriteExData() d.origin = Vector2(5, 6) return d.rotateX, d.rotateY, tolua.type(d.origin)",
         "5,6,Vector2"},
        {"local d = SpriteExData() d.scaleRate = Vector2(0.1, 2) return d.scaleRateY, d.scaleRate.x == d.scaleRateX, "
         "string.format('%.9g', d.scaleRateX)",
         "2,true,0.100000001"},
        {"local d = SpriteExData() d.flipHorizontal = true d.flipVertical = true d.flipVertical = nil d.angle = 1.5 "
         "return d.flipHorizontal, d.flipVertical, d.angle",
         "true,false,1.5"},
        // A read vector is a copy: changing it leaves the data alone.
        {"local d = SpriteExData() local o = d.origin o.x = 9 return d.rotateX", "0"},
        // Quaternion's identity and toAngleAxis, registered here as well.
        {"local q = SpriteExData.identity return tolua.type(q), q.x, q.y, q.z, q.w", "Quaternion,0,0,0,1"},
        {"local angle, axis = SpriteExData.toAngleAxis(Quaternion.angleAxis(0.5, Vector3(0, 0, 1))) "
         "return string.format('%.3f %.3f', angle, axis.z)",
         "0.500 1.000"},
    });
    EXPECT_EQ(ErrorOf(L, "SpriteExData.toAngleAxis(SpriteExData())"),
              ArgumentError("toAngleAxis", 1, "SpriteExData", "const Quaternion"));
    EXPECT_EQ(ErrorOf(L, "SpriteExData.new(1)"), ArgumentError("new", 1, "number", "[no object]"));
    EXPECT_EQ(ErrorOf(L, "SpriteExData().origin = 5"), "invalid type in variable assignment.\n     value is 'number'; 'const Vector2' expected.\n");
    // Only the fact of an error is checked here, not its wording.
    EXPECT_NE(ErrorOf(L, "SpriteExData().angle = 'x'"), "");
}

// Pixels of a small image: (x * 60, y * 60, 200, 255).
class LuaImageTest : public testing::Test {
protected:
    // Publishes the test image as the global `image` and the path of a PNG as `file`. The folder
    // is not emptied, so out.png of an earlier run may still be there, and nothing in this fixture
    // may save the file that stands for a missing one.
    void SetUp() override
    {
        // Red gives the column and green the row, so a single byte shows whether pixels were
        // shifted or rows swapped.
        image = GraphicsTest::MakeImage(3, 2, [](unsigned x, unsigned y) { return Color(int(x) * 60, int(y) * 60, 200, 255); });
        // The script receives an ImageInfo of its own, while the member stays as the reference for
        // the comparison in C++.
        PushValue(L, ImageInfo(image));
        lua_setglobal(L, "image");
        // Scripts reach files inside the per-user data folder.
        folder = std::filesystem::path(File::GetPersistentDataPath().Str()) / "luaimage";
        std::filesystem::create_directories(folder);
        lua_pushstring(L, (folder / "out.png").string().c_str());
        lua_setglobal(L, "file");
    }

    BindTest::State L;
    ImageInfo image;
    std::filesystem::path folder;
};

// Each route, memory, file and bundle, is taken there and back, once with the rows as stored and
// once flipped.
TEST_F(LuaImageTest, PngsRoundTripThroughMemoryFilesAndBundles)
{
    // byteData counts from 1 with four bytes to a pixel: 1 + 4 * 2 is the red of the third pixel,
    // 2 * 60 = 120, and 2 + 4 * 3 the green of the fourth, which starts the second row, so 60.
    // Flipped, that row comes first and byte 2 is 60 where it would otherwise be 0. The bytes 80,
    // 78, 71 are the letters PNG of the file signature, and a count below 1000 shows that the
    // 100000 old bytes are gone.
    ExpectCases(L, {
        // Encoding replaces what the byte array held.
        {"local b = Bytes() for i = 1, 100000 do b:add(7) end Image.saveAsPngToMemory(image, b) "
         "return b.count < 1000, b[2], b[3], b[4]",
         "true,80,78,71"},
        {"local b = Bytes() Image.saveAsPngToMemory(image, b) local back = Image.loadPngFromMemory(b, 0, b.count) "
         "return tolua.type(back), back.width, back.height, back.channelCount, back.byteData[1 + 4 * 2], back.byteData[2 + 4 * 3]",
         "ImageInfo,3,2,4,120,60"},
        // A range that starts later: the PNG copied behind three other bytes.
        {"local b = Bytes() Image.saveAsPngToMemory(image, b) local c = Bytes() c:add(1) c:add(2) c:add(3) "
         "for i = 1, b.count do c:add(b[i]) end return Image.loadPngFromMemory(c, 3, b.count).width",
         "3"},
        // Flipped rows: the bottom row first.
        {"local b = Bytes() Image.saveAsPngToMemory(image, b) return Image.loadPngFromMemory(b, 0, b.count, true).byteData[2]",
         "60"},
        {"Image.saveAsPngToFileSystem(image, file) local back = Image.loadPngFromFileSystem(file) "
         "return back.width, back.byteData[5], Image.loadPngFromFileSystem(file, true).byteData[2]",
         "3,60,60"},
        {"local bundle = AssetBundle() Image.saveAsPngToAssetBundle(image, bundle, 'pics/a.png') "
         "local back = Image.loadPngFromAssetBundle(bundle, 'pics/a.png') "
         "return back.height, back.byteData[9], Image.loadPngFromAssetBundle(bundle, 'pics/a.png', true).byteData[2]",
         "2,120,60"},
    });
    // The rows look at single bytes only; here the whole of the saved file is compared. The
    // lengths are passed along because the pixels contain zero bytes, the very first among them,
    // at which a plain C string would end.
    const ImageInfo saved = Image::LoadPNGFromFile(IString((folder / "out.png").string()), false);
    EXPECT_EQ(std::string(saved.data.Data(), size_t(saved.data.Count())), std::string(image.data.Data(), size_t(image.data.Count())));
}

// Covers ranges outside the array, data that does not decode, paths that are refused and images
// that cannot be encoded, then wrong argument types.
TEST_F(LuaImageTest, BadRangesFilesDataAndImagesAreRefused)
{
    const std::string missing = (folder / "missing.png").string();
    lua_pushstring(L, missing.c_str());
    lua_setglobal(L, "missing");
    // `png` stays a global for the rows below, so each starts from the same valid data.
    Eval(L, "png = Bytes() Image.saveAsPngToMemory(image, png)");
    // The expected text is a std::string because one row adds the path found at run time. The
    // ranges are aimed at 32-bit arithmetic: offset 2^32 - 1 plus 2 would wrap round to 1, which
    // looks like a valid end, and an offset of -1 arrives as 4294967295. Offset 1 with the full
    // count ends one byte too far, while 0 to 10 lies inside the array but holds only a cut-off
    // PNG.
    const struct {
        const char* code;
        std::string error;
    } cases[] = {
        {"Image.loadPngFromMemory(png, 1, png.count)", "Cannot decode image: bytes 1 to "},
        {"Image.loadPngFromMemory(png, 2^32 - 1, 2)", "Cannot decode image: bytes 4294967295 to "},
        {"Image.loadPngFromMemory(png, -1, 10)", "Cannot decode image: bytes 4294967295 to "},
        {"Image.loadPngFromMemory(png, 0, 10)", "Cannot decode image"},
        {"local b = Bytes() b:add(1) Image.loadPngFromMemory(b, 0, 1)", "Cannot decode image"},
        {"Image.loadPngFromFileSystem(missing)", "Cannot open texture file: " + missing},
        {"Image.loadPngFromFileSystem('../../outside.png')", "Path leads out of its folder: ../../outside.png"},
        {"Image.saveAsPngToFileSystem(image, '../outside.png')", "Path leads out of its folder: ../outside.png"},
        {"Image.loadPngFromAssetBundle(AssetBundle(), 'none')", "Cannot read file, file path is not exist: none"},
        // Sizes assigned beyond the pixels held, and an empty image, do not encode.
        {"local i = ImageInfo(2, 2, 4) i.width = 100 Image.saveAsPngToMemory(i, Bytes())", "Image cannot save as png to memory!"},
        {"Image.saveAsPngToFileSystem(ImageInfo(0, 0, 4), file)", "Image cannot save as png to memory!"},
        {"local i = ImageInfo(1, 1, 4) i.channelCount = 5 Image.saveAsPngToAssetBundle(i, AssetBundle(), 'a')",
         "Image cannot save as png to memory!"},
    };
    for (const auto& c : cases) {
        const std::string error = ErrorOf(L, c.code);
        // Only the start is compared, so a row may leave out the end of a message, such as the
        // byte count after "to".
        EXPECT_EQ(error.compare(0, c.error.size(), c.error), 0) << c.code << ": " << error;
    }
    // Looks in the fixture's folder as well as the one above it, so a refused save that still
    // wrote its file would be found in either.
    EXPECT_FALSE(std::filesystem::exists(folder / "outside.png"));
    EXPECT_FALSE(std::filesystem::exists(folder.parent_path() / "outside.png"));
    // Wrong kinds of argument.
    EXPECT_EQ(ErrorOf(L, "Image.loadPngFromMemory(png, 0)"), ArgumentError("loadPngFromMemory", 3, "[no object]", "number"));
    EXPECT_EQ(ErrorOf(L, "Image.loadPngFromFileSystem(file, 1)"), ArgumentError("loadPngFromFileSystem", 2, "number", "boolean"));
    EXPECT_EQ(ErrorOf(L, "Image.saveAsPngToMemory(image, nil)"), ArgumentError("saveAsPngToMemory", 2, "nil", "value"));
    // Encoded bytes are not an image: the function takes an ImageInfo and does not decode Bytes
    // first.
    EXPECT_EQ(ErrorOf(L, "Image.saveAsPngToAssetBundle(png, AssetBundle(), 'a')"),
              ArgumentError("saveAsPngToAssetBundle", 1, "Bytes", "const ImageInfo"));
}

// Without a device the drawing calls raise an error, while plain reads give empty names and zero
// counts, so a script may ask for them at any time.
TEST(LuaGraphicsWithoutDevice, DrawingIsRefusedAndTheNamesReadEmpty)
{
    // The test means nothing if another one left a device behind, so it stops here instead of
    // reporting misleading messages.
    ASSERT_EQ(g_pGraphicsDevice, nullptr);
    BindTest::State L;
    // Marks this thread as the client's, so that the refusals below are due to the missing device
    // and not to the thread.
    IntegratedEnv::SetCurrentClientThread();
    ExpectCases(L, {{"return GraphicsDevice.vendorName, GraphicsDevice.rendererName, GraphicsDevice.drawCalls, "
                     "GraphicsDevice.primitiveCount",
                     ",,0,0"}});
    // The arguments of these calls are valid, since a wrong one would be reported first and hide
    // the refusal. Sprite.draw appears twice, once for each of its forms.
    for (const char* code : {"GraphicsDevice.clear(Color())", "GraphicsDevice.drawLine2D(Vector2(), Vector2(), Color())",
                             "GraphicsDevice.drawPoint2D(Vector2(), Color(), 1)", "GraphicsDevice.drawRect2D(RectFloat(), Color())",
                             "GraphicsDevice.drawRectHollow2D(RectFloat(), Color())", "TextureManager.load('a.png')",
                             "TextureManager.getSourceRect(TextureLocation(0, 1))", "Sprite.beginBatch()", "Sprite.endBatch()",
                             "Sprite.flush()", "Sprite.draw(TextureLocation(0, 1), Vector2(), Rect(), Color())",
                             "Sprite.draw(TextureLocation(0, 1), Vector2(), Rect(), Color(), SpriteExData(), 0)"}) {
        EXPECT_EQ(ErrorOf(L, code), "GraphicsDevice is not started") << code;
    }
    // Argument errors come first; draw's is that of its first overload.
    EXPECT_EQ(ErrorOf(L, "GraphicsDevice.clear()"), ArgumentError("clear", 1, "[no object]", "const Color"));
    // A Rect is not converted to a RectFloat, although both hold a position and a size.
    EXPECT_EQ(ErrorOf(L, "GraphicsDevice.drawRect2D(Rect(), Color())"), ArgumentError("drawRect2D", 1, "Rect", "const RectFloat"));
    EXPECT_EQ(ErrorOf(L, "GraphicsDevice.drawLine2D(Vector2(), Vector2(), Color(), 'x')"),
              ArgumentError("drawLine2D", 4, "string", "number"));
    EXPECT_EQ(ErrorOf(L, "Sprite.draw(TextureLocation(0, 1), Vector2(), Rect(), Color(), 'x')"),
              ArgumentError("draw", 5, "string", "const SpriteExData"));
    EXPECT_EQ(ErrorOf(L, "TextureManager.load()"), ArgumentError("load", 1, "[no object]", "string"));
    EXPECT_EQ(ErrorOf(L, "TextureManager.load({})"), ArgumentError("load", 1, "table", "string"));
}

// Combines the device with a script state and a texture asset whose pixels can be computed, so
// that results on the screen can be compared with Texel.
class LuaGraphicsTest : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        // The base class goes first because the device and the asset folder have to be in place
        // before the rest of the set-up uses them.
        DeviceTest::SetUp();
        IntegratedEnv::SetCurrentClientThread();
        // A 4 x 4 asset: (x * 60, y * 60, 200).
        GraphicsTest::WriteAsset("lua/tex.png", GraphicsTest::PngBytes(GraphicsTest::MakeImage(4, 4, Texel)));
    }
    // Used both to make the asset and to work out the expected pixels, so the two cannot drift
    // apart.
    static Color Texel(unsigned x, unsigned y) { return Color(int(x) * 60, int(y) * 60, 200, 255); }

    // Loads lua/tex.png as `tex` and draws it once, so that the texture wakes and its pixels arrive.
    void LoadTexture()
    {
        // The location is valid as soon as load returns, before the pixels are there, which is why
        // this draw only serves to request them. White as the colour leaves the texels unchanged.
        ASSERT_EQ(Eval(L, "tex = TextureManager.load('lua/tex.png') Sprite.beginBatch() "
                          "Sprite.draw(tex, Vector2(0, 0), Rect(), Color(255, 255, 255, 255)) Sprite.endBatch() "
                          "return tex.valid, tex.isSingleTexture"),
                  "true,true");
        const TextureLocation& tex = LocationOf(L, "tex");
        // The test thread works through the render queue itself until the texture is available.
        // Drawing for a comparison before that could find no pixels.
        ASSERT_TRUE(KvTest::PumpUntil([] { g_renderThread.ProcessOpQueue(); },
                                      [&] { return device->GetTexture(tex)->Available(); }));
        // Wipes out whatever the first draw left behind; the sprite test relies on this black
        // background.
        device->Clear(Color(0, 0, 0, 255));
    }

    BindTest::State L;
};

// Draws each shape in a place of its own, then reads one pixel on it and, for the rectangles, one
// beside or inside it.
TEST_F(LuaGraphicsTest, ImmediateDrawingReachesThePixels)
{
    ExpectCases(L, {{"return GraphicsDevice.vendorName ~= '', GraphicsDevice.rendererName ~= ''", "true,true"}});
    // Pixel centres lie at halves, so y = 20.5 puts the line on row 20 and (100.5, 30.5) puts the
    // point on pixel (100, 30). On a whole number they would fall between two pixels, and the
    // result would depend on rounding.
    Eval(L, "GraphicsDevice.clear(Color(10, 20, 30, 255)) "
            "GraphicsDevice.drawRect2D(RectFloat(10, 10, 6, 4), Color(255, 0, 0, 255)) "
            "GraphicsDevice.drawRectHollow2D(RectFloat(40, 10, 10, 10), Color(0, 255, 0, 255), 0) "
            "GraphicsDevice.drawLine2D(Vector2(70, 20.5), Vector2(90, 20.5), Color(0, 0, 255, 255)) "
            "GraphicsDevice.drawPoint2D(Vector2(100.5, 30.5), Color(255, 255, 0, 255))");
    EXPECT_TRUE(Near(Pixel(0, 0), Color(10, 20, 30, 255), 1));
    EXPECT_TRUE(Near(Pixel(12, 12), Color(255, 0, 0, 255), 0, false));
    // The filled rectangle runs from x = 10 for 6 pixels, so its last column is 15 and 17 is
    // background.
    EXPECT_TRUE(Near(Pixel(17, 12), Color(10, 20, 30, 255), 1, false));
    EXPECT_TRUE(Near(Pixel(45, 10), Color(0, 255, 0, 255), 0, false)) << "the outline";
    EXPECT_TRUE(Near(Pixel(45, 15), Color(10, 20, 30, 255), 1, false)) << "the hollow inside";
    EXPECT_TRUE(Near(Pixel(80, 20), Color(0, 0, 255, 255), 0, false));
    EXPECT_TRUE(Near(Pixel(100, 30), Color(255, 255, 0, 255), 0, false));
    // The frame statistics are those of the last finished frame.
    device->RenderStart();
    Eval(L, "GraphicsDevice.drawRect2D(RectFloat(0, 0, 1, 1), Color())");
    // The frame has to end before the counts are read; until then they would still be those of the
    // frame before.
    device->RenderEnd();
    // A rectangle is two triangles, hence at least 2 primitives. Lower bounds leave room for other
    // drawing in the frame.
    EXPECT_EQ(Eval(L, "return GraphicsDevice.drawCalls >= 1, GraphicsDevice.primitiveCount >= 2"), "true,true");
}

// Sizes are given in the location's units, not in texels: the 4 x 4 asset measures 8 x 8 at the
// scale of 2.
TEST_F(LuaGraphicsTest, TexturesLoadFromTheAssetStoreAndMeasureWithTheirScale)
{
    LoadTexture();
    // The second load writes the path with a backslash, so the path must be brought into one form
    // before the texture is looked up.
    ExpectCases(L, {
        {"local r = TextureManager.getSourceRect(tex) return tolua.type(r), r.x, r.y, r.width, r.height", "Rect,0,0,8,8"},
        // The same path again names the same texture.
        {"local again = TextureManager.load('lua\\\\tex.png') return TextureManager.getSourceRect(again).width", "8"},
    });
    // Id 0 is refused with a message instead of giving an empty rectangle that a script might go
    // on to use.
    EXPECT_EQ(ErrorOf(L, "TextureManager.getSourceRect(TextureLocation(0, 0))"), "Texture location names no texture (id 0)");
    EXPECT_EQ(ErrorOf(L, "TextureManager.load('../tex.png')"), "Path leads out of its folder: ../tex.png");
    // A missing asset has no size to read: refused.
    EXPECT_NE(ErrorOf(L, "TextureManager.load('lua/none.png')"), "");
}

// Draws three sprites in one batch, with a flush between the second and the third, which must not
// end the batch.
TEST_F(LuaGraphicsTest, SpritesDrawPlainAndWithTheirExtraData)
{
    LoadTexture();
    // Scale 2 from the texture manager: each texel is 2 x 2 pixels. The second sprite flipped
    // left-right, its first texel column at the right.
    Eval(L, "Sprite.beginBatch() "
            "Sprite.draw(tex, Vector2(10, 20), Rect(), Color(255, 255, 255, 255)) "
            "local ex = SpriteExData() ex.flipHorizontal = true "
            "Sprite.draw(tex, Vector2(40, 20), Rect(), Color(255, 255, 255, 255), ex, 0) "
            "Sprite.flush() "
            "local half = SpriteExData() half.scaleRate = Vector2(0.5, 0.5) "
            "Sprite.draw(tex, Vector2(70, 20), Rect(2, 2, 4, 4), Color(255, 255, 255, 255), half, 0) "
            "Sprite.endBatch()");
    // The plain sprite is read at the lower right pixel of each 2 x 2 block and the flipped one at
    // the upper left, so between them the blocks are checked from both corners.
    for (unsigned y = 0; y < 4; ++y)
        for (unsigned x = 0; x < 4; ++x) {
            EXPECT_TRUE(Near(Pixel(10 + 2 * int(x) + 1, 20 + 2 * int(y) + 1), Texel(x, y), 0, false)) << x << "," << y;
            // Flipping exchanges the columns: texel 0 is read at 40 + 2 * 3 = 46 and texel 3 at
            // 40. The rows stay as they are.
            EXPECT_TRUE(Near(Pixel(40 + 2 * int(3 - x), 20 + 2 * int(y)), Texel(x, y), 0, false)) << x << "," << y;
        }
    // The source in the location's units (texels x 2): texels (1, 1) to (2, 2), at half the scale
    // one pixel each.
    EXPECT_TRUE(Near(Pixel(70, 20), Texel(1, 1), 0, false));
    EXPECT_TRUE(Near(Pixel(71, 21), Texel(2, 2), 0, false));
    // The source is 4 units wide and drawn at half the scale, so the sprite covers 2 pixels from
    // 70 and ends at 71; pixel 72 must still be black.
    EXPECT_TRUE(Near(Pixel(72, 22), Color(0, 0, 0, 255), 0, false));

    // The batcher's open state is respected.
    EXPECT_EQ(ErrorOf(L, "Sprite.endBatch()"), "Sprite.End: no batch is open");
    // Drawing outside a batch is an error, not a silent loss of the sprite.
    EXPECT_EQ(ErrorOf(L, "Sprite.draw(tex, Vector2(), Rect(), Color())"), "Sprite.Draw: no batch is open");
    // The second begin fails but the first stays in force. The next check needs that open batch,
    // since without one the draw would be refused for that reason first.
    EXPECT_EQ(ErrorOf(L, "Sprite.beginBatch() Sprite.beginBatch()"), "Sprite.Begin: a batch is already open");
    EXPECT_EQ(ErrorOf(L, "Sprite.draw(TextureLocation(0, 0), Vector2(), Rect(), Color())"),
              "Sprite.Draw: the texture location names no texture");
    // Succeeds only if the two errors before it left the batch open, and closes it again.
    EXPECT_EQ(Eval(L, "Sprite.endBatch() return 1"), "1");
    // No batch is open here, yet the argument is what gets reported: the argument check comes
    // before the batcher's state.
    EXPECT_EQ(ErrorOf(L, "Sprite.draw(tex, Vector2(), Rect(), Color(), 0, 0)"),
              ArgumentError("draw", 5, "number", "const SpriteExData"));
}

// Loading a font needs the client thread but no graphics device, so this test works without the
// device fixture.
TEST(LuaFontManager, FontsLoadFromTheAssetStoreOnTheClientThreadOnly)
{
    GraphicsTest::UseShaderAssets();
    GraphicsTest::WriteAsset("lua/test.ttf", KvTest::TestFont().Bytes());
    // The text is long enough to get past the length check, so it fails for its contents. The
    // missing file further down reads as empty and fails for its length instead.
    GraphicsTest::WriteAsset("lua/text.ttf", "not a font at all");
    BindTest::State L;
    IntegratedEnv::SetCurrentClientThread();
    // `first` is kept as a global for the next row and for the check in C++. The same file under
    // another name gives another id, so ids belong to names and not to files.
    ExpectCases(L, {
        {"first = FontManager.load('lua/test.ttf', 'luatest') return first > 0", "true"},
        // The first font under a name keeps it.
        {"return FontManager.load('lua/test.ttf', 'luatest2') ~= first", "true"},
    });
    // Comparing with the engine's own manager shows that the script received the engine's id and
    // not a number of the binding's own.
    EXPECT_EQ(g_fontManager.GetIDFromName("luatest"), static_cast<unsigned>(std::stoul(Eval(L, "return first"))));
    EXPECT_EQ(ErrorOf(L, "FontManager.load('lua/text.ttf', 'bad')"), "Failed to init font. (not a TrueType font)");
    EXPECT_EQ(ErrorOf(L, "FontManager.load('lua/none.ttf', 'none')"), "Failed to init font. (the file is too short for a font)");
    EXPECT_EQ(ErrorOf(L, "FontManager.load('../test.ttf', 'out')"), "Path leads out of its folder: ../test.ttf");
    EXPECT_EQ(ErrorOf(L, "FontManager.load('lua/test.ttf')"), ArgumentError("load", 2, "[no object]", "string"));
    // A failed load must not leave its name behind, or a later search by that name would find a
    // font that cannot be used.
    EXPECT_FALSE(g_fontManager.HasFontByName("bad"));
    // Written by the thread and read only after the join, so no lock is needed.
    std::string other;
    std::thread t([&] {
        // The thread uses a state of its own, because a Lua state must not be used by two threads
        // at once. It never marks itself as the client's thread, and that is what gets the call
        // refused.
        BindTest::State state;
        other = ErrorOf(state, "FontManager.load('lua/test.ttf', 'elsewhere')");
    });
    t.join();
    EXPECT_EQ(other, "FontManager can only be used on the client's main thread");
    // The refusal has to come before anything is registered, not only as a message afterwards.
    EXPECT_FALSE(g_fontManager.HasFontByName("elsewhere"));
}

// The device is running here, so the refusals can only be due to the calling thread.
TEST_F(LuaGraphicsTest, ThreadsWithoutTheContextAreRefused)
{
    // Both are filled in by the thread and compared after it has ended, which keeps the checks on
    // the test's own thread.
    std::string drawn, read;
    std::thread t([&] {
        BindTest::State other;
        drawn = ErrorOf(other, "GraphicsDevice.clear(Color(255, 0, 0, 255))");
        // Reading is still allowed from another thread: the functions can be found and the vendor
        // name is not empty. Only calls that would draw or load are refused.
        read = Eval(other, "return Sprite.beginBatch ~= nil, GraphicsDevice.vendorName ~= ''");
        const std::string more = ErrorOf(other, "Sprite.beginBatch()") + "|" + ErrorOf(other, "TextureManager.load('lua/tex.png')");
        // The three messages are joined with "|", so one comparison covers clearing, sprites and
        // textures.
        drawn += "|" + more;
    });
    t.join();
    const std::string refused = "GraphicsDevice can only be used on the client's main thread";
    EXPECT_EQ(drawn, refused + "|" + refused + "|" + refused);
    EXPECT_EQ(read, "true,true");
    // The refused beginBatch must not have opened the batch, since the client thread's next begin
    // would then fail.
    EXPECT_FALSE(device->GetSprite()->IsRunning());
}
