/*
 * Binds item definitions, item registry lookups and math helpers for Lua, as three member lists
 * that are each built on first use. Ids arrive as doubles and pass through CheckedId before they
 * index a table. The lookups read g_itemRegistry at call time, so the lists can be built before
 * the game data are loaded. Without a registry, item and ore-dictionary lookups throw, while the
 * group lookups answer an empty list or 0. The math helpers keep no state and depend only on their
 * arguments.
 */
#include "luaapi/itemdefbindings.h"

#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <tuple>
#include <vector>

#include <lua.hpp>

#include "items/itemregistry.h"
#include "luaapi/definitionlists.h"
#include "luaapi/gameluaclasses.h"
#include "script/bindings/luagraphicsvalues.h"
#include "script/bindings/luavalues.h"
#include "type/kvstring.h"

using namespace Kelvane::LuaBind;

// Turns a script's number into a 32-bit id by dropping the fraction, and names the calling
// function in the error. It sits outside the unnamed namespace, so it has external linkage.
int32_t CheckedId(double value, const char* function, const char* what)
{
    // The bounds are exclusive and one beyond the integer range, because the cast truncates
    // towards zero: 2147483647.9 still becomes 2147483647. The negated test also catches NaN,
    // which fails every comparison, and a cast of an unrepresentable value would be undefined
    // behaviour.
    if (!(value > -2147483649.0 && value < 2147483648.0))
        throw std::invalid_argument(Kelvane::IString("%s: the %s must be a finite number within 32 bits (got %g).", function, what, value).Str());
    return static_cast<int32_t>(value);
}

