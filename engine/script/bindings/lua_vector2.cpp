// Vector2: components stored as doubles but given in single precision, length, angle,
// arithmetic operators, text and JSON forms, the static helpers of the reopened table, the
// extension's constructor and the constant vectors.
#include <cmath>

#include "script/bindings/luacatalogue.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

namespace {

using V2 = Vector2T<double>;

V2 MakeZero() { return V2(0, 0); }
// The float parameters round before the doubles are stored, so 16777217 becomes 16777216 even
// though a double could hold it.
V2 Make(float x, float y) { return V2(x, y); }

double GetX(const V2& v) { return v.x; }
double GetY(const V2& v) { return v.y; }
void SetX(V2& v, float x) { v.x = x; }
void SetY(V2& v, float y) { v.y = y; }
// Worked out and returned in double precision, so (3, 4) gives 25 and Length gives 5.
// DistanceSquared, by contrast, narrows its result to a float.
double LengthSquared(const V2& v) { return v.x * v.x + v.y * v.y; }
double Length(const V2& v) { return std::sqrt(LengthSquared(v)); }
// Radians from the positive x axis, between -pi and pi. atan2 takes y first, so (0, 1) gives about
// 1.5708, and (0, 0) gives 0 and not an error.
float Angle(const V2& v) { return static_cast<float>(std::atan2(v.y, v.x)); }

bool Equal(const V2& a, const V2& b) { return a == b; }
V2 Add(const V2& a, const V2& b) { return V2(a.x + b.x, a.y + b.y); }
V2 Subtract(const V2& a, const V2& b) { return V2(a.x - b.x, a.y - b.y); }
V2 Negate(const V2& a) { return V2(-a.x, -a.y); }
// Works component by component and is not a dot product: (2, 3) times (4, 5) is (8, 15), where Dot
// gives 23.
V2 Multiply(const V2& a, const V2& b) { return V2(a.x * b.x, a.y * b.y); }
V2 Scale(const V2& a, float s) { return V2(a.x * s, a.y * s); }
V2 Divide(const V2& a, const V2& b) { return V2(a.x / b.x, a.y / b.y); }
// The factor 1/s is taken in double precision.
V2 DivideBy(const V2& a, float s)
{
    // One division serves both components. With s = 4 the factor is 0.25 and (2, 6) becomes (0.5,
    // 1.5); for other divisors the last digit may differ from a direct division.
    const double f = 1.0 / static_cast<double>(s);
    return V2(a.x * f, a.y * f);
}
IString ToText(const V2& v) { return v.ToString(); }
std::string ToJsonText(const V2& v) { return v.ToJson().Dump(1, "  "); }
void FromJsonText(V2& v, const char* text)
{
    // With no text the vector keeps its values.
    if (text == nullptr) return;
    const Json json = Json::Load(text);
    // Valid JSON of another kind, such as an array or a number, also leaves the vector as it was.
    if (json.IsObject()) v.FromJson(json);
}
// The direction of the line from self to other: from (1, 1) to (1, 3) it is atan2(2, 0), about
// 1.5708. AngleFrom swaps the subtraction and gives about -1.5708 for the same pair.
float AngleTo(const V2& self, const V2& other) { return static_cast<float>(std::atan2(other.y - self.y, other.x - self.x)); }
float AngleFrom(const V2& self, const V2& other) { return static_cast<float>(std::atan2(self.y - other.y, self.x - other.x)); }

V2 Clone(const V2& v) { return v; }
V2 Normalize(const V2& v)
{
    const double s = LengthSquared(v);
    // A vector already of unit length is returned exactly as given, which spares the root and any
    // rounding.
    if (s == 1.0) return v;
    // For (3, 4), s is 25 and the factor 0.2, giving (0.6, 0.8). The vector must have some length,
    // since s is the divisor here.
    const double f = 1.0 / std::sqrt(s);
    return V2(v.x * f, v.y * f);
}
// Picks the larger value on each axis, so the result may equal neither input: (1, 5) and (3, 2)
// give (3, 5).
V2 Max(const V2& a, const V2& b) { return V2(a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y); }
V2 Min(const V2& a, const V2& b) { return V2(a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y); }
// Rounds towards negative infinity and not towards zero: -1.5 becomes -2, while Ceil makes it -1.
V2 Floor(const V2& v) { return V2(std::floor(v.x), std::floor(v.y)); }
V2 Ceil(const V2& v) { return V2(std::ceil(v.x), std::ceil(v.y)); }
double ClampComponent(double value, double low, double high)
{
    // The upper bound is tested first, and a value equal to either bound passes through. The
    // bounds are expected in order, low no greater than high.
    if (value > high) return high;
    if (low > value) return low;
    return value;
}
V2 Clamp(const V2& v, const V2& low, const V2& high)
{
    // Each axis has its own pair of bounds: (12, -3) held between (0, 0) and (10, 10) becomes (10,
    // 0).
    return V2(ClampComponent(v.x, low.x, high.x), ClampComponent(v.y, low.y, high.y));
}
float DistanceSquared(const V2& a, const V2& b)
{
    // The subtraction is done in doubles and narrowing waits until the end, so close points far
    // from the origin keep their difference.
    const double dx = a.x - b.x, dy = a.y - b.y;
    return ToFloat(dx * dx + dy * dy);
}
float Distance(const V2& a, const V2& b)
{
    const double dx = a.x - b.x, dy = a.y - b.y;
    return ToFloat(std::sqrt(dx * dx + dy * dy));
}
float Dot(const V2& a, const V2& b) { return ToFloat(a.x * b.x + a.y * b.y); }

V2 One() { return V2(1, 1); }
V2 UnitX() { return V2(1, 0); }
V2 UnitY() { return V2(0, 1); }

} // namespace

