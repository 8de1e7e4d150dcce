// The value classes bound so far (Color, Size, Vector2, Bytes, ByteStream), as scripts use them:
// constructors of both passes, variables, operators, text and JSON forms and their errors.
#include "engine/script/bindings/luabindtestsupport.h"

using BindTest::ArgumentError;
using LuaTest::ErrorOf;
using LuaTest::Eval;

namespace {

// One table row: a Lua chunk and the text it must produce, which is either its return values
// joined by commas or its error message. An empty string leaves nothing after its comma, so a zero
// count followed by '' reads "0,".
struct Case {
    const char* code;
    const char* expected;
};

} // namespace

TEST(LuaValueClasses, ColorChannelsConstructorsAndOperators)
{
    // The whole table runs on this one state, so the chunks keep their values in locals. A global
    // set by one row would still be there for the rows after it.
    BindTest::State L;
    // In a packed number red is the lowest byte and alpha the highest: 4278190335 is 0xFF0000FF,
    // and Color(5) has red 5 and alpha 0. Multiplying scales each channel by the other over 255
    // and drops the fraction, so 200 * 100 / 255 gives 78 and 1 * 1 / 255 gives 0. fromJson leaves
    // absent channels alone, sets one of the wrong type to 0, and ignores text that is no object
    // as well as nil. Named colours are a new object at each access, so writing to one cannot
    // alter the next.
    const Case cases[] = {
        {"local c = Color.new(300, -5, 128) return c.red, c.green, c.blue, c.alpha", "255,0,128,255"},
        {"local c = Color.new(1, 2, 3, 4) return c.red, c.green, c.blue, c.alpha", "1,2,3,4"},
        {"local c = Color.new() return c.red, c.alpha", "0,0"},
        {"local c = Color(-16776961) return c.red, c.green, c.blue, c.alpha", "255,0,0,255"},
        // The packed number's 32 bits, given as unsigned or as their signed form alike.
        {"local c = Color(4278190335) return c.red, c.green, c.blue, c.alpha", "255,0,0,255"},
        {"local c = Color(0xFFFFFFFF) return c.red, c.green, c.blue, c.alpha", "255,255,255,255"},
        {"local c = Color(-1) return c.red, c.alpha", "255,255"},
        {"local c = Color(5) return c.red, c.alpha", "5,0"},
        {"local c = Color() c.red = 300 local a = c.red c.red = -1 local b = c.red c.red = 1.9 return a, b, c.red",
         "44,255,1"},
        {"local c = Color() c.green = -1.9 return c.green", "255"},
        {"local p = Color.Red * Color.Gray return p.red, p.green, p.blue, p.alpha", "128,0,0,255"},
        {"local p = Color(200, 254, 1, 255) * Color(100, 254, 1, 128) return p.red, p.green, p.blue, p.alpha",
         "78,253,0,128"},
        {"return Color.new(1, 2, 3, 4) == Color.new(1, 2, 3, 4), Color(1, 2, 3) == Color(1, 2, 4)", "true,false"},
        {"return tostring(Color(255, 128, 0, 255))", "{ red:255 green:128 blue:0 alpha:255 }"},
        {"local c = Color(1, 2, 3) c:fromJson('{\"red\":10}') return c.red, c.green", "10,2"},
        {"local c = Color(1, 2, 3) c:fromJson('{\"red\":\"x\"}') return c.red", "0"},
        {"local c = Color(1, 2, 3) c:fromJson('bare') c:fromJson(nil) return c.red", "1"},
        {"local c = Color() c:fromJson(Color(7, 8, 9, 10):toJson()) return c.red, c.green, c.blue, c.alpha",
         "7,8,9,10"},
        {"local a = Color(1, 2, 3) local b = Color.clone(a) b.red = 9 return a.red, b.red, rawequal(a, b)",
         "1,9,false"},
        {"local w = Color.White w.red = 0 return Color.White.red, rawequal(Color.White, Color.White)", "255,false"},
        {"return Color.Black.alpha, Color.Gray.red, Color.LightBlue.blue, Color.Yellow.green, Color.FrenchGray.red",
         "255,128,255,255,175"},
        {"return Color(1, 2, 3).White.red", "255"},
    };
    // Printing the chunk on a mismatch identifies the row, and EXPECT_EQ lets the remaining rows
    // run.
    for (const Case& c : cases) EXPECT_EQ(Eval(L, c.code), c.expected) << c.code;
    // These rows own their expected text as std::string because ArgumentError builds it at run
    // time; a Case would keep only a pointer into a temporary. Color.new(5) fails although
    // Color(5) works, since only the class call takes a packed number. For toJson, nil gets past
    // the argument check and fails as an invalid self, while a number is stopped by the check
    // itself.
    const struct {
        const char* code;
        std::string expected;
    } errors[] = {
        {"Color.new(5)", ArgumentError("new", 1, "number", "[no object]")},
        {"Color.toJson(nil)", "invalid 'self' in function 'ToJsonString'"},
        {"Color.toJson(5)", ArgumentError("toJson", 1, "number", "const Color")},
        {"Color.clone(nil)", ArgumentError("clone", 1, "nil", "value")},
        {"local c = Color() c.red = 'x'", "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n"},
    };
    for (const auto& e : errors) EXPECT_EQ(ErrorOf(L, e.code), e.expected) << e.code;
}