namespace {

// ---- Item --------------------------------------------------------------------------------------

Mod* ItemModOf(const Item& i) { return i.pMod; }
uint32_t ItemIdOf(const Item& i) { return static_cast<uint32_t>(i.id); }
// One accessor serves all six colour fields: the member pointer picks the packed value, which is
// unpacked on each read.
template <uint32_t Item::*M>
Kelvane::Color ItemColour(const Item& i)
{
    return Kelvane::Color::FromPacked(i.*M);
}
const std::vector<int32_t>& ItemOreDictionaryIds(const Item& i) { return i.oreDictionaryIDs.Vector(); }
int32_t FirePointCount(const Item& i) { return i.firePoints.Count(); }

// A copy: the fire points stay as the data gave them whatever a script does with the vector.
// An index outside the list gives (0, 0).
Kelvane::Vector2T<double> FirePoint(const Item& i, double index)
{
    // Written as a negated range test so that NaN also lands here. The range is checked before the
    // cast drops the fraction, so -0.5 gives (0, 0) instead of point 0, while 1.9 reads point 1.
    if (!(index >= 0.0 && index < static_cast<double>(i.firePoints.Count()))) return Kelvane::Vector2T<double>(0.0, 0.0);
    return i.firePoints[static_cast<int>(index)];
}

// A new table of references into the record, keys 1 .. n.
template <class T>
Pushed ReferenceTable(lua_State* L, const std::vector<T>& list, const char* typeName)
{
    lua_createtable(L, static_cast<int>(list.size()), 0);
    for (size_t k = 0; k < list.size(); ++k) {
        // The reference points at the element inside the record's vector, so it is good only as
        // long as that vector keeps its storage.
        PushReference(L, &list[k], typeName);
        // lua_rawseti pops the reference, which leaves the table on top for the next round and, at
        // the end, as the single result. The C++ index 0 becomes Lua key 1.
        lua_rawseti(L, -2, static_cast<int>(k + 1));
    }
    return Pushed{1};
}
Pushed ItemBuffs(lua_State* L, const Item& i) { return ReferenceTable(L, i.buffs.Vector(), "Buff"); }
Pushed ItemEnchantments(lua_State* L, const Item& i) { return ReferenceTable(L, i.enchantments.Vector(), "Enchantment"); }

// ---- ItemUtils --------------------------------------------------------------------------------

const ItemRegistry& Items(const char* function)
{
    // The registry pointer is null until the game data are loaded. Callers get a reference only
    // after this test, so they need no null check of their own.
    if (g_itemRegistry == nullptr)
        throw std::runtime_error(Kelvane::IString("%s: there are no items (the game data are not loaded).", function).Str());
    return *g_itemRegistry;
}

// The row of an item id; ids below 1 have none (nullptr), ids past the table are an error.
const ItemTypeData* RowOf(double value, const char* function)
{
    const int32_t id = CheckedId(value, function, "item id");
    // Decided before the registry is asked for, so id 0 has no row even when no game data are
    // loaded. A value such as 0.5 has already been truncated to 0 and ends here too.
    if (id < 1) return nullptr;
    const ItemRegistry& r = Items(function);
    // Item ids count from 1, so an id equal to ItemCount() is still a valid row.
    if (id > r.ItemCount())
        throw std::out_of_range(Kelvane::IString("%s: the item id %d lies past the highest, %d.", function, id, r.ItemCount()).Str());
    return &r.Row(id);
}

int32_t GetType(double id)
{
    // A null row stands for an id below 1 and gives 0. An id past the table, or a missing
    // registry, has already thrown inside RowOf. GetToolType and GetMaxCount follow the same
    // pattern.
    const ItemTypeData* row = RowOf(id, "ItemUtils.GetType");
    return row ? row->type : 0;
}
int32_t GetToolType(double id)
{
    const ItemTypeData* row = RowOf(id, "ItemUtils.GetToolType");
    // The tool type is read only from rows of type TOOLS; any other item answers 0 whatever its
    // toolType field holds.
    return row && row->type == TOOLS ? row->toolType : 0;
}
int32_t GetMaxCount(double id)
{
    const ItemTypeData* row = RowOf(id, "ItemUtils.GetMaxCount");
    return row ? row->max : 0;
}

// Shared by every lookup outside its table: nothing can change it.
const std::vector<int32_t>& EmptyList()
{
    // Static, because callers return it by reference and it must outlive the call.
    static const std::vector<int32_t> empty;
    return empty;
}

const std::vector<int32_t>& GetOreDictionaryItemIDs(double value)
{
    const char* function = "ItemUtils.GetOreDictionaryItemIDs";
    const int32_t id = CheckedId(value, function, "ore-dictionary id");
    const ItemRegistry& r = Items(function);
    // Entry 0 is not offered to scripts, so the highest id is the size less one: a table of 5
    // entries accepts 1..4. An empty table gives -1, and then every id is refused.
    const int32_t last = static_cast<int32_t>(r.oreDictionaryItems.size()) - 1;
    if (id < 1 || id > last)
        throw std::out_of_range(Kelvane::IString("%s: the ore-dictionary id %d lies outside 1..%d.", function, id, last).Str());
    return r.oreDictionaryItems[static_cast<size_t>(id)].Vector();
}

const std::vector<int32_t>& GetGroupItemIDs(double value)
{
    const int32_t id = CheckedId(value, "ItemUtils.GetGroupItemIDs", "item-group id");
    const ItemRegistry* r = g_itemRegistry;
    // Group ids start at 0, unlike root-group ids. An unknown id or a missing registry gives the
    // empty list instead of an error, but a number that does not fit 32 bits has already thrown in
    // CheckedId.
    if (r == nullptr || id < 0 || id >= static_cast<int32_t>(r->groupItems.size())) return EmptyList();
    return r->groupItems[static_cast<size_t>(id)].enabledItemIds.Vector();
}

const std::vector<int32_t>& GetGroupIDsFromRootID(double value)
{
    const int32_t id = CheckedId(value, "ItemUtils.GetGroupIDsFromRootID", "root-group id");
    const ItemRegistry* r = g_itemRegistry;
    // Root-group ids start at 1 and are stored from index 0, so id 1 reads rootGroups[0] and an id
    // equal to the size is the last valid one.
    if (r == nullptr || id < 1 || id > static_cast<int32_t>(r->rootGroups.size())) return EmptyList();
    return r->rootGroups[static_cast<size_t>(id - 1)].groupIds.Vector();
}

int32_t GetRootGroupIconItemID(double value)
{
    const int32_t id = CheckedId(value, "ItemUtils.GetRootGroupIconItemID", "root-group id");
    const ItemRegistry* r = g_itemRegistry;
    // The same id range as in GetGroupIDsFromRootID, with 0 as the answer where no group exists.
    if (r == nullptr || id < 1 || id > static_cast<int32_t>(r->rootGroups.size())) return 0;
    return r->rootGroups[static_cast<size_t>(id - 1)].iconItemId;
}

int32_t MaxRootGroupCount() { return g_itemRegistry ? static_cast<int32_t>(g_itemRegistry->rootGroups.size()) : 0; }

// ---- Utils --------------------------------------------------------------------------------------

constexpr double kPi = 3.1415926535898;
constexpr double kTwoPi = 6.2831853071796;

// Integer arithmetic in 64 bits: the 32-bit arguments' extremes (-2^31 and -1) would overflow.
double PositiveMod(int32_t a, int32_t b)
{
    if (b == 0) return 0;
    int64_t r = static_cast<int64_t>(a) % b;
    // The C++ remainder takes the sign of the dividend: -7 % 3 is -1, and adding 3 gives 2.
    if (r < 0) r += b;
    return static_cast<double>(r);
}

double FloorDivide(int32_t a, int32_t b)
{
    if (b == 0) return 0;
    int64_t q = static_cast<int64_t>(a) / b;
    // C++ division truncates towards zero, so -7 / 3 is -2 and has to be lowered to -3. An exact
    // quotient such as -6 / 3 has no remainder and stays -2.
    if (a < 0 && static_cast<int64_t>(a) % b != 0) q -= 1;
    return static_cast<double>(q);
}

double GetDistance(double dx, double dy) { return std::sqrt(dx * dx + dy * dy); }
double GetPointsDistance(double x1, double y1, double x2, double y2) { return GetDistance(x2 - x1, y2 - y1); }

// Projects the point onto the line through a and b, then measures to the nearest place on the
// segment. For a = (0, 0), b = (10, 0) and p = (5, 3), t is 50, l is 100 and k is 0.5, so the
// nearest place is (5, 0) and the distance is 3.
double GetPointSegmentDistance(double px, double py, double ax, double ay, double bx, double by)
{
    const double dx = bx - ax, dy = by - ay;
    const double t = (px - ax) * dx + (py - ay) * dy;
    // The point lies before a. A segment of zero length also ends here, since t is then 0, which
    // keeps the later division by l away from zero.
    if (t <= 0) return GetDistance(px - ax, py - ay);
    const double l = dx * dx + dy * dy;
    // t is still scaled by the squared length, so it is compared with l and not with 1; from there
    // on b is the nearest place.
    if (t >= l) return GetDistance(px - bx, py - by);
    const double k = t / l;
    return GetDistance(px - (ax + dx * k), py - (ay + dy * k));
}

// atan2 takes y first. The result is in radians between -pi and pi, and (0, 0) gives 0.
double GetAngle(double dx, double dy) { return std::atan2(dy, dx); }

// Brings an angle to between -pi and pi in one step, with ceil counting the full turns to remove
// or add. For 7, (7 - pi) / 2pi is about 0.61, so one turn goes and about 0.717 is left; -4 gains
// one turn and becomes about 2.283.
double FixAngle(double a)
{
    if (a >= kPi) return a - std::ceil((a - kPi) / kTwoPi) * kTwoPi;
    if (a < -kPi) return a + std::ceil((-a - kPi) / kTwoPi) * kTwoPi;
    return a;
}

// The phase (time mod period) x 2pi / period, the remainder in single precision; a period of 0
// has no phase.
double Phase(const char* function, int32_t time, int32_t period, int32_t offset)
{
    if (period == 0) throw std::invalid_argument(Kelvane::IString("%s: the period must not be 0.", function).Str());
    // Widened to 64 bits because the lowest 32-bit value % -1 would overflow. A negative time
    // keeps a negative remainder, which the sine and cosine take as it is.
    const float m = static_cast<float>(static_cast<int64_t>(time) % period);
    // The offset is added in radians and is not scaled by the period. Time 75 with period 60 and
    // offset 0 leaves 15, a quarter of the period, so the phase is pi / 2 and SinValue gives 1.
    return static_cast<double>(offset) + static_cast<double>(m) * kTwoPi / static_cast<double>(period);
}
double SinValue(int32_t time, int32_t period, Opt<int32_t> offset) { return std::sin(Phase("Utils.SinValue", time, period, offset)); }
double CosValue(int32_t time, int32_t period, Opt<int32_t> offset) { return std::cos(Phase("Utils.CosValue", time, period, offset)); }

double ToTargetValue(double value, double target, double step)
{
    // A step longer than the gap would overshoot, so the target itself is returned and repeated
    // calls settle there. From 10 towards 4 by 3 the values are 7, then 4; a gap equal to the step
    // lands on the target through the line below.
    if (step > std::fabs(value - target)) return target;
    return value > target ? value - step : value + step;
}

double SlowSpeed1D(double v, double amount)
{
    // Stops at 0 instead of letting the speed change sign: 5 slowed by 2 is 3, -5 is -3, and 1 is
    // 0.
    if (amount > std::fabs(v)) return 0;
    return v > 0 ? v - amount : v + amount;
}

// Splits the amount over the axes by the direction of travel, so both shrink in proportion and the
// heading is kept. (3, 4) slowed by 1 loses 0.6 and 0.8 and becomes (2.4, 3.2), a speed of 4
// instead of 5. The absolute values are needed because SlowSpeed1D expects a magnitude and handles
// the sign itself.
std::tuple<double, double> SlowSpeed2D(double vx, double vy, double amount)
{
    const double theta = std::atan2(vy, vx);
    return std::make_tuple(SlowSpeed1D(vx, std::fabs(std::cos(theta) * amount)), SlowSpeed1D(vy, std::fabs(std::sin(theta) * amount)));
}

std::tuple<double, double> GetXYFromPolar(double radius, double angle, Opt<double> ignoredA, Opt<double> ignoredB)
{
    (void)ignoredA;
    (void)ignoredB;
    return std::make_tuple(radius * std::cos(angle), radius * std::sin(angle));
}

// Turns the vector about the origin by an angle in radians; (1, 0) turned by pi / 2 becomes (0,
// 1), apart from rounding.
std::tuple<double, double> RotateXY(double x, double y, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    return std::make_tuple(x * c - y * s, x * s + y * c);
}

// Adds a push to the velocity and then limits the result to maxSpeed along its new heading. (3, 0)
// pushed by 4 at angle 0 is (7, 0); a limit of 5 gives (5, 0), while a limit of 10 leaves it at
// (7, 0).
std::tuple<double, double> ForceSpeed2D(double vx, double vy, double force, double angle, double maxSpeed)
{
    const double nx = vx + std::cos(angle) * force, ny = vy + std::sin(angle) * force;
    const double theta = std::atan2(ny, nx);
    const double cx = std::cos(theta) * maxSpeed, cy = std::sin(theta) * maxSpeed;
    // With a positive limit, cx and cy point the same way as nx and ny, so min on the positive
    // side and max on the negative side both keep the value nearer to 0.
    return std::make_tuple(cx >= 0 ? std::min(cx, nx) : std::max(cx, nx), cy >= 0 ? std::min(cy, ny) : std::max(cy, ny));
}

// The unit of a pixel coordinate; one whose unit lies outside 32 bits (or is not a number) has none.
int32_t Cell(double coordinate)
{
    // A unit is 16 pixels wide. Floor, not truncation, keeps negative coordinates in the right
    // unit: 35 gives 2 and -1 gives -1, not 0.
    const double unit = std::floor(coordinate * 0.0625);
    // Tested before the cast, which would be undefined for a value outside 32 bits; the negated
    // form turns NaN away as well.
    if (!(unit >= -2147483648.0 && unit <= 2147483647.0))
        throw std::invalid_argument(Kelvane::IString("Utils.Cell: the coordinate %g has no unit within 32 bits.", coordinate).Str());
    return static_cast<int32_t>(unit);
}

} // namespace

