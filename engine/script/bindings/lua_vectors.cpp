// Vector2, Vector3 and Vector4: components stored as doubles but given in single precision,
// length, arithmetic operators, text and JSON forms, the static helpers of the reopened tables, the
// extension's constructors and the constant vectors. One template holds what the three share.
#include <cmath>
#include <vector>

#include "script/bindings/luacatalogue.h"
#include "script/bindings/luaforms.h"
#include "script/bindings/luavalues.h"
#include "script/bindings/luavectormath.h"

namespace Kelvane {
namespace LuaBind {

namespace {

// Supplies the shared Lua functions of a vector type V as static members, so that their addresses
// can serve as template arguments of Method, Static and Property. Component access goes through
// Components<V>::list, a list of pointers to data members, which lets the same code fit two, three
// or four components. AddComponentRows, AddOperatorRows and ReopenedRows turn the functions into
// Member rows; the list functions further down add each type's own rows and build a MemberList.
// Row order matters where a name repeats, because DispatchGroup tries later rows first.
template <class V>
struct VectorBinding {
    // A compile-time constant, as the if constexpr choices in Normalize and AddComponentRows
    // require.
    static constexpr int kCount = sizeof(Components<V>::list) / sizeof(Components<V>::list[0]);

    template <int I>
    static double Get(const V& v)
    {
        return v.*Components<V>::list[I];
    }
    // The float parameter rounds the value on the way in: 0.1 from Lua reads back through Get as
    // about 0.10000000149.
    template <int I>
    static void Set(V& v, float value)
    {
        v.*Components<V>::list[I] = value;
    }

    static double LengthSquared(const V& v) { return Dot(v, v); }
    static double Length(const V& v) { return std::sqrt(Dot(v, v)); }

    // Uses V's own operator==, so whether near values count as equal is decided there.
    static bool Equal(const V& a, const V& b) { return a == b; }
    static V Add(const V& a, const V& b) { return Zip(a, b, [](double x, double y) { return x + y; }); }
    static V Subtract(const V& a, const V& b) { return Zip(a, b, [](double x, double y) { return x - y; }); }
    static V Negate(const V& a) { return Map(a, [](double x) { return -x; }); }
    static V Multiply(const V& a, const V& b) { return Zip(a, b, [](double x, double y) { return x * y; }); }
    static V Scale(const V& a, float s) { return Scaled(a, s); }
    // Divides each component directly. DivideBy multiplies by a reciprocal that is already
    // rounded, so for a divisor such as 3 the two can differ in the last bit.
    static V Divide(const V& a, const V& b) { return Zip(a, b, [](double x, double y) { return x / y; }); }
    // The factor 1/s is taken in double precision.
    static V DivideBy(const V& a, float s) { return Scaled(a, 1.0 / static_cast<double>(s)); }

    static IString ToText(const V& v) { return v.ToString(); }
    static std::string ToJsonText(const V& v) { return JsonText(v.ToJson()); }
    // Changes v in place, and only inside the callback: if ReadJsonObject does not call it, v
    // keeps its components.
    static void FromJsonText(V& v, const char* text)
    {
        ReadJsonObject(text, [&](const Json& json) { v.FromJson(json); });
    }

