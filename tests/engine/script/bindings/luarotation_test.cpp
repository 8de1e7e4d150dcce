// Quaternions and matrices as scripts use them: normalised results, Euler angles, rotation of
// vectors, blends, from-to rotations, matrix products, inverses, projections and the properties of
// the extension.
#include "engine/script/bindings/luabindtestsupport.h"

using BindTest::ArgumentError;
using BindTest::ExpectCases;
using LuaTest::ErrorOf;
using LuaTest::Eval;

namespace {

// Rounds every number a chunk returns to six decimals (and -0 to 0), so that results within
// floating-point error compare as text.
const char* kRounding = "local function r(...) local t = {...} for i = 1, select('#', ...) do "
                        "t[i] = math.floor(t[i] * 1e6 + 0.5) / 1e6 if t[i] == 0 then t[i] = 0 end end "
                        "return unpack(t, 1, select('#', ...)) end ";

// Prefixes the chunk with the definition of r, so the code must pass its results through r itself.
// A value returned without it is compared in full, and a value that is not a number makes
// math.floor fail.
std::string Rounded(lua_State* L, const std::string& code) { return Eval(L, kRounding + code); }

} // namespace

TEST(LuaQuaternion, ValuesAreNormalisedRotationsWithEulerAxisAndBlendForms)
{
    BindTest::State L;
    // These cases compare exact text, so they use rotations whose components come out exact: the
    // identity, half turns between opposite axes, and components of 0.5. Results that go through
    // sines and cosines are checked below with Rounded instead.
    ExpectCases(L, {
        {"local a, b, c = Quaternion:new(), Quaternion(), Quaternion.identity "
         "return a.w, b.w, c.x, c.w, a == c",
         "1,1,0,1,true"},
        {"local q = Quaternion.euler(0, 0, 0) return q.x, q.y, q.z, q.w", "0,0,0,1"},
        // The Vector4 members answer for a quaternion, with Vector4 results.
        {"local q = Quaternion() q.w = 2 local s = q + Vector4.zero return q.w, tolua.type(s), q.length",
         "2,Vector4,2"},
        // Copies are normalised: the unnormalised quaternion comes back as a unit one.
        {"local q = Quaternion() q.w = 2 local l = Quaternion.lerp(q, q, 0) return l.w", "1"},
        {"return tostring(Quaternion())",
         "Vector4{ x:double(0.000000) y:double(0.000000) z:double(0.000000) w:double(1.000000) }"},
        {"local q = Quaternion.angleAxis(0, Vector3.up) local a, axis = q:toAngleAxis() return a, axis.x, axis.y",
         "0,0,1"},
        {"local a, axis = Quaternion.toAngleAxis(Quaternion.identity) return a, axis.y", "0,1"},
        {"local q = Quaternion.rotationFromTo(Vector3(1, 0, 0), Vector3(-1, 0, 0)) return q.x, q.y, q.z, q.w",
         "0,0,-1,0"},
        {"local q = Quaternion.rotationFromTo(Vector3(0, 0, 1), Vector3(0, 0, -1)) return q.x, q.y, q.z, q.w",
         "0,-1,0,0"},
        {"local v = Vector3(1, 2, 3) local q = Quaternion.rotationFromTo(v, v) return q.x, q.w", "0,1"},
        // Components set one by one are single precision: halves make a unit quaternion exactly.
        {"local a, b = Quaternion(), Quaternion() a.x, a.y, a.z, a.w = 0.5, 0.5, 0.5, 0.5 "
         "b.x, b.y, b.z, b.w = -0.5, -0.5, -0.5, -0.5 local c = Quaternion.euler(0.3, 0.2, 0.1) "
         "return Quaternion.angle(a, b), Quaternion.angle(c, c)",
         "0,0"},
    });
    // A quarter turn about z takes the x axis to the y axis, which fixes both the unit (radians)
    // and the direction of turning. The cosine of the nearest number to pi/2 is not exactly 0,
    // hence the rounding.
    EXPECT_EQ(Rounded(L, "local v = Quaternion.euler(0, 0, math.pi / 2) * Vector3(1, 0, 0) return r(v.x, v.y, v.z)"),
              "0,1,0");
    // Three different angles, one of them negative, show that the vector form keeps the order x,
    // y, z and that reading back gives the same signs.
    EXPECT_EQ(Rounded(L, "local e = Quaternion.euler(Vector3(0.3, -0.2, 0.1)).eulerAngles return r(e.x, e.y, e.z)"),
              "0.3,-0.2,0.1");
    // The setter replaces the rotation of an existing quaternion: a quarter turn about y takes z
    // to x, and the length of 1 shows that what it stores is a unit quaternion.
    EXPECT_EQ(Rounded(L, "local q = Quaternion() q.eulerAngles = Vector3(0, math.pi / 2, 0) "
                         "local v = q * Vector3(0, 0, 1) return r(v.x, v.y, v.z, q.length)"),
              "1,0,0,1");
    // The axis has length 2 on purpose. With a half turn the z component is sin(pi/2) = 1 times
    // the unit axis; an axis used as given would yield 2.
    EXPECT_EQ(Rounded(L, "local q = Quaternion.angleAxis(math.pi, Vector3(0, 0, 2)) return r(q.x, q.y, q.z, q.w)"),
              "0,0,1,0");
    // toAngleAxis returns two values, the angle and then the axis, and undoes angleAxis.
    EXPECT_EQ(Rounded(L, "local a, axis = Quaternion.angleAxis(1.5, Vector3.up):toAngleAxis() "
                         "return r(a, axis.x, axis.y, axis.z)"),
              "1.5,0,1,0");
    // Halfway between turns of 0 and 1 radian about z lies a turn of 0.5. The ends are checked as
    // differences from a and b, so t = 0 must give back a and t = 1 must give back b.
    EXPECT_EQ(Rounded(L, "local a, b = Quaternion.euler(0, 0, 0), Quaternion.euler(0, 0, 1) "
                         "local m = Quaternion.slerp(a, b, 0.5) local s0, s1 = Quaternion.slerp(a, b, 0), "
                         "Quaternion.slerp(a, b, 1) return r(Quaternion.angle(a, m), s0.w - a.w, s1.z - b.z)"),
              "0.5,0,0");
    // b and -b are one rotation: slerp of a and -a is a for every t.
    EXPECT_EQ(Rounded(L, "local a = Quaternion.euler(0.1, 0.2, 0.3) local n = Quaternion() "
                         "n.x, n.y, n.z, n.w = -a.x, -a.y, -a.z, -a.w local s = Quaternion.slerp(a, n, 0.7) "
                         "return r(s.x - a.x, s.w - a.w)"),
              "0,0");
    // The matrix of a quaternion rotates row vectors as the quaternion does; the setter reads it back.
    EXPECT_EQ(Rounded(L, "local q = Quaternion.euler(0.4, -0.7, 1.1) local v = Vector3(1, 2, 3) "
                         "local a, b = q * v, q.matrix:transformVector3(v) return r(a.x - b.x, a.y - b.y, a.z - b.z)"),
              "0,0,0");
    // The comparison is by angle because q and -q are the same rotation, so it does not matter
    // which sign the setter picks. The residual angle is tested against 1e-3 in Lua and turned
    // into 1 or 0, which keeps rounding noise out of the expected text.
    EXPECT_EQ(Rounded(L, "local q = Quaternion.euler(0.4, -0.7, 1.1) local p = Quaternion() p.matrix = q.matrix "
                         "return r(math.abs(Quaternion.angle(p, q)) < 1e-3 and 1 or 0)"),
              "1");
    // Both m12 and m21 are compared because they hold the sine with opposite signs. A transposed
    // matrix would agree on m11 but differ by 2 * sin(0.5), about 0.96, on the other two.
    EXPECT_EQ(Rounded(L, "local m = Quaternion.angleAxis(0.5, Vector3.unitZ).matrix local z = Matrix.createRotationZ(0.5) "
                         "return r(m.m11 - z.m11, m.m12 - z.m12, m.m21 - z.m21)"),
              "0,0,0");

    // Called with a colon, the class is argument 1, so the first number is argument 2. The
    // expected type "[no object]" means that the form being described takes nothing at that place.
    EXPECT_EQ(ErrorOf(L, "Quaternion:new(1, 2, 3, 4)"), ArgumentError("new", 2, "number", "[no object]"));
    // The three-number form, registered first, describes the failure.
    EXPECT_EQ(ErrorOf(L, "Quaternion.euler(1, 2)"), ArgumentError("euler", 3, "[no object]", "number"));
    // The base type is not accepted where a quaternion is needed, although a quaternion is
    // accepted where a Vector4 is, as in the sum q + Vector4.zero above.
    EXPECT_EQ(ErrorOf(L, "Quaternion.toAngleAxis(Vector4())"), ArgumentError("toAngleAxis", 1, "Vector4", "const Quaternion"));
    // The product takes a vector on the right and rotates it; two quaternions cannot be
    // multiplied. The error names the operator by its binding name, .mul, with the right operand
    // as argument 2.
    EXPECT_EQ(ErrorOf(L, "return Quaternion() * Quaternion()"), ArgumentError(".mul", 2, "Quaternion", "const Vector3"));
    EXPECT_EQ(ErrorOf(L, "local q = Quaternion() q.eulerAngles = 5"),
              "invalid type in variable assignment.\n     value is 'number'; 'const Vector3' expected.\n");
    // Read from the class table there is no object behind the property, and the getter reports
    // this instead of reading through a null pointer.
    EXPECT_EQ(ErrorOf(L, "return Quaternion.eulerAngles"), "invalid 'self' in accessing variable 'eulerAngles'");
}

