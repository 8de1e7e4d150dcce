// The UI's pictures and stored trees as scripts use them: the texture pool's names (from two Lua
// states on two threads at once), nine-slice insets, sprites with the references into them that
// keep them alive, and UI trees to design strings and bytes and back.
#include <thread>

#include "engine/script/bindings/luabindtestsupport.h"
#include "engine/ui/uitestsupport.h"
#include "script/bindings/luauivalues.h"
#include "ui/ui.h"

using namespace Kelvane;
using BindTest::ArgumentError;
using BindTest::kNoObject;
using BindTest::ExpectCases;
using LuaTest::ErrorOf;
using LuaTest::Eval;

namespace {

// Names registered by a test go when it ends.
struct PoolNames {
    // Lua states close with their tests, but g_uiTexturePool belongs to the process, so a name
    // left behind would be met by later tests. Since the first registration of a name wins, a
    // leftover "sp.a" would make a later register keep the old location. The destructor runs on
    // each way out of a test, an early return included.
    ~PoolNames()
    {
        // A test that registers a new "sp." name must add it here. "sp.d" is listed although the
        // test below expects every attempt to register it to fail; it only matters when one of
        // those expectations breaks.
        for (const char* name : {"sp.a", "sp.b", "sp.c", "sp.d", "sp.e"}) {
            // Some names are already gone by now, such as "sp.c", which a script unregisters
            // itself. Unregistering an absent name is an error from scripts, so Contains is asked
            // first.
            if (g_uiTexturePool.Contains(name)) g_uiTexturePool.Unregister(name);
        }
    }
};

} // namespace

// The pool answers two questions, name to location and location to name, and each direction keeps
// its own first entry. The cases build on one another: the third needs "sp.b" and "sp.c" as the
// second left them, so their order matters.
TEST(LuaUITexturePool, NamesKeepTheirFirstLocationAndLocationsTheirFirstName)
{
    BindTest::State L;
    PoolNames names;
    ExpectCases(L, {
        // One name, two locations: the name keeps the first; the second location, new to the
        // pool, still reports the name.
        {"UITexturePool.register('sp.a', TextureLocation(0, 9101)) "
         "UITexturePool.register('sp.a', TextureLocation(0, 9102)) "
         "return UISprite('sp.a').textureLocation.isSingleTexture",
         "true"},
        // Two names, one location: both resolve, the location reports the first.
        {"UITexturePool.register('sp.b', TextureLocation(0, 9103)) "
         "UITexturePool.register('sp.c', TextureLocation(0, 9103)) "
         "return UISprite('sp.b').textureName, UISprite('sp.c').textureName",
         "sp.b,sp.b"},
        // Unregistering the second name also drops the location's report; the first still resolves.
        {"local s = UISprite('sp.b') UITexturePool.unregister('sp.c') "
         "return s.textureName == '', UISprite('sp.b').textureLocation.valid",
         "true,true"},
    });
    // The two directions can disagree. After the first case "sp.a" resolves to 9101, yet location
    // 9102, which no name resolves to, still reports "sp.a".
    EXPECT_EQ(g_uiTexturePool.Get("sp.a")._id, 9101u);
    EXPECT_EQ(g_uiTexturePool.GetName(TextureLocation(9102, false, 1)).Str(), "sp.a");
    EXPECT_FALSE(g_uiTexturePool.Contains("sp.c"));

    // The same failed lookup surfaces in two forms: bare from unregister, and from the sprite's
    // constructor with a first line that gives the name asked for.
    EXPECT_EQ(ErrorOf(L, "UITexturePool.unregister('sp.never')"), "Cannot get key from dictionary.");
    EXPECT_EQ(ErrorOf(L, "UISprite('sp.never')"),
              "Failed to get TextureLocation (sp.never): \nCannot get key from dictionary.");
    // Names and paths must be given.
    EXPECT_EQ(ErrorOf(L, "UITexturePool.register(nil, TextureLocation(0, 1))"),
              ArgumentError("register", 1, "nil", "string"));
    // A nil location and one of the wrong type are told apart: nil is reported against "value", a
    // Color against the full type name.
    EXPECT_EQ(ErrorOf(L, "UITexturePool.register('sp.d', nil)"),
              ArgumentError("register", 2, "nil", "value"));
    EXPECT_EQ(ErrorOf(L, "UITexturePool.register('sp.d', Color())"),
              ArgumentError("register", 2, "Color", "const TextureLocation"));
    EXPECT_EQ(ErrorOf(L, "UITexturePool.unregister(nil)"), ArgumentError("unregister", 1, "nil", "string"));
    EXPECT_EQ(ErrorOf(L, "UITexturePool.registerFromFileSystem('sp.d', nil)"),
              ArgumentError("registerFromFileSystem", 2, "nil", "string"));
    EXPECT_EQ(ErrorOf(L, "UITexturePool.registerFromFileSystem(nil, 'a.png')"),
              ArgumentError("registerFromFileSystem", 1, "nil", "string"));
    // The path goes through the scripts' path rule before anything is read; without a device the
    // pool makes no texture.
    EXPECT_EQ(ErrorOf(L, "UITexturePool.registerFromFileSystem('sp.d', '../outside.png')"),
              "Path leads out of its folder: ../outside.png");
    // This path passes the path rule, so the call gets as far as the device check. The expectation
    // holds only while the tests run without a graphics device.
    EXPECT_EQ(ErrorOf(L, "UITexturePool.registerFromFileSystem('sp.d', 'a.png')"),
              "Cannot register a UI texture from a file without a graphics device.");
    // None of the four failed calls that gave "sp.d" may leave a half-made entry behind.
    EXPECT_FALSE(g_uiTexturePool.Contains("sp.d"));
}