    static V Clone(const V& v) { return v; }
    // Vector3 takes its length in single precision, the others in double precision.
    static V Normalize(const V& v)
    {
        if constexpr (kCount == 3) {
            return NormalizedBySingleLength(v);
        } else {
            const double s = Dot(v, v);
            // A vector whose squared length is exactly 1 comes back untouched, which avoids fresh
            // rounding. Otherwise (3, 4) gives s = 25 and a factor of 0.2, so about (0.6, 0.8).
            return s == 1.0 ? v : Scaled(v, 1.0 / std::sqrt(s));
        }
    }
    // A comparison with NaN is false, so the second operand wins then: NaN against 1 gives 1, but
    // 1 against NaN gives NaN. Min behaves the same way.
    static V Max(const V& a, const V& b) { return Zip(a, b, [](double x, double y) { return x > y ? x : y; }); }
    static V Min(const V& a, const V& b) { return Zip(a, b, [](double x, double y) { return x < y ? x : y; }); }
    static V Floor(const V& v) { return Map(v, [](double x) { return std::floor(x); }); }
    static V Ceil(const V& v) { return Map(v, [](double x) { return std::ceil(x); }); }
    static V Clamp(const V& value, const V& low, const V& high)
    {
        V r;
        for (auto c : Components<V>::list) {
            const double x = value.*c;
            // The upper bound is tested first and wins when x exceeds it, even if the bounds are
            // crossed: with low 5 and high 1, x = 3 gives 1 while x = 0 gives 5. A NaN x fails
            // both tests and passes through.
            r.*c = x > high.*c ? high.*c : (low.*c > x ? low.*c : x);
        }
        return r;
    }
    static float DistanceSquared(const V& a, const V& b)
    {
        const V d = Subtract(a, b);
        return ToFloat(Dot(d, d));
    }
    // Narrows to float only after the square root, so the sum of squares keeps double precision:
    // (1, 2) and (4, 6) differ by (-3, -4), giving 25 and then 5.
    static float Distance(const V& a, const V& b)
    {
        const V d = Subtract(a, b);
        return ToFloat(std::sqrt(Dot(d, d)));
    }
    static float DotProduct(const V& a, const V& b) { return ToFloat(Dot(a, b)); }