const MemberList* Vector2Members()
{
    // Rows that repeat a name, such as the two under .mul, are overloads told apart by their
    // operands. length, lengthSquared and angle are worked out from x and y and have no setter.
    static const MemberList rows{
        Pure(Property<&GetX, &SetX>("x")),
        Pure(Property<&GetY, &SetY>("y")),
        Pure(Property<&Length>("length", "__GetLength")),
        Pure(Property<&LengthSquared>("lengthSquared", "__GetLengthSquared")),
        Pure(Property<&Angle>("angle", "__GetAngle")),
        Pure(Ctor<&MakeZero>()),
        Pure(Ctor<&Make>()),
        Pure(Method<&Equal>(".eq", "operator==")),
        Pure(Method<&Add>(".add", "operator+")),
        Pure(Method<&Subtract>(".sub", "operator-")),
        Pure(Method<&Negate>(".sub", "operator-")),
        Pure(Method<&Multiply>(".mul", "operator*")),
        Pure(Method<&Scale>(".mul", "operator*")),
        Pure(Method<&Divide>(".div", "operator/")),
        Pure(Method<&DivideBy>(".div", "operator/")),
        Pure(Method<&ToText>("__tostring", "ToString")),
        Pure(Method<&ToJsonText>("toJson", "ToJsonString")),
        Pure(Method<&FromJsonText>("fromJson", "FromJson")),
        Pure(Method<&AngleTo>("getAngleTo", "GetAngleTo")),
        Pure(Method<&AngleFrom>("getAngleFrom", "GetAngleFrom")),
    };
    return &rows;
}

const MemberList* Vector2Reopened()
{
    // These take their vectors as plain arguments by const reference and return new values, so
    // normalize or clamp leaves the script's original unchanged.
    static const MemberList rows{
        Pure(Static<&Clone>("clone")),
        Pure(Static<&Normalize>("normalize")),
        Pure(Static<&Max>("max")),
        Pure(Static<&Min>("min")),
        Pure(Static<&Floor>("floor")),
        Pure(Static<&Ceil>("ceil")),
        Pure(Static<&Clamp>("clamp")),
        Pure(Static<&Distance>("getDistance")),
        Pure(Static<&DistanceSquared>("getDistanceSquared")),
        Pure(Static<&Dot>("dot")),
    };
    return &rows;
}

// The constructor is tried with two numbers first, then with none.
const MemberList* Vector2Extension()
{
    // Of two rows with one name, the later is tried first, which is why the form with numbers
    // stands below the empty one. Keep that order in mind when adding another overload.
    static const MemberList rows{
        Pure(Static<&MakeZero>("new")),
        Pure(Static<&Make>("new")),
        Pure(StaticVar<&MakeZero>("zero")),
        Pure(StaticVar<&One>("one")),
        Pure(StaticVar<&UnitX>("unitX")),
        Pure(StaticVar<&UnitY>("unitY")),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
