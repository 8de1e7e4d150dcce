// Rectangles, oriented boxes and the 3-D and 4-D vectors as scripts use them: constructors of both
// passes, field conversions, derived values, operators, text and JSON forms and their errors.
#include "engine/script/bindings/luabindtestsupport.h"

using BindTest::ArgumentError;
using BindTest::ExpectCases;
using LuaTest::ErrorOf;
using LuaTest::Eval;

// The three classes differ in their field types, and the rest follows from that. RectFloatEx holds
// four floats, so 0.1 reads back as 0.10000000149011612. RectFloat has float positions and
// unsigned sizes, so a width of -1 becomes 4294967295. Rect has integer positions and drops
// fractions towards zero, 1.9 to 1 and -1.9 to -1.
TEST(LuaRectangles, FieldsFollowTheirTypesAndDerivedValuesTheirArithmetic)
{
    BindTest::State L;
    // With integer sizes the half is cut: Rect(10, 20, 5, 7) has its centre at 10 + 2 and 20 + 3,
    // and a width of 5 gives 2 in RectFloat but 2.5 in RectFloatEx. An integer right edge past
    // 2147483647 wraps to the negative end. fromJson changes only the keys it finds: a string
    // where a number belongs gives 0, while an array, a bare word or nil leaves the rectangle as
    // it was. 1e300 is too large for a float and becomes inf.
    ExpectCases(L, {
        {"local r = RectFloatEx.new(1, 2, 3, 4) return r.x, r.y, r.width, r.height", "1,2,3,4"},
        {"local r = RectFloatEx() r.x = 0.1 r.width = -2.5 return string.format('%.17g', r.x), r.width",
         "0.10000000149011612,-2.5"},
        {"local r = RectFloat(0.5, 1, -1, 3e9) return r.x, r.width, r.height", "0.5,4294967295,3000000000"},
        {"local r = Rect(1.9, -1.9, 2.9, 3) return r.x, r.y, r.width", "1,-1,2"},
        {"return RectFloat(0, 0, 5, 5).centerX, RectFloatEx(0, 0, 5, 5).centerX", "2,2.5"},
        {"local r = RectFloatEx(1, 2, 3, 4) return r.rightX, r.bottomY, r.centerX, r.centerY", "4,6,2.5,4"},
        {"local r = Rect(10, 20, 5, 7) return r.rightX, r.bottomY, r.centerX, r.centerY", "15,27,12,23"},
        {"return Rect(2147483647, 0, 1, 1).rightX", "-2147483648"},
        {"return tostring(RectFloatEx(1, 2, 3, 4))", "{ x:1.000000 y:2.000000 width:3.000000 height:4.000000 }"},
        {"return tostring(RectFloat(1.5, 2, 3, 4))", "{ x:1.500000 y:2.000000 width:3 height:4 }"},
        {"return tostring(Rect(-1, 2, 3, 4)), tostring(Rect.new())",
         "{ x:-1 y:2 width:3 height:4 },{ x:0 y:0 width:0 height:0 }"},
        {"local a = Rect(1, 2, 3, 4) local b = Rect() b:fromJson(a:toJson()) return b.x, b.y, b.width, b.height",
         "1,2,3,4"},
        // An unsigned field of 2^31 or more travels as the signed integer of the same bits.
        {"local a = Rect() a.width = -1 local t = a:toJson() local b = Rect() b:fromJson(t) "
         "return b.width, t:find('-1', 1, true) ~= nil",
         "4294967295,true"},
        {"local r = RectFloatEx(1, 2, 3, 4) r:fromJson('{\"y\": 0.1, \"width\": \"w\"}') "
         "return r.x, string.format('%.17g', r.y), r.width",
         "1,0.10000000149011612,0"},
        {"local r = Rect(1, 2, 3, 4) r:fromJson('{\"x\": 7.9}') r:fromJson('[1]') r:fromJson('word') r:fromJson(nil) "
         "return r.x, r.y",
         "7,2"},
        {"local r = RectFloatEx(0, 0, 1, 1) r:fromJson('{\"x\": 1e300}') return r.x", "inf"},
    });
    // The errors do not depend on the field types, so one loop checks the three classes.
    for (const char* cls : {"RectFloatEx", "RectFloat", "Rect"}) {
        // A std::string is needed to put the chunks together with +, which two character pointers
        // do not allow.
        const std::string c = cls;
        // The constructor takes no argument or four. For any other count tried here the message is
        // that of the form without arguments: something found at position 1, where nothing is
        // expected.
        EXPECT_EQ(ErrorOf(L, c + ".new(1, 2, 3, 4, 5)"), ArgumentError("new", 1, "number", "[no object]")) << c;
        EXPECT_EQ(ErrorOf(L, c + ".new(1, 2)"), ArgumentError("new", 1, "number", "[no object]")) << c;
        // Assigning a field has a message of its own, which gives the value's type but no argument
        // position.
        EXPECT_EQ(ErrorOf(L, "local r = " + c + "() r.x = 'x'"),
                  "invalid type in variable assignment.\n     value is 'string'; 'number' expected.\n")
            << c;
        EXPECT_EQ(ErrorOf(L, c + ".toJson(nil)"), "invalid 'self' in function 'ToJsonString'") << c;
    }
}