    // The component variables, then length and lengthSquared.
    static void AddComponentRows(std::vector<Member>& rows)
    {
        static const char* const names[] = {"x", "y", "z", "w"};
        AddComponent<0>(rows, names);
        AddComponent<1>(rows, names);
        // This must be if constexpr: a plain if would still instantiate Get<2> for a two-component
        // type and index past the end of its list.
        if constexpr (kCount > 2) AddComponent<2>(rows, names);
        if constexpr (kCount > 3) AddComponent<3>(rows, names);
        // Given a getter only, so RegisterVariable makes no .set entry for it.
        rows.push_back(Pure(Property<&Length>("length", "__GetLength")));
        rows.push_back(Pure(Property<&LengthSquared>("lengthSquared", "__GetLengthSquared")));
    }
    template <int I>
    static void AddComponent(std::vector<Member>& rows, const char* const* names)
    {
        rows.push_back(Pure(Property<&Get<I>, &Set<I>>(names[I])));
    }
    // The operators and the text and JSON forms; extra rows go between the last .div and
    // __tostring.
    static void AddOperatorRows(std::vector<Member>& rows, std::initializer_list<Member> extra = {})
    {
        // A group counts as pure only when all its overloads are, so one row without Pure would
        // bring the HoldsReports check back for every overload of that name.
        rows.push_back(Pure(Method<&Equal>(".eq", "operator==")));
        rows.push_back(Pure(Method<&Add>(".add", "operator+")));
        rows.push_back(Pure(Method<&Subtract>(".sub", "operator-")));
        // Shares the .sub group with Subtract and, being registered later, is tried before it. In
        // the same way Scale is tried before Multiply and DivideBy before Divide; an overload that
        // returns a negative result passes the call to the next.
        rows.push_back(Pure(Method<&Negate>(".sub", "operator-")));
        rows.push_back(Pure(Method<&Multiply>(".mul", "operator*")));
        rows.push_back(Pure(Method<&Scale>(".mul", "operator*")));
        rows.push_back(Pure(Method<&Divide>(".div", "operator/")));
        rows.push_back(Pure(Method<&DivideBy>(".div", "operator/")));
        rows.insert(rows.end(), extra);
        rows.push_back(Pure(Method<&ToText>("__tostring", "ToString")));
        rows.push_back(Pure(Method<&ToJsonText>("toJson", "ToJsonString")));
        rows.push_back(Pure(Method<&FromJsonText>("fromJson", "FromJson")));
    }
    // The functions of the reopened table; extra rows follow dot.
    static std::vector<Member> ReopenedRows(std::initializer_list<Member> extra = {})
    {
        std::vector<Member> rows{
            Pure(Static<&Clone>("clone")),
            Pure(Static<&Normalize>("normalize")),
            Pure(Static<&Max>("max")),
            Pure(Static<&Min>("min")),
            Pure(Static<&Floor>("floor")),
            Pure(Static<&Ceil>("ceil")),
            Pure(Static<&Clamp>("clamp")),
            Pure(Static<&Distance>("getDistance")),
            Pure(Static<&DistanceSquared>("getDistanceSquared")),
            Pure(Static<&DotProduct>("dot")),
        };
        rows.insert(rows.end(), extra);
        return rows;
    }
};

using B2 = VectorBinding<V2>;
using B3 = VectorBinding<V3>;
using B4 = VectorBinding<V4>;

// Serves three kinds of row: the constructor without arguments, the extension's new and the
// constant zero. Zero3 and Zero4 do the same.
V2 Zero2() { return V2(0, 0); }
V2 Make2(float x, float y) { return V2(x, y); }
// In radians from -pi to pi, counted from the x axis: (0, 1) gives about 1.5708.
float Angle(const V2& v) { return ToFloat(std::atan2(v.y, v.x)); }
// The direction of the line from self to other, not the angle between two vectors: from (1, 1) to
// (1, 3) it is atan2(2, 0), about 1.5708. AngleFrom swaps the ends and gives about -1.5708 for the
// same pair.
float AngleTo(const V2& self, const V2& other) { return ToFloat(std::atan2(other.y - self.y, other.x - self.x)); }
float AngleFrom(const V2& self, const V2& other) { return ToFloat(std::atan2(self.y - other.y, self.x - other.x)); }
V2 One2() { return V2(1, 1); }
V2 UnitX2() { return V2(1, 0); }
V2 UnitY2() { return V2(0, 1); }

V3 Zero3() { return V3(0, 0, 0); }
V3 Make3(float x, float y, float z) { return V3(x, y, z); }
V3 Make3From2(const V2& v, float z) { return V3(v.x, v.y, z); }
V3 One3() { return V3(1, 1, 1); }
V3 UnitX3() { return V3(1, 0, 0); }
V3 UnitY3() { return V3(0, 1, 0); }
V3 UnitZ3() { return V3(0, 0, 1); }
V3 Back3() { return V3(0, 0, -1); }
V3 Left3() { return V3(-1, 0, 0); }
V3 Down3() { return V3(0, -1, 0); }

V4 Zero4() { return V4(0, 0, 0, 0); }
V4 Make4(float x, float y, float z, float w) { return V4(x, y, z, w); }
V4 Make4From3(const V3& v, float w) { return V4(v.x, v.y, v.z, w); }
V4 Make4From2(const V2& v, float z, float w) { return V4(v.x, v.y, z, w); }
V4 One4() { return V4(1, 1, 1, 1); }
V4 UnitX4() { return V4(1, 0, 0, 0); }
V4 UnitY4() { return V4(0, 1, 0, 0); }
V4 UnitZ4() { return V4(0, 0, 1, 0); }
V4 UnitW4() { return V4(0, 0, 0, 1); }

} // namespace

// The list is a function-local static, built on the first call and then kept. It has to outlive
// the Lua state, because the closures made from it hold the plain addresses of its rows and
// groups.
const MemberList* Vector2Members()
{
    static const MemberList list = [] {
        std::vector<Member> rows;
        B2::AddComponentRows(rows);
        rows.push_back(Pure(Property<&Angle>("angle", "__GetAngle")));
        // Constructor rows are collected under both new and new_local, and Register also sets the
        // latter group as .call.
        rows.push_back(Pure(Ctor<&Zero2>()));
        rows.push_back(Pure(Ctor<&Make2>()));
        B2::AddOperatorRows(rows, {Pure(Method<&AngleTo>("getAngleTo", "GetAngleTo")),
                                   Pure(Method<&AngleFrom>("getAngleFrom", "GetAngleFrom"))});
        // Constructed directly in the static, without a copy: the groups inside hold pointers to
        // the list's own rows, which a copied list would not redirect.
        return MemberList(std::move(rows));
    }();
    return &list;
}

const MemberList* Vector2Reopened()
{
    // Overloads are grouped within one MemberList only. Registering a name again in the same table
    // from another list replaces the earlier function instead of adding an overload.
    static const MemberList list(B2::ReopenedRows());
    return &list;
}

// The constructor is tried with two numbers first, then with none.
const MemberList* Vector2Extension()
{
    static const MemberList rows{
        Pure(Static<&Zero2>("new")),     Pure(Static<&Make2>("new")),       Pure(StaticVar<&Zero2>("zero")),
        Pure(StaticVar<&One2>("one")),   Pure(StaticVar<&UnitX2>("unitX")), Pure(StaticVar<&UnitY2>("unitY")),
    };
    return &rows;
}

const MemberList* Vector3Members()
{
    static const MemberList list = [] {
        std::vector<Member> rows;
        B3::AddComponentRows(rows);
        rows.push_back(Pure(Ctor<&Zero3>()));
        rows.push_back(Pure(Ctor<&Make3>()));
        rows.push_back(Pure(Ctor<&Make3From2>()));
        B3::AddOperatorRows(rows);
        return MemberList(std::move(rows));
    }();
    return &list;
}

const MemberList* Vector3Reopened()
{
    // The cross product exists only for three components, so it comes in as an extra row and not
    // from the template.
    static const MemberList list(B3::ReopenedRows({Pure(Static<&Cross>("cross"))}));
    return &list;
}

// Tried from a Vector2 and a number, then three numbers, then none.
const MemberList* Vector3Extension()
{
    // The direction names reuse the axis functions: forward is +z, right is +x and up is +y, so a
    // change to UnitX3, UnitY3 or UnitZ3 alters two constants at once.
    static const MemberList rows{
        Pure(Static<&Zero3>("new")),        Pure(Static<&Make3>("new")),        Pure(Static<&Make3From2>("new")),
        Pure(StaticVar<&Zero3>("zero")),    Pure(StaticVar<&One3>("one")),      Pure(StaticVar<&UnitX3>("unitX")),
        Pure(StaticVar<&UnitY3>("unitY")),  Pure(StaticVar<&UnitZ3>("unitZ")),  Pure(StaticVar<&UnitZ3>("forward")),
        Pure(StaticVar<&Back3>("back")),    Pure(StaticVar<&Left3>("left")),    Pure(StaticVar<&UnitX3>("right")),
        Pure(StaticVar<&UnitY3>("up")),     Pure(StaticVar<&Down3>("down")),
    };
    return &rows;
}

const MemberList* Vector4Members()
{
    static const MemberList list = [] {
        std::vector<Member> rows;
        B4::AddComponentRows(rows);
        rows.push_back(Pure(Ctor<&Zero4>()));
        rows.push_back(Pure(Ctor<&Make4>()));
        rows.push_back(Pure(Ctor<&Make4From3>()));
        rows.push_back(Pure(Ctor<&Make4From2>()));
        B4::AddOperatorRows(rows);
        return MemberList(std::move(rows));
    }();
    return &list;
}

const MemberList* Vector4Reopened()
{
    static const MemberList list(B4::ReopenedRows());
    return &list;
}

// Tried from a Vector2 and two numbers, a Vector3 and a number, four numbers, then none.
const MemberList* Vector4Extension()
{
    // The four rows named new become one function, set once at the place of the first; their order
    // here decides only which overload is tried first.
    static const MemberList rows{
        Pure(Static<&Zero4>("new")),       Pure(Static<&Make4>("new")),       Pure(Static<&Make4From3>("new")),
        Pure(Static<&Make4From2>("new")),  Pure(StaticVar<&Zero4>("zero")),   Pure(StaticVar<&One4>("one")),
        Pure(StaticVar<&UnitX4>("unitX")), Pure(StaticVar<&UnitY4>("unitY")), Pure(StaticVar<&UnitZ4>("unitZ")),
        Pure(StaticVar<&UnitW4>("unitW")),
    };
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