// The pool is one for the process: two Lua states on two threads register and remove names at
// the same time, and every name each made is there afterwards.
TEST(LuaUITexturePool, TwoStatesOnTwoThreadsRegisterAtOnce)
{
    // Ids are 20000 + side * 1000 + i, so side 1 uses 21001 to 21300 and side 2 uses 22001 to
    // 22300. Above 1000 names the ranges would overlap, and a shared location would report the
    // name that came first, which breaks the script's own assert.
    constexpr int kNames = 300;
    // Each thread builds, uses and closes its own state, because one Lua state must not be run by
    // two threads at once. The pool is then the only thing the scripts share. A failure is handed
    // back as text for the main thread to check.
    auto work = [](int side, std::string* failure) {
        BindTest::State L;
        // Every pass adds a lasting name and also adds and removes a temporary one, so insertions
        // and removals from both threads mix all the way through. The closing assert goes from
        // name to location and back to the name, which covers both directions of the pool.
        const std::string code = "local side = " + std::to_string(side) +
                                 " for i = 1, " + std::to_string(kNames) +
                                 " do local name = 'twin.' .. side .. '.' .. i "
                                 "UITexturePool.register(name, TextureLocation(0, 20000 + side * 1000 + i)) "
                                 "UITexturePool.register('twin.tmp.' .. side, TextureLocation(0, 30000 + side)) "
                                 "UITexturePool.unregister('twin.tmp.' .. side) "
                                 "assert(UISprite(name).textureName == name) end";
        const LuaTest::Outcome o = LuaTest::Run(L, code);
        if (!o.ok) *failure = o.text;
    };
    // The threads write through pointers to these strings, so they must outlive both joins. A
    // string still empty afterwards means that side's script ran to its end.
    std::string first, second;
    std::thread a(work, 1, &first);
    std::thread b(work, 2, &second);
    // Both joins come before any check: they make the threads' writes visible here and leave the
    // pool to this thread alone.
    a.join();
    b.join();
    EXPECT_EQ(first, "");
    EXPECT_EQ(second, "");
    // PoolNames does not know the "twin." names, so this loop removes each one once it is checked.
    // For side 2 and i = 300 the expected id is 20000 + 2000 + 300 = 22300.
    for (int side = 1; side <= 2; ++side) {
        for (int i = 1; i <= kNames; ++i) {
            const std::string name = "twin." + std::to_string(side) + "." + std::to_string(i);
            // ASSERT rather than EXPECT, since the Get and Unregister that follow need the name to
            // be there.
            ASSERT_TRUE(g_uiTexturePool.Contains(name.c_str())) << name;
            EXPECT_EQ(g_uiTexturePool.Get(name.c_str())._id, unsigned(20000 + side * 1000 + i));
            g_uiTexturePool.Unregister(name.c_str());
        }
        // Each pass ended by unregistering the temporary name, so neither side's may remain.
        EXPECT_FALSE(g_uiTexturePool.Contains(("twin.tmp." + std::to_string(side)).c_str()));
    }
}