// Boxes are given by centre, size and angle, unlike the rectangles, whose x and y are their top
// left corner.
TEST(LuaOrientedBox, OverlapPointAndRectangleSpaceFollowTheBoxAxes)
{
    BindTest::State L;
    // Two unturned boxes of width 10 touch when their centres are 5 + 5 = 10 apart. Turned by 45
    // degrees, a box reaches 7.07 from its centre, so at 12 its corner is at 4.93, inside the
    // other's edge at 5, and at 12.2 it is at 5.13, outside. isPointIn leaves the edge out: 4.9 is
    // in, 5 is not. A source point counts from the box's corner: (0, 0) of a 4 x 6 box at (10, 20)
    // is (10 - 2, 20 - 3). With a quarter turn, (4, 1) of a 4 x 2 box lies (2, 0) from the centre
    // and ends at (0, 2), rounded because the turn is not exact.
    ExpectCases(L, {
        {"local b = ObbDouble.new(0.1, 2, -1, 5.9, 0.1) "
         "return b.centerX, b.width, b.height, string.format('%.17g', b.angle)",
         "0.1,4294967295,5,0.10000000149011612"},
        // Touching boxes overlap; a gap separates them.
        {"return ObbDouble(0, 0, 10, 10, 0):isOverlapping(ObbDouble(10, 0, 10, 10, 0)), "
         "ObbDouble(0, 0, 10, 10, 0):isOverlapping(ObbDouble(10.5, 0, 10, 10, 0))",
         "true,false"},
        // A box turned by 45 degrees reaches to about x = 4.93 with its corner.
        {"local q = math.pi / 4 return ObbDouble(0, 0, 10, 10, 0):isOverlapping(ObbDouble(12, 0, 10, 10, q)), "
         "ObbDouble(0, 0, 10, 10, 0):isOverlapping(ObbDouble(12.2, 0, 10, 10, q))",
         "true,false"},
        {"local b = ObbDouble(0, 0, 10, 10, 0) return b:isPointIn(Vector2(4.9, 0)), b:isPointIn(Vector2(5, 0))",
         "true,false"},
        {"local b = ObbDouble(0, 0, 10, 2, math.pi / 2) return b:isPointIn(Vector2(0, 4)), b:isPointIn(Vector2(4, 0))",
         "true,false"},
        {"return ObbDouble(10, 20, 4, 6, 0):convertFromSourceRectSpace(0, 0)", "8,17"},
        {"return ObbDouble(10, 20, 4, 6, 0):convertFromSourceRectSpace(2, 3, 99, 99)", "10,20"},
        {"local x, y = ObbDouble(0, 0, 4, 2, math.pi / 2):convertFromSourceRectSpace(4, 1) "
         "return math.floor(x * 1e6 + 0.5) / 1e6, math.floor(y * 1e6 + 0.5) / 1e6",
         "0,2"},
        {"return tostring(ObbDouble(1, 2, 3, 4, 0.5))",
         "{ centerX:1.000000 centerY:2.000000 width:3 height:4 angle:0.500000 }"},
        {"local b = ObbDouble() b:fromJson(ObbDouble(1.25, -2, 3, 4, 0.5):toJson()) "
         "return b.centerX, b.centerY, b.width, b.height, b.angle",
         "1.25,-2,3,4,0.5"},
    });
    // The box is argument 1 and the point arguments 2 and 3, so the first optional number is
    // argument 4.
    EXPECT_EQ(ErrorOf(L, "ObbDouble(0, 0, 1, 1, 0):convertFromSourceRectSpace(0, 0, 'x')"),
              ArgumentError("convertFromSourceRectSpace", 4, "string", "number"));
    // Two optional numbers are the limit; a third is refused at position 6 and not ignored.
    EXPECT_EQ(ErrorOf(L, "ObbDouble(0, 0, 1, 1, 0):convertFromSourceRectSpace(0, 0, 1, 2, 3)"),
              ArgumentError("convertFromSourceRectSpace", 6, "number", "[no object]"));
    EXPECT_EQ(ErrorOf(L, "ObbDouble(0, 0, 1, 1, 0):isPointIn(nil)"), ArgumentError("isPointIn", 2, "nil", "value"));
    EXPECT_EQ(ErrorOf(L, "ObbDouble.isOverlapping(nil, ObbDouble())"), "invalid 'self' in function 'IsOverlapping'");
    // Four numbers make a rectangle but not a box, which also needs its angle.
    EXPECT_EQ(ErrorOf(L, "ObbDouble.new(1, 2, 3, 4)"), ArgumentError("new", 1, "number", "[no object]"));
}