// Plain fields are bound straight through their member pointers. Colours, ids, ore-dictionary ids,
// fire points, buffs and enchantments go through the accessors above, which convert or wrap the
// stored value.
const MemberList& ItemDefinitionMembers()
{
    static const MemberList rows{
        Pure(Property<&ItemModOf>("mod", "pMod")),
        Pure(Property<&ItemIdOf>("id", "__GetID")),
        Pure(Var<&Item::idName>("idName", nullptr, true)),
        Pure(Var<&Item::iconTextureLocation>("iconTextureLocation", nullptr, true)),
        Pure(Var<&Item::entityTextureLocation>("entityTextureLocation", nullptr, true)),
        Pure(Property<&ItemColour<&Item::iconColor>>("iconColor")),
        Pure(Property<&ItemColour<&Item::iconColor2>>("iconColor2")),
        Pure(Property<&ItemColour<&Item::iconColor3>>("iconColor3")),
        Pure(Property<&ItemColour<&Item::iconColor4>>("iconColor4")),
        Pure(Property<&ItemColour<&Item::iconColor5>>("iconColor5")),
        Pure(Property<&ItemColour<&Item::iconColor6>>("iconColor6")),
        Pure(Var<&Item::maxStackSize>("maxStackSize", nullptr, true)),
        Pure(Var<&Item::speed>("speed", nullptr, true)),
        Pure(Var<&Item::deviation>("deviation", nullptr, true)),
        Pure(Var<&Item::noConsumeChance>("noConsumeChance", nullptr, true)),
        Pure(Var<&Item::efficiency>("efficiency", nullptr, true)),
        Pure(Var<&Item::type>("type", nullptr, true)),
        Pure(Var<&Item::blockID>("blockID", nullptr, true)),
        Pure(Var<&Item::wireID>("wireID", nullptr, true)),
        Pure(Var<&Item::shootTimes>("shootTimes", nullptr, true)),
        Pure(Var<&Item::maxDurable>("maxDurable", nullptr, true)),
        Pure(Var<&Item::coldTime>("coldTime", nullptr, true)),
        Pure(Var<&Item::entityWidth>("entityWidth", nullptr, true)),
        Pure(Var<&Item::entityHeight>("entityHeight", nullptr, true)),
        Pure(Var<&Item::entityOffsetX>("entityOffsetX", nullptr, true)),
        Pure(Var<&Item::entityOffsetY>("entityOffsetY", nullptr, true)),
        Pure(Var<&Item::handX>("handX", nullptr, true)),
        Pure(Var<&Item::handY>("handY", nullptr, true)),
        Pure(Var<&Item::groupID>("groupID", nullptr, true)),
        Pure(Var<&Item::toolGrade>("toolGrade", nullptr, true)),
        Pure(Property<&ItemOreDictionaryIds>("oreDictionaryIDs")),
        Pure(Var<&Item::hasEntity>("hasEntity", nullptr, true)),
        Pure(Var<&Item::isBlock>("isBlock", nullptr, true)),
        Pure(Var<&Item::isTool>("isTool", nullptr, true)),
        Pure(Var<&Item::isMaterial>("isMaterial", nullptr, true)),
        Pure(Var<&Item::isProjectile>("isProjectile", nullptr, true)),
        Pure(Var<&Item::isWire>("isWire", nullptr, true)),
        Pure(Var<&Item::twoHands>("twoHands", nullptr, true)),
        Pure(Var<&Item::shootable>("shootable", nullptr, true)),
        Pure(Var<&Item::toolType>("toolType", nullptr, true)),
        Pure(Var<&Item::toolGradeName>("toolGradeName", nullptr, true)),
        Pure(Var<&Item::usePosture>("usePosture", nullptr, true)),
        Pure(Var<&Item::ammoID>("ammoID", nullptr, true)),
        Pure(Var<&Item::ammoLevel>("ammoLevel", nullptr, true)),
        Pure(Var<&Item::shootProjectileID>("shootProjectileID", nullptr, true)),
        Pure(Var<&Item::projectileID>("projectileID", nullptr, true)),
        Pure(Var<&Item::fuelTime>("fuelTime", nullptr, true)),
        Pure(Var<&Item::fuelReturnItemID>("fuelReturnItemID", nullptr, true)),
        Pure(Var<&Item::showHair>("showHair", nullptr, true)),
        Pure(Var<&Item::useSoundID>("useSoundID", nullptr, true)),
        Pure(Var<&Item::useSoundGroupID>("useSoundGroupID", nullptr, true)),
        // The record's own: a script that writes through it changes the item for every user.
        Pure(Var<&Item::baseAttack>("baseAttack", nullptr, true)),
        Pure(Var<&Item::defense>("defense", nullptr, true)),
        Pure(Var<&Item::eatable>("eatable", nullptr, true)),
        Pure(Var<&Item::canThrow>("canThrow", nullptr, true)),
        Pure(Var<&Item::addHealth>("addHealth", nullptr, true)),
        Pure(Var<&Item::addMagic>("addMagic", nullptr, true)),
        Pure(Var<&Item::addMaxMagic>("addMaxMagic", nullptr, true)),
        Pure(Var<&Item::food>("food", nullptr, true)),
        Pure(Var<&Item::foodSaturation>("foodSaturation", nullptr, true)),
        Pure(Var<&Item::consumeMana>("consumeMana", nullptr, true)),
        Pure(Var<&Item::isSeed>("isSeed", nullptr, true)),
        Pure(Property<&FirePointCount>("firePointCount", "__FirePointCount")),
        Pure(Method<&FirePoint>("GetFirePoint", "GetFirePoint")),
        // The base mod's player script reads the attack under this name.
        Pure(Var<&Item::damage>("damage", nullptr, true)),
        Pure(Property<&ItemBuffs>("buffs")),
        Pure(Property<&ItemEnchantments>("enchantments")),
    };
    return rows;
}