// Arguments come as left, top, right, bottom, but the text and JSON forms list left, right, top,
// bottom; (1, 2, 3, 4) therefore prints right:3 top:2. The insets are unsigned 32-bit values: -1
// reads back as 4294967295, 2.7 is cut to 2 and the string '3' converts to 3.
TEST(LuaUISlices9, InsetsComeLeftTopRightBottomAndWrapAsUnsigned)
{
    BindTest::State L;
    ExpectCases(L, {
        {"local s = UISlices9.new() return s.left, s.right, s.top, s.bottom", "0,0,0,0"},
        {"local s = UISlices9(1, 2, 3, 4) return s.left, s.top, s.right, s.bottom", "1,2,3,4"},
        {"return tostring(UISlices9.new(1, 2, 3, 4))", "{ left:1 right:3 top:2 bottom:4 }"},
        {"return tostring(UISlices9:new_local(5, 6, 7, 8))", "{ left:5 right:7 top:6 bottom:8 }"},
        {"local s = UISlices9() s.left = -1 s.right = 2.7 s.top = '3' return s.left, s.right, s.top",
         "4294967295,2,3"},
        {"return UISlices9(1, 2, 3, 4):toJson()",
         "{\n  \"left\" : 1,\n  \"right\" : 3,\n  \"top\" : 2,\n  \"bottom\" : 4\n}"},
        // Only the members present change; a float is truncated, anything else reads 0.
        {"local s = UISlices9(1, 2, 3, 4) s:fromJson('{\"left\": 9.8}') return tostring(s)",
         "{ left:9 right:3 top:2 bottom:4 }"},
        {"local s = UISlices9(1, 2, 3, 4) s:fromJson('{\"top\": \"x\", \"bottom\": 6}') return tostring(s)",
         "{ left:1 right:3 top:0 bottom:6 }"},
        {"local s = UISlices9(1, 2, 3, 4) s:fromJson('not json') return tostring(s)",
         "{ left:1 right:3 top:2 bottom:4 }"},
        {"local a = UISlices9(1, 2, 3, 4) local b = a:clone() b.left = 7 return a.left, b.left, "
         "UISlices9.clone(a).top",
         "1,7,2"},
    });
    // The constructor takes no insets or all four. new is called with a dot, so with a colon the
    // class itself becomes the unexpected argument 1. In the call form UISlices9(1, 2) the class
    // fills position 1, and the first number is reported as argument 2.
    EXPECT_EQ(ErrorOf(L, "UISlices9.new(1, 2, 3)"), ArgumentError("new", 1, "number", kNoObject));
    EXPECT_EQ(ErrorOf(L, "UISlices9:new()"), ArgumentError("new", 1, "class UISlices9", kNoObject));
    EXPECT_EQ(ErrorOf(L, "UISlices9(1, 2)"), ArgumentError("new", 2, "number", kNoObject));
    // The object before the colon counts as argument 1, so the text is argument 2.
    EXPECT_EQ(ErrorOf(L, "UISlices9():fromJson(nil)"), ArgumentError("fromJson", 2, "nil", "string"));
    // Only strings that convert to a number are accepted: '3' worked above, 'x' does not.
    EXPECT_EQ(ErrorOf(L, "UISlices9().left = 'x'"),
              "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n");
    // The message carries the name ToJsonString, not the toJson that scripts call.
    EXPECT_EQ(ErrorOf(L, "UISlices9.toJson(nil)"), "invalid 'self' in function 'ToJsonString'");
}