// Components are doubles, but a plain number given to a constructor beside a vector passes through
// a float: x keeps 0.3333333333333333 from the Vector2, while z turns 0.1 into
// 0.10000000149011612.
TEST(LuaVectors, Vector3AndVector4ConstructorsArithmeticAndForms)
{
    BindTest::State L;
    // Constants such as Vector3.up are made anew at each read, so changing one script's copy
    // cannot spoil the constant. Vector3.normalize gives 0.5773502795520422, which is 1 divided by
    // the root of 3 rounded to a float; Vector4's result has the full precision of a double.
    // Normalizing zero gives NaN, the one value unequal to itself. (1, 2, 3, 4) * 2 - 1 is (1, 3,
    // 5, 7), whose squares add up to 84. Called with a single vector, '.sub' negates it.
    ExpectCases(L, {
        {"local v = Vector3.new(Vector2.new(1, 0) / 3, 0.1) "
         "return string.format('%.16g', v.x), string.format('%.17g', v.z)",
         "0.3333333333333333,0.10000000149011612"},
        {"local v = Vector4.new(Vector3.new(1, 2, 3), 4) return v.x, v.y, v.z, v.w", "1,2,3,4"},
        {"local v = Vector4.new(Vector2.new(1, 2), 3, 4) return v.x, v.y, v.z, v.w", "1,2,3,4"},
        {"local v = Vector4(Vector2(1, 2), 3, 4) local w = Vector4:new_local(Vector3(1, 2, 3), 4) return v == w", "true"},
        {"return Vector4.new(1, 2, 3, 4) == Vector4(1, 2, 3, 4), Vector3() == Vector3.zero", "true,true"},
        {"local v = Vector3.cross(Vector3.unitX, Vector3.unitY) return v.x, v.y, v.z", "0,0,1"},
        {"return Vector3.forward == Vector3.unitZ, Vector3.right == Vector3.unitX, Vector3.up == Vector3.unitY",
         "true,true,true"},
        {"local b, l, d = Vector3.back, Vector3.left, Vector3.down return b.z, l.x, d.y", "-1,-1,-1"},
        {"local u = Vector3.up u.y = 5 return Vector3.up.y, rawequal(Vector3.up, Vector3.up)", "1,false"},
        {"return string.format('%.16g', Vector3.normalize(Vector3.one).x)", "0.5773502795520422"},
        {"return string.format('%.16g', Vector4.normalize(Vector4.new(1, 1, 0, 0)).x)", "0.7071067811865475"},
        {"local n = Vector3.normalize(Vector3.zero) return n.x ~= n.x", "true"},
        {"local v = Vector4.new(1, 2, 3, 4) * 2 - Vector4.one return v.x, v.w, v.length ^ 2, v.lengthSquared",
         "1,7,84,84"},
        {"local c = Vector4.clamp(Vector4.new(5, -5, 0.5, 2), Vector4.zero, Vector4.one) return c.x, c.y, c.z, c.w",
         "1,0,0.5,1"},
        {"return Vector3.getDistance(Vector3.zero, Vector3.new(2, 3, 6)), "
         "Vector4.getDistanceSquared(Vector4.zero, Vector4.one), Vector3.dot(Vector3.one, Vector3.new(1, 2, 3))",
         "7,4,6"},
        {"local a = Vector3.min(Vector3.new(1, 5, 3), Vector3.new(2, 4, 3)) "
         "local f = Vector4.floor(Vector4.new(1.5, -1.5, 0, 2)) return a.x, a.y, f.y",
         "1,4,-2"},
        {"return tostring(Vector4(1, 2, 3, 4))",
         "Vector4{ x:double(1.000000) y:double(2.000000) z:double(3.000000) w:double(4.000000) }"},
        {"local v = Vector3() v:fromJson(Vector3(1, 2, 3):toJson()) v:fromJson('{\"z\": true}') return v.x, v.y, v.z",
         "1,2,0"},
        {"local v = Vector4.new(1, 2, 3, 4)['.sub'](Vector4.new(1, 2, 3, 4)) return v.x, v.w", "-1,-4"},
    });
    EXPECT_EQ(ErrorOf(L, "Vector3.new(1, 2)"), ArgumentError("new", 1, "number", "[no object]"));
    // A Vector3 leaves room for one number and a Vector2 for two; a Vector3 with two numbers would
    // make five components.
    EXPECT_EQ(ErrorOf(L, "Vector4.new(Vector3(), 1, 2)"), ArgumentError("new", 1, "Vector3", "[no object]"));
    // A vector can be multiplied by a number on its right, as in the rows above, but the number
    // cannot stand on the left.
    EXPECT_EQ(ErrorOf(L, "return 2 * Vector3.one"), "Attempt to perform operation on an invalid operand");
    // A Vector2 is not widened to a Vector3 with a zero z; the types have to match.
    EXPECT_EQ(ErrorOf(L, "Vector3.cross(Vector3.one, Vector2.one)"), ArgumentError("cross", 2, "Vector2", "const Vector3"));
    EXPECT_EQ(ErrorOf(L, "Vector4.normalize(nil)"), ArgumentError("normalize", 1, "nil", "value"));
}