// Matrices act on row vectors: m41, m42 and m43 hold the translation, and in a * b the left factor
// is applied first. Elements are given and stored in single precision, so most cases use numbers
// that a float holds exactly.
TEST(LuaMatrix, ElementsProductsInversesAndFactories)
{
    BindTest::State L;
    // The product case depends on the order of the factors: with a scaling by 3 and b moving by
    // 0.5, (a * b).m41 is 1 * 0.5 = 0.5, while b * a would give 1.5. For the right-handed
    // projection of width 2, height 4, near 1 and far 3, m11 = 2/2, m22 = 2/4, m33 = 1/(1-3) and
    // m43 = 1/(1-3). The left-handed one is off centre, from 0 to 4 and 0 to 2, so m41 and m42
    // become -1.
    ExpectCases(L, {
        {"local a, b, c = Matrix.new(), Matrix:new_local(), Matrix() return a.m11, b.m44, c == a", "0,0,true"},
        {"return tostring(Matrix.identity)",
         "{M11:1.000000 M12:0.000000 M13:0.000000 M14:0.000000} {M21:0.000000 M22:1.000000 M23:0.000000 "
         "M24:0.000000} {M31:0.000000 M32:0.000000 M33:1.000000 M34:0.000000} {M41:0.000000 M42:0.000000 "
         "M43:0.000000 M44:1.000000}"},
        {"local m = Matrix() m.m11 = 0.1 return string.format('%.17g', m.m11)", "0.10000000149011612"},
        {"local m = Matrix.new(1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16) return m.m12, m.m21, m.m44", "2,5,16"},
        {"local m = Matrix.new(Vector4(1,2,3,4), Vector4(5,6,7,8), Vector4(9,10,11,12), Vector4(13,14,15,16)) "
         "return m == Matrix(1,2,3,4, 5,6,7,8, 9,10,11,12, 13,14,15,16), m:transpose().m12",
         "true,5"},
        // The product keeps double precision: 0.1 is single-precision only when given as an element.
        {"local a = Matrix.createScale(3) local b = Matrix.identity b.m41 = 0.5 local p = a * b "
         "return p.m11, p.m41, p.m44, (a * 2).m22, (a / 2).m33, a['.sub'](a).m11",
         "3,0.5,1,6,1.5,-3"},
        {"local a = Matrix.createScale(2, 4, 8) local i = a:invert() local p = a * i "
         "return i.m11, i.m22, i.m33, p == Matrix.identity, a:determinant()",
         "0.5,0.25,0.125,true,64"},
        {"local i = Matrix():invert() return i.m11 ~= i.m11 or i.m11 == math.huge", "true"},
        {"local m = Matrix.identity m.translation = Vector3(1, 2, 3) local p = m:transformVector3(Vector3(1, 1, 1)) "
         "local q = m:transformVector2(Vector2(1, 1)) local w = m:transformVector4(Vector4(1, 1, 1, 0)) "
         "return p.x, p.y, p.z, q.x, q.y, w.x, w.w",
         "2,3,4,2,3,1,0"},
        {"local m = Matrix.identity m.translation = Vector3(1, 2, 3) local a = m:transformVector4(Vector3(0, 0, 0)) "
         "local b = m:transformVector4(Vector2(0, 0)) return a.z, a.w, b.z",
         "3,1,3"},
        {"local m = Matrix.identity m.up = Vector3(0, 2, 0) m.left = Vector3(1, 0, 0) m.forward = Vector3(0, 0, 5) "
         "local d, r, b = m.down, m.right, m.backward return m.m22, d.y, m.m11, r.x, m.m33, b.z",
         "2,-2,-1,-1,-5,-5"},
        {"local m = Matrix.createScale(Vector3(2, 3, 4)) local l = m:lerp(Matrix.identity, 0.5) return l.m11, l.m33",
         "1.5,2.5"},
        {"local o = Matrix.createOrthographicRH(2, 4, 1, 3) return o.m11, o.m22, o.m33, o.m43, o.m44, o.m41",
         "1,0.5,-0.5,-0.5,1,0"},
        {"local o = Matrix.createOrthographicLH(0, 4, 0, 2, 1, 3) return o.m11, o.m22, o.m33, o.m41, o.m42, o.m43",
         "0.5,1,0.5,-1,-1,-0.5"},
        {"local v = Matrix.createLookAt(Vector3(0, 0, 5), Vector3.zero, Vector3.up):transformVector3(Vector3.zero) "
         "return v.x, v.y, v.z",
         "0,0,-5"},
    });
    // A quarter turn about x takes y to z, and one about y takes z to x. Together with z taking x
    // to y in the quaternion test, all three axes turn in the same cyclic direction.
    EXPECT_EQ(Rounded(L, "local v = Matrix.createRotationX(math.pi / 2):transformVector3(Vector3(0, 1, 0)) "
                         "local w = Matrix.createRotationY(math.pi / 2):transformVector3(Vector3(0, 0, 1)) "
                         "return r(v.x, v.y, v.z, w.x, w.y, w.z)"),
              "0,0,1,1,0,0");
    // The field of view is single precision: tan of the rounded quarter turn is not exactly 1.
    EXPECT_EQ(Rounded(L, "local p = Matrix.createPerspectiveFOV(math.pi / 2, 2, 1, 3) "
                         "return r(p.m22, p.m11, p.m33, p.m34, p.m43, p.m44)"),
              "1,0.5,-1.5,-1,-1.5,0");
    // The minus sign has no operator behind it, so Lua itself raises the error. Negation is
    // reached through '.sub' with a single operand, as in the table above.
    EXPECT_EQ(ErrorOf(L, "return -Matrix()"), "attempt to perform arithmetic on a userdata value");
    // The bounds are exclusive: 4 radians is more than a half turn, and in the next check the near
    // plane, 2, lies beyond the far plane, 1. Both mistakes share one message.
    EXPECT_EQ(ErrorOf(L, "Matrix.createPerspectiveFOV(4, 1, 1, 2)"),
              "createPerspectiveFOV needs 0 < fieldOfView < 3.141593 and 0 < near < far");
    EXPECT_EQ(ErrorOf(L, "Matrix.createPerspectiveFOV(1, 1, 2, 1)"),
              "createPerspectiveFOV needs 0 < fieldOfView < 3.141593 and 0 < near < far");
    // Unlike Quaternion:new, Matrix.new is called with a dot. A colon passes the class as argument
    // 1, which none of its forms takes; new_local is the one called with a colon.
    EXPECT_EQ(ErrorOf(L, "Matrix:new()"), ArgumentError("new", 1, "class Matrix", "[no object]"));
    // The matrix has to be the left operand: a * 2 works, 2 * a does not.
    EXPECT_EQ(ErrorOf(L, "return 2 * Matrix()"), "Attempt to perform operation on an invalid operand");
    // Three numbers fit no form, and the failure is described by one without arguments, so the
    // complaint is about argument 1 even though more numbers would have been valid.
    EXPECT_EQ(ErrorOf(L, "Matrix.new(1, 2, 3)"), ArgumentError("new", 1, "number", "[no object]"));
    EXPECT_EQ(ErrorOf(L, "Matrix.createScale('x', 1)"), ArgumentError("createScale", 1, "string", "number"));
    // An assignment does not widen a Vector2, although transformVector4 accepts one.
    EXPECT_EQ(ErrorOf(L, "local m = Matrix() m.translation = Vector2()"),
              "invalid type in variable assignment.\n     value is 'Vector2'; 'const Vector3' expected.\n");
    // Here and in the next check the message carries the name inside the binding, Invert and _11,
    // not the invert and m11 that scripts write.
    EXPECT_EQ(ErrorOf(L, "Matrix.invert(nil)"), "invalid 'self' in function 'Invert'");
    EXPECT_EQ(ErrorOf(L, "return Matrix.m11"), "invalid 'self' in accessing variable '_11'");
}