TEST(LuaUISprite, DefaultsFieldsReferencesAndForms)
{
    BindTest::State L;
    PoolNames names;
    // Registered from C++ before any case runs, because sprites made from "sp.e" look it up at
    // once and an unknown name is an error.
    g_uiTexturePool.Register("sp.e", TextureLocation(9201, false, 1));
    ExpectCases(L, {
        {"local s = UISprite.new() return s.textureName == '', s.style, tostring(s.color), "
         "s.positionOffset.x, s.positionOffset.y, s.textureLocation.valid",
         "true,0,{ red:255 green:255 blue:255 alpha:255 },0,0,false"},
        {"local s = UISprite.new(nil) return s.textureLocation.valid", "false"},
        {"local s = UISprite('sp.e') return s.textureName, s.textureLocation.isSingleTexture", "sp.e,true"},
        {"local s = UISprite:new_local('sp.e') s.textureName = '' return s.textureLocation.valid", "false"},
        // The offset is stored in single precision.
        {"local s = UISprite() s.positionOffset = Vector2(0.1, -2.5) return s.positionOffset.x, s.positionOffset.y",
         "0.10000000149012,-2.5"},
        // color and slices9 show the sprite's own fields; assigning copies.
        {"local s = UISprite() local c = s.color c.red = 7 local n = s.slices9 n.top = 5 "
         "return s.color.red, s.slices9.top",
         "7,5"},
        {"local s = UISprite() local c = Color(1, 2, 3, 4) s.color = c c.red = 99 return s.color.red", "1"},
        {"local s = UISprite() s.slices9 = UISlices9(1, 2, 3, 4) return tostring(s.slices9)",
         "{ left:1 right:3 top:2 bottom:4 }"},
        // A style outside the four is stored as it is.
        {"local s = UISprite() s.style = 2.9 local a = s.style s.style = 'x' local b = s.style s.style = 17 "
         "return a, b, s.style",
         "2,0,17"},
        {"local s = UISprite('sp.e') s.style = UISpriteStyle.Slices9 return tostring(s)",
         "{ textureInfo:sp.e sourceRectangle:{ x:0 y:0 width:0 height:0 } slices9:{ left:0 right:0 top:0 "
         "bottom:0 } color:{ red:255 green:255 blue:255 alpha:255 } style:\"Slices9\" }"},
        // fromJson: "slices9" with only left zeroes the others; absent members stay.
        {"local s = UISprite() s.slices9 = UISlices9(1, 2, 3, 4) "
         "s:fromJson('{\"slices9\": {\"left\": 6}, \"style\": \"Tiled\"}') return tostring(s.slices9), s.style",
         "{ left:6 right:0 top:0 bottom:0 },1"},
        {"local s = UISprite() s:fromJson('{\"textureInfo\": {\"name\": \"sp.e\"}}') return s.textureName", "sp.e"},
        {"local a = UISprite('sp.e') local b = a:clone() b.style = 3 return a.style, b.style, b.textureName",
         "0,3,sp.e"},
    });
    // An unknown name changes nothing of the sprite.
    EXPECT_EQ(Eval(L, "s = UISprite('sp.e') local ok = pcall(function() s.textureName = 'sp.none' end) "
                      "local ok2 = pcall(function() s:fromJson('{\"style\": \"Tiled\", \"textureInfo\": {\"name\": "
                      "\"sp.none\"}}') end) return ok, ok2, s.textureName, s.style"),
              "false,false,sp.e,0");
    // The texture is written by its pool name, not its id, so reading the text back needs that
    // name registered.
    const std::string json = Eval(L, "return UISprite('sp.e'):toJson()");
    EXPECT_NE(json.find("\"textureInfo\" : {\n    \"name\" : \"sp.e\"\n  }"), std::string::npos) << json;
    // Style 0 is written as the word "Simple"; the number does not appear.
    EXPECT_NE(json.find("\"style\" : \"Simple\""), std::string::npos) << json;
    // The offset is not part of the stored form, so a sprite rebuilt from this text does not get
    // its offset from it.
    EXPECT_EQ(json.find("positionOffset"), std::string::npos) << json;

    // new accepts nothing, nil or a texture name. Other arguments are reported at the first
    // position, even when two are given.
    EXPECT_EQ(ErrorOf(L, "UISprite.new(5, 6)"), ArgumentError("new", 1, "number", kNoObject));
    EXPECT_EQ(ErrorOf(L, "UISprite.new({})"), ArgumentError("new", 1, "table", kNoObject));
    EXPECT_EQ(ErrorOf(L, "UISprite():fromJson(nil)"), ArgumentError("fromJson", 2, "nil", "string"));
    // Sprite fields check the exact type on assignment. A wrong type is reported against the
    // expected class, nil against 'value', and a Size is refused for a Vector2 although both are
    // made from two numbers.
    EXPECT_EQ(ErrorOf(L, "UISprite().color = 5"),
              "invalid type in variable assignment.\n     value is 'number'; 'Color' expected.\n");
    EXPECT_EQ(ErrorOf(L, "UISprite().slices9 = nil"),
              "invalid type in variable assignment.\n     value is 'nil'; 'value' expected.\n");
    EXPECT_EQ(ErrorOf(L, "UISprite().positionOffset = Size(1, 2)"),
              "invalid type in variable assignment.\n     value is 'Size'; 'Vector2' expected.\n");
    // Ordinary indexing cannot reach the getter with a nil object, so the script takes it from the
    // class's '.get' table and calls it directly.
    EXPECT_EQ(ErrorOf(L, "local get = rawget(UISprite, '.get').slices9 get(nil)"),
              "invalid 'self' in accessing variable 'slices9'");
}