// Size holds unsigned 32-bit numbers, so -1 reads back as 4294967295 and 3e9 fits. Vector2
// computes in double, but numbers coming from a script are first rounded to float: 0.1 reads back
// as 0.10000000149011612, while 1 / 3 computed inside the vector keeps its double digits.
TEST(LuaValueClasses, SizeAndVector2)
{
    BindTest::State L;
    // Rows print with '%.17g' where the rounding to float has to show. The angle functions take
    // both vectors as points: from (1, 0) to (1, 1) the difference is (0, 1), hence half a turn of
    // pi rather than a quarter. Normalizing zero gives NaN, which the rows detect by a value being
    // unequal to itself. Operators work per component: (1, 2) * (3, 4) + (1, 1) - (0, 1) is (4,
    // 8).
    const Case cases[] = {
        {"local s = Size(3, 4) s.width = -1 local a = s.width s.height = 3e9 return a, s.height", "4294967295,3000000000"},
        {"local s = Size(3e9, 4294967295) return s.width, s.height", "3000000000,4294967295"},
        {"return Size(3, 4) == Size(3, 4), Size(3, 4) == Size(4, 3)", "true,false"},
        {"local s = Size(3, 4) local c = Size.clone(s) return c.width, c.height, rawequal(s, c)", "3,4,false"},
        {"return tostring(Size.new(1, 2)), tostring(Size.new())", "{ width:1 height:2 },{ width:0 height:0 }"},
        {"local s = Size() s:fromJson(Size(5, 6):toJson()) return s.width, s.height", "5,6"},
        {"return string.format('%.17g', Vector2.new(0.1, 0.2).x), Vector2.new(0.5, 0.25).y", "0.10000000149011612,0.25"},
        {"local v = Vector2() v.x = 0.1 return string.format('%.17g', v.x)", "0.10000000149011612"},
        {"return string.format('%.16g', (Vector2.new(1, 0) / 3).x)", "0.3333333333333333"},
        {"local v = Vector2.new(3, 4) return v.length, v.lengthSquared", "5,25"},
        {"return Vector2.getDistance(Vector2.new(0, 0), Vector2.new(3, 4))", "5"},
        {"local n = Vector2.normalize(Vector2.new(0, 5)) return n.x, n.y", "0,1"},
        {"local n = Vector2.normalize(Vector2.zero) return n.x ~= n.x, n.y ~= n.y", "true,true"},
        {"local v = Vector2.new(0.6, 0.8) local n = Vector2.normalize(v) return rawequal(n, v), n.x ~= v.x, "
         "Vector2.normalize(Vector2.unitX).x",
         "false,true,1"},
        {"return string.format('%.17g', Vector2.unitY.angle), "
         "string.format('%.17g', Vector2.new(1, 0):getAngleTo(Vector2.new(1, 1)))",
         "1.5707963705062866,1.5707963705062866"},
        {"return string.format('%.17g', Vector2.new(1, 1):getAngleFrom(Vector2.new(1, 0)))", "1.5707963705062866"},
        {"local c = Vector2.clamp(Vector2.new(5, -5), Vector2.zero, Vector2.one) return c.x, c.y", "1,0"},
        {"local v = Vector2.new(1, 0) / 0 return v.x, v.y ~= v.y", "inf,true"},
        {"local v = Vector2.new(1, 2) * 2 return v.x, v.y", "2,4"},
        {"local v = Vector2.new(1, 2) * Vector2.new(3, 4) + Vector2.new(1, 1) - Vector2.new(0, 1) return v.x, v.y",
         "4,8"},
        {"local v = Vector2.new(1, 2)['.sub'](Vector2.new(1, 2)) return v.x, v.y", "-1,-2"},
        {"return Vector2.dot(Vector2.new(1, 2), Vector2.new(3, 4)), Vector2.max(Vector2.new(1, 5), Vector2.new(2, 3)).y",
         "11,5"},
        {"local f = Vector2.floor(Vector2.new(1.5, -1.5)) local c = Vector2.ceil(Vector2.new(1.5, -1.5)) "
         "return f.x, f.y, c.x, c.y",
         "1,-2,2,-1"},
        {"return tostring(Vector2(1, 2))", "Vector2{ x:double(1.000000) y:double(2.000000) }"},
        {"local v = Vector2(5, 6) v:fromJson('{\"x\":3}') return v.x, v.y", "3,6"},
        {"local v = Vector2() v:fromJson(Vector2.new(1, 2):toJson()) return v.x, v.y", "1,2"},
        {"local v = Vector2(5, 6) v:fromJson('[1, 2]') return v.x, v.y", "5,6"},
        {"local u = Vector2.one u.x = 7 return Vector2.one.x, rawequal(Vector2.one, Vector2.one)", "1,false"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(L, c.code), c.expected) << c.code;
    // A lone number fits neither the two-number form nor the empty one, and the error reported is
    // that of the empty form. Three numbers to Size.new end the same way.
    EXPECT_EQ(ErrorOf(L, "Vector2.new(1)"), ArgumentError("new", 1, "number", "[no object]"));
    EXPECT_EQ(ErrorOf(L, "Size.new(1, 2, 3)"), ArgumentError("new", 1, "number", "[no object]"));
}

// Bytes counts positions from 0 in its methods but from 1 in square brackets: add returns 0 for
// the first byte, which is then read as b[1].
TEST(LuaValueClasses, BytesAndByteStream)
{
    BindTest::State L;
    // Inserting at a position equal to the count appends. setCount fills only the added places,
    // hence 0, 0, 0, 7, 7. Reading a stream moves its read position but leaves count as it was.
    // Variable-length integers carry seven bits a byte, so 300 takes two bytes and -1 takes five.
    // A short string costs a length byte, its text and a terminator, four bytes for 'ab', but an
    // empty one is the length byte alone; an embedded zero ends the text.
    const Case cases[] = {
        {"local b = Bytes.new(16) return b.count, b.capacity >= 16, b.empty", "0,true,true"},
        {"local b = Bytes() return b:add(1), b:add(256), b:add(-1), tostring(b)", "0,1,2,(3)[1, 0, 255]"},
        {"local b = Bytes() b:add(1) b:add(3) b:insert(1, 2) b:insert(3, 4) return tostring(b)", "(4)[1, 2, 3, 4]"},
        {"local b = Bytes() b:setCount(3) b:setCount(5, 7) return tostring(b)", "(5)[0, 0, 0, 7, 7]"},
        {"local b = Bytes() b:add(1) b:clear() return b.count, b.capacity > 0", "0,true"},
        {"local b = Bytes() b:add(1) b:freeMemory() return b.count, b.capacity", "0,0"},
        {"local a, b = Bytes(), Bytes() a:add(1) b:add(2) b:add(3) a:swap(b) a:swap(a) return tostring(a), tostring(b)",
         "(2)[2, 3],(1)[1]"},
        {"local a, b = Bytes(), Bytes() b:add(5) b:add(6) b:add(7) a:addBytes(b) a:addBytes(b, 1, 2) return tostring(a)",
         "(5)[5, 6, 7, 6, 7]"},
        {"local a, b = Bytes(), Bytes() a:setCount(4) b:add(8) b:add(9) a:overwrite(1, b, 0, 2) return tostring(a)",
         "(4)[0, 8, 9, 0]"},
        {"local a = Bytes() a:add(1) local c = Bytes.clone(a) c[1] = 2 return a[1], c[1]", "1,2"},
        {"local s = ByteStream.new() return s.count, s.readableCount, s.empty", "0,0,true"},
        {"local s = ByteStream() s:writeInt(7) local v = s:readInt() return v, s.readableCount, s.empty, s.count",
         "7,0,false,4"},
        {"local s = ByteStream() s:writeIntVarLen(300) s:writeIntVarLen(-1) return s.count, s:readIntVarLen(), "
         "s:readIntVarLen()",
         "7,300,-1"},
        {"local s = ByteStream() s:writeDouble(0.1) s:writeFloat(0.1) s:writeBoolean(true) s:writeBoolean() "
         "return s:readDouble(), string.format('%.17g', s:readFloat()), s:readBoolean(), s:readBoolean()",
         "0.1,0.10000000149011612,true,false"},
        {"local s = ByteStream() return s:writeString('ab'), s.count, s:readString()", "ab,4,ab"},
        {"local s = ByteStream() return s:writeString('a\\0b'), s.count, s:readString()", "a,3,a"},
        {"local s = ByteStream() s:writeString('') return s.count, s:readString()", "1,"},
        {"local s = ByteStream() s:writeInt(1) s:clear() return s.count, s.capacity > 0", "0,true"},
        {"local s = ByteStream() s:writeInt(1) s:freeMemory() return s.count, s.capacity, tostring(s)", "0,0,"},
    };
    for (const Case& c : cases) EXPECT_EQ(Eval(L, c.code), c.expected) << c.code;
    // These messages are fixed literals, so Case can hold them. In the overflow texts count is
    // everything written and size is what the read asked for: readString takes the 5 as a length
    // and then wants five characters plus the terminator, hence size=6 against count=4.
    const Case errors[] = {
        {"local s = ByteStream() s:writeIntVarLen(300) s:readInt()", "ByteStream.GetBatch() overflow! (count=2, size=4)"},
        {"local s = ByteStream() s:writeInt(5) s:readString()", "ByteStream.GetBatch() overflow! (count=4, size=6)"},
        {"local b = Bytes() b:setCount(-1)", "vector<T> too long"},
        {"local b = Bytes() b:insert(2, 1)", "invalid vector<T> subscript"},
        {"local b = Bytes() b:add(1) local x = b[2]", "invalid vector<T> subscript"},
        {"local b = Bytes() b:add(1) b[-2147483648] = 1", "invalid vector<T> subscript"},
        {"ByteStream.new(1)", "error in function 'new'.\n     argument #1 is 'number'; '[no object]' expected.\n"},
    };
    for (const Case& c : errors) EXPECT_EQ(ErrorOf(L, c.code), c.expected) << c.code;
}