const MemberList& ItemUtilsMembers()
{
    static const MemberList rows{
        Static<&GetType>("GetType"),
        Static<&GetToolType>("GetToolType"),
        Static<&GetMaxCount>("GetMaxCount"),
        Static<&GetMaxCount>("GetMaxCount"),
        Static<&GetOreDictionaryItemIDs>("GetOreDictionaryItemIDs"),
        Static<&GetGroupItemIDs>("GetGroupItemIDs"),
        Static<&GetGroupIDsFromRootID>("GetGroupIDsFromRootID"),
        Static<&GetRootGroupIconItemID>("GetRootGroupIconItemID"),
        Pure(StaticVar<&MaxRootGroupCount>("MaxRootGroupCount")),
    };
    return rows;
}

// The constants carry single-precision values, while the functions compute with the longer kPi and
// kTwoPi. The difference shows at the edges: the script's PI, 3.14159274, is slightly above kPi,
// so FixAngle takes a full turn off it and returns about -3.14159257.
const MemberList& MathUtilsMembers()
{
    static const MemberList rows{
        Constant("E", 2.71828175),
        Constant("LOG2E", 1.442695),
        Constant("LOG10E", 0.4342945),
        Constant("PI", 3.14159274),
        Constant("TWO_PI", 6.28318548),
        Constant("PI_OVER_2", 1.57079637),
        Constant("PI_OVER_4", 0.7853982),
        Pure(Static<&PositiveMod>("PositiveMod")),
        Pure(Static<&FloorDivide>("FloorDivide")),
        Pure(Static<&GetPointsDistance>("GetPointsDistance")),
        Pure(Static<&GetDistance>("GetDistance")),
        Pure(Static<&GetPointSegmentDistance>("GetPointSegmentDistance")),
        Pure(Static<&GetAngle>("GetAngle")),
        Pure(Static<&FixAngle>("FixAngle")),
        Pure(Static<&SinValue>("SinValue")),
        Pure(Static<&CosValue>("CosValue")),
        Pure(Static<&ToTargetValue>("ToTargetValue")),
        Pure(Static<&SlowSpeed2D>("SlowSpeed2D")),
        Pure(Static<&SlowSpeed1D>("SlowSpeed1D")),
        Pure(Static<&GetXYFromPolar>("GetXYFromPolar")),
        Pure(Static<&RotateXY>("RotateXY")),
        Pure(Static<&ForceSpeed2D>("ForceSpeed2D")),
        Pure(Static<&Cell>("Cell")),
    };
    return rows;
}