// A reference kept after its sprite has no other holder still shows that sprite: the reference
// holds it, so a full collection frees nothing it points into.
TEST(LuaUISprite, ReferencesKeepTheirSpriteAlive)
{
    BindTest::State L;
    // The pool is per thread, so the count must be read on the thread that runs the scripts.
    ObjectPool<UI::UISpriteInfo>& pool = LuaObjectPool<UI::UISpriteInfo>::ThreadInstance();
    // Collecting first keeps garbage out of the starting count; otherwise a later collection could
    // lower the count for reasons unrelated to this sprite.
    lua_gc(L, LUA_GCCOLLECT, 0);
    const unsigned before = pool.Count();
    // The references are globals because a chunk's locals would be gone before the next Eval.
    // Clearing kept leaves the two references as the sprite's only holders.
    Eval(L, "kept = UISprite() kept.color.green = 11 keptColor = kept.color keptSlices = kept.slices9 kept = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    // One more, not three: the two references add nothing to the pool, they only hold the sprite.
    EXPECT_EQ(pool.Count(), before + 1) << "the sprite stays while a reference shows it";
    // New sprites take other slots; the kept references still show the first sprite's fields.
    Eval(L, "for i = 1, 200 do local s = UISprite() s.color.green = 99 s.slices9.left = 99 end");
    lua_gc(L, LUA_GCCOLLECT, 0);
    // Had the slot been freed and taken by one of the 200 sprites, both values could read 99.
    EXPECT_EQ(Eval(L, "return keptColor.green, keptSlices.left"), "11,0");
    // Each reference holds the sprite by itself, so dropping one of the two must change nothing;
    // only clearing the second brings the count back to where it began.
    Eval(L, "keptColor = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before + 1);
    Eval(L, "keptSlices = nil");
    lua_gc(L, LUA_GCCOLLECT, 0);
    EXPECT_EQ(pool.Count(), before);
}

TEST(LuaUISerializable, DesignStringsAndBytesGiveTheSameTree)
{
    // The tree below contains a UIText, so the font is loaded before any node is made.
    UITest::LoadTestFont();
    BindTest::State L;
    // root stays a global because every later case and error check starts from it. The text, the
    // tag 5 and the slider's value differ from each other so that the copy can be checked field by
    // field.
    Eval(L, "root = UIPanel.new('root', 0, 0, 200, 100) "
            "local t = UIText.new('label', 10, 20, 80, 30) t.text = 'hello' root:addChild(t, 5) "
            "local s = UISlider.new('slider', 5, 60, 100, 20) s.maxValue = 10 s.value = 4 root:addChild(s)");
    // A loaded tree comes back as a plain UINode, hence the casts before text and value are read.
    // Byte arrays are indexed from 1, but loadBinary's offset counts from 0: with 7 and 8 in
    // front, the design starts at b[3], which is offset 2.
    ExpectCases(L, {
        {"local text = UISerializable.toDesignString(root) local copy, given = UISerializable.loadDesignString(text) "
         "return given == text, UISerializable.toDesignString(copy) == text, tolua.type(copy), copy:getChildrenCount()",
         "true,true,UINode,2"},
        {"local copy = UISerializable.loadDesignString(UISerializable.toDesignString(root)) "
         "return UIText.cast(copy:getChild('label')).text, UISlider.cast(copy:getChild('slider')).value, "
         "copy:getChild('label').childTag",
         "hello,4,5"},
        // Bytes: four zero bytes, then the streams; a design inside a larger array reads by range.
        {"local b = UISerializable.toBinary(root) return b[1], b[2], b[3], b[4], b.count > 8", "0,0,0,0,true"},
        {"local b = UISerializable.toBinary(root) local copy = UISerializable.loadBinary(b) "
         "return UISerializable.toDesignString(copy) == UISerializable.toDesignString(root)",
         "true"},
        {"local b = UISerializable.toBinary(root) local big = Bytes() big:add(7) big:add(8) "
         "for i = 1, b.count do big:add(b[i]) end big:add(9) "
         "local copy = UISerializable.loadBinary(big, 2, b.count) "
         "return UISerializable.toDesignString(copy) == UISerializable.toDesignString(root)",
         "true"},
    });
    // An empty UINode passes the argument check and is refused because it holds no node; nil
    // already fails as an argument.
    EXPECT_EQ(ErrorOf(L, "UISerializable.toDesignString(UINode())"), "UI Node is nullptr.");
    EXPECT_EQ(ErrorOf(L, "UISerializable.toBinary(UINode.new())"), "UI Node is nullptr.");
    EXPECT_EQ(ErrorOf(L, "UISerializable.toDesignString(nil)"), ArgumentError("toDesignString", 1, "nil", "value"));
    EXPECT_EQ(ErrorOf(L, "UISerializable.loadBinary(UISerializable.toBinary(root), 0, 0)"),
              "UISerializable.LoadBinary: the count is 0.");
    // Offset 4 with the full count reaches four bytes past the end. The count is asked from the
    // script, so the expected text follows the design's size.
    EXPECT_EQ(ErrorOf(L, "local b = UISerializable.toBinary(root) UISerializable.loadBinary(b, 4, b.count)"),
              "UISerializable.LoadBinary: the range 4 + " + Eval(L, "return UISerializable.toBinary(root).count") +
                  " lies outside the " + Eval(L, "return UISerializable.toBinary(root).count") + " bytes.");
    // The offset is unsigned, so -1 becomes 4294967295. Added in 32 bits, 4294967295 + 4 wraps to
    // 3, which would look like a valid end; the range check must not be fooled by that.
    EXPECT_EQ(ErrorOf(L, "UISerializable.loadBinary(UISerializable.toBinary(root), -1, 4)"),
              "UISerializable.LoadBinary: the range 4294967295 + 4 lies outside the " +
                  Eval(L, "return UISerializable.toBinary(root).count") + " bytes.");
    // Without a range the whole array is read, so an empty one meets the same error as an explicit
    // count of 0.
    EXPECT_EQ(ErrorOf(L, "UISerializable.loadBinary(Bytes())"), "UISerializable.LoadBinary: the count is 0.");
    // Three bytes are fewer than the four that lead the format, so the read itself runs out. Only
    // part of the message is compared.
    EXPECT_NE(ErrorOf(L, "local b = Bytes() b:add(0) b:add(0) b:add(0) UISerializable.loadBinary(b)")
                  .find("ByteStream.GetBatch() overflow!"),
              std::string::npos);
    // An unknown uiType fails as a dictionary lookup, and nil text ends in that same error instead
    // of an argument error.
    EXPECT_EQ(ErrorOf(L, "UISerializable.loadDesignString('{\"uiType\": \"Nothing\"}')"),
              "Cannot get key from dictionary.");
    EXPECT_EQ(ErrorOf(L, "UISerializable.loadDesignString(nil)"), "Cannot get key from dictionary.");
    // The range is given whole or not at all: an offset without a count fits neither form.
    EXPECT_EQ(ErrorOf(L, "UISerializable.loadBinary(Bytes(), 1)"), ArgumentError("loadBinary", 2, "number", kNoObject));
}
