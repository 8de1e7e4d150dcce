// EntityNS.Active, SkeletonNS.Entity and PlayerNS.Entity: the scripts' view of the entity base
// record, of the skeletons scripts pose and draw, and of a player, with the PlayerUtils and
// LightingUtils constants that follow the player class.
//
// Positions and speeds feed the collider and the motion packets, so their setters (and every
// function that computes them) refuse values that are not finite, as do the movement properties
// the motion step multiplies speeds by.
#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <lua.hpp>

#include "advancements/advancementregistry.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "luaapi/bufflists.h"
#include "luaapi/containerbindings.h"
#include "luaapi/gameluaclasses.h"
#include "luaapi/playeractions.h"
#include "luaapi/runtimeentities.h"
#include "net/envirmentclient.h"
#include "net/scriptworld.h"
#include "players/playeradvancements.h"
#include "players/playerserver.h"
#include "players/saverecord.h"
#include "scripting/itemscripts.h"
#include "scripting/playerscripts.h"
#include "render/skeletonrenderer.h"
#include "script/bindings/luacompiledpaths.h"
#include "scripting/operatedmod.h"
#include "scripting/scriptrandom.h"
#include "world/rays.h"
#include "worldgen/biomes.h"

using namespace Kelvane::LuaBind;
using EntityNS::Active;
using PlayerNS::Entity;

namespace {

void RequireFinite(double value, const char* name)
{
    if (!std::isfinite(value)) throw std::invalid_argument(std::string(name) + " must be a finite number");
}

// ---- EntityNS.Active ------------------------------------------------------------------------------

double GetX(const Active& a) noexcept { return a.x; }
void SetX(Active& a, double v) {
    RequireFinite(v, "x");
    a.x = v;
}
double GetY(const Active& a) noexcept { return a.y; }
void SetY(Active& a, double v) {
    RequireFinite(v, "y");
    a.y = v;
}
double GetSpeedX(const Active& a) noexcept { return a.spx; }
void SetSpeedX(Active& a, double v) {
    RequireFinite(v, "speedX");
    a.spx = v;
}
double GetSpeedY(const Active& a) noexcept { return a.spy; }
void SetSpeedY(Active& a, double v) {
    RequireFinite(v, "speedY");
    a.spy = v;
}

template <uint8_t Bit>
bool StateBit(const Active& a) noexcept
{
    return a.HasState(Bit);
}
template <uint8_t Bit>
void SetStateBit(Active& a, bool on)
{
    a.SetState(Bit, on);
}
bool CheckBlock(const Active& a) noexcept { return a.HasControl(EntityNS::CONTROL_CHECK_BLOCK); }
void SetCheckBlock(Active& a, bool on) { a.SetControl(EntityNS::CONTROL_CHECK_BLOCK, on); }

int32_t FrameIndex(const Active& a) { return a.GetFrameIndex(); }
double CenterX(const Active& a) noexcept { return a.x + a.width / 2; }
double CenterY(const Active& a) noexcept { return a.y + a.height / 2; }
int32_t UnitOf(double pixels)
{
    const double unit = std::floor(pixels / 16.0);
    return FromLuaNumber<int32_t>(unit);
}
int32_t CenterXi(const Active& a) { return UnitOf(CenterX(a)); }
int32_t CenterYi(const Active& a) { return UnitOf(CenterY(a)); }
double RightX(const Active& a) noexcept { return a.x + a.width; }
double BottomY(const Active& a) noexcept { return a.y + a.height; }

// A draw of the generator that is current on the entity's side: the entity's own seed while one
// of its hooks runs.
int SideDraw(const Active& a) { return ScriptRandom::Next(a.IsServerSide() ? ScriptSide::SERVER : ScriptSide::CLIENT); }
double RandX(const Active& a) { return a.width > 0 ? a.x + SideDraw(a) % a.width : a.x; }
double RandY(const Active& a) { return a.height > 0 ? a.y + SideDraw(a) % a.height : a.y; }
double SpeedAngle(const Active& a) { return std::atan2(a.spy, a.spx); }

Hitbox& FillScratch(Active& a, double x, double y, int32_t w, int32_t h, double angle)
{
    a.scratchBox = Hitbox{x, y, w, h, angle};
    return a.scratchBox;
}
// The box queries write the entity's scratch record; reading is all a script does with them.
Hitbox& GetHitbox(const Active& a)
{
    Active& m = const_cast<Active&>(a);
    return FillScratch(m, a.x, a.y, a.width, a.height, a.rotateAngle);
}
Hitbox& GetAABB(const Active& a)
{
    Active& m = const_cast<Active&>(a);
    return FillScratch(m, a.x, a.y, a.width, a.height, 0.0);
}
Hitbox& GetMinAABB(const Active& a)
{
    const int32_t hw = a.width / 2, hh = a.height / 2;
    const double c = std::cos(a.rotateAngle), s = std::sin(a.rotateAngle);
    const double cx = a.x + hw, cy = a.y + hh;
    const int32_t W = FromLuaNumber<int32_t>(2 * std::max(std::fabs(c * hw - s * hh), std::fabs(c * hw + s * hh)));
    const int32_t H = FromLuaNumber<int32_t>(2 * std::max(std::fabs(c * hh + s * hw), std::fabs(-c * hh + s * hw)));
    Active& m = const_cast<Active&>(a);
    return FillScratch(m, cx - W / 2, cy - H / 2, W, H, 0.0);
}
bool IsNoCollision(const Active& a) noexcept { return !a.HasState(EntityNS::STATE_COLLISIONS); }

UNIQUE_ENTITY GetKeyConst(const Active& a) { return a.GetKeyValue(); }
void SetCenterX(Active& a, double cx) { SetX(a, cx - a.width / 2); }
void SetCenterY(Active& a, double cy) { SetY(a, cy - a.height / 2); }
double GetAngleTo(const Active& a, double px, double py) { return std::atan2(py - CenterY(a), px - CenterX(a)); }
double GetAngleFrom(const Active& a, double px, double py) { return std::atan2(CenterY(a) - py, CenterX(a) - px); }
double GetDistance(const Active& a, double px, double py) { return std::hypot(CenterX(a) - px, CenterY(a) - py); }
void Rotate(Active& a, double delta) { a.rotateAngle = WorldNS::FixAngle(a.rotateAngle + delta); }
void RotateSpeed(Active& a, double angle)
{
    const double c = std::cos(angle), s = std::sin(angle);
    const double sx = c * a.spx - s * a.spy, sy = s * a.spx + c * a.spy;
    RequireFinite(sx, "speedX");
    RequireFinite(sy, "speedY");
    a.spx = sx;
    a.spy = sy;
}

const MemberList& ActiveMembers()
{
    using namespace EntityNS;
    static const MemberList rows{
        Pure(Property<&GetX, &SetX>("x")),
        Pure(Property<&GetY, &SetY>("y")),
        Pure(Property<&GetSpeedX, &SetSpeedX>("speedX", "spx")),
        Pure(Property<&GetSpeedY, &SetSpeedY>("speedY", "spy")),
        Pure(Var<&Active::gravity>("gravity")),
        Pure(Var<&Active::rotateAngle>("rotateAngle")),
        Pure(Var<&Active::frame>("frameTickTime", "frame")),
        Pure(Var<&Active::spriteOffsetX>("spriteOffsetX")),
        Pure(Var<&Active::spriteOffsetY>("spriteOffsetY")),
        Pure(Var<&Active::width>("width", nullptr, true)),
        Pure(Var<&Active::height>("height", nullptr, true)),
        Pure(Var<&Active::shape>("shape", nullptr, true)),
        Pure(Var<&Active::time>("tickTime", "time", true)),
        Pure(Var<&Active::frames>("frames", nullptr, true)),
        Pure(Var<&Active::frameSpeed>("frameSpeed", nullptr, true)),
        Pure(Var<&Active::spriteDefaultWidth>("spriteDefaultWidth", nullptr, true)),
        Pure(Var<&Active::spriteDefaultHeight>("spriteDefaultHeight", nullptr, true)),
        Pure(Var<&Active::randSeed>("randSeed", nullptr, true)),
        Pure(Property<&StateBit<STATE_DIR>, &SetStateBit<STATE_DIR>>("direction", "dir")),
        Pure(Property<&CheckBlock, &SetCheckBlock>("allowCheckCollision", "isCheckBlock")),
        Pure(Property<&StateBit<STATE_STAND>>("stand")),
        Pure(Property<&StateBit<STATE_COL_TOP>>("isCollisionTop", "colTop")),
        Pure(Property<&StateBit<STATE_COL_LEFT>>("isCollisionLeft", "colLeft")),
        Pure(Property<&StateBit<STATE_COL_RIGHT>>("isCollisionRight", "colRight")),
        Pure(Property<&StateBit<STATE_COL_OVER>>("isCollisionStuck", "colOver")),
        Pure(Property<&StateBit<STATE_ON_SLOPE>>("onSlope", "ridOnSlope")),
        Pure(Var<&Active::color>("color")),
        Pure(Var<&Active::spriteEx>("spriteEx")),
        Pure(Var<&Active::cut>("spriteRect", "cut")),
        Pure(Property<&FrameIndex>("frameIndex", "__GetFrameIndex")),
        Pure(Property<&CenterX>("centerX", "__CenterX")),
        Pure(Property<&CenterY>("centerY", "__CenterY")),
        Pure(Property<&CenterXi>("centerXi", "__CenterXi")),
        Pure(Property<&CenterYi>("centerYi", "__CenterYi")),
        Pure(Property<&RightX>("rightX", "__GetRightX")),
        Pure(Property<&BottomY>("bottomY", "__GetBottomY")),
        Pure(Property<&RandX>("randX", "__RandX")),
        Pure(Property<&RandY>("randY", "__RandY")),
        Pure(Property<&SpeedAngle>("speedAngle", "__GetSpeedAngle")),
        Pure(Property<&GetHitbox>("hitbox", "__GetHitbox")),
        Pure(Property<&GetAABB>("aabb", "__GetAABB")),
        Pure(Property<&GetMinAABB>("minAABB", "__GetMinAABB")),
        Pure(Property<&IsNoCollision>("isNoCollision", "__IsNoCollision")),
        Pure(Method<&GetKeyConst>("GetKeyConst", "GetKeyConst")),
        Pure(Method<&SetCenterX>("SetCenterX", "SetCenterX")),
        Pure(Method<&SetCenterY>("SetCenterY", "SetCenterY")),
        Pure(Method<&GetAngleTo>("GetAngleTo", "GetAngleTo")),
        Pure(Method<&GetAngleFrom>("GetAngleFrom", "GetAngleFrom")),
        Pure(Method<&GetDistance>("GetDistance", "GetDistance")),
        Pure(Method<&Rotate>("Rotate", "Rotate")),
        Pure(Method<&RotateSpeed>("RotateSpeed", "RotateSpeed")),
        Pure(Property<&GetKeyConst>("entityIndex", "entityIndex")),
    };
    return rows;
}

// ---- SkeletonNS.Entity ------------------------------------------------------------------------------
// Joint and point numbers are checked by the skeleton: one that names nothing raises its
// out-of-range error as a Lua error and changes nothing.

void FixJointAngle(SkeletonNS::Entity& s, int32_t joint, double angle, Opt<bool, 0> raw)
{
    s.FixJointAngle(joint, angle, raw);
}
// Two rows: without a step the default step 0.0625 turns it.
void FixJointToAngleByDefault(SkeletonNS::Entity& s, int32_t joint, double target)
{
    s.FixJointToAngle(joint, target);
}
void FixJointToAngle(SkeletonNS::Entity& s, int32_t joint, double target, double step, Opt<bool, 0> raw)
{
    s.FixJointToAngle(joint, target, step, raw);
}
void SetFlip(SkeletonNS::Entity& s, bool flip) { s.SetFlip(flip); }
void ClearItemJoint(SkeletonNS::Entity& s, int32_t joint) { s.ClearItemJoint(joint); }
// The item held on a bone, given as the item (nil: nothing held, the bone hidden) or its id (one
// naming no item hides the bone as well).
void SetItemJoint(SkeletonNS::Entity& s, int32_t joint, const Item* item, Opt<int32_t, 0> offsetX,
                  Opt<int32_t, 0> offsetY)
{
    s.SetItemJoint(joint, item ? item->id : 0, offsetX, offsetY);
}
// ... or as the stack, whose enchantments make the held picture shimmer.
void SetItemJointByStack(SkeletonNS::Entity& s, int32_t joint, const ItemStackPtr& stack, Opt<int32_t, 0> offsetX,
                         Opt<int32_t, 0> offsetY)
{
    s.SetItemJoint(joint, stack.stack.get(), offsetX, offsetY);
}
void SetItemJointById(SkeletonNS::Entity& s, int32_t joint, int32_t itemId, Opt<int32_t, 0> offsetX,
                      Opt<int32_t, 0> offsetY)
{
    s.SetItemJoint(joint, itemId, offsetX, offsetY);
}
int32_t GetParameter(const SkeletonNS::Entity& s, int32_t index) { return s.GetParameter(index); }
double GetJointAngle(const SkeletonNS::Entity& s, int32_t joint) { return s.BoneById(joint).angle; }
// Where a point of a bone lies after the last update: world pixels, the bone's rotation applied.
std::tuple<double, double> GetPoint(const SkeletonNS::Entity& s, int32_t joint, int32_t point)
{
    const SkeletonNS::Point& p = s.PointOf(joint, point);
    return std::make_tuple(p.rotatedX, p.rotatedY);
}
void ResetAngles(SkeletonNS::Entity& s) { s.ResetAngles(); }
// Draws through the player pass's renderer; outside a pass (the server, a tick) nothing is drawn
// and the result is false.
bool DrawSkeleton(const SkeletonNS::Entity& s)
{
    SkeletonRenderer* renderer = SkeletonRenderer::Active();
    if (renderer == nullptr) return false;
    s.Draw(*renderer);
    return true;
}

const MemberList& SkeletonMembers()
{
    static const MemberList rows{
        Pure(Method<&FixJointAngle>("FixJointAngle", "FixJointAngle")),
        Pure(Method<&FixJointToAngleByDefault>("FixJointToAngle", "FixJointToAngle")),
        Pure(Method<&FixJointToAngle>("FixJointToAngle", "FixJointToAngle")),
        Pure(Method<&SetFlip>("SetFlip", "SetFlip")),
        Pure(Method<&ClearItemJoint>("ClearItemJoint", "ClearItemJoint")),
        Pure(Method<&SetItemJoint>("SetItemJoint", "SetItemJoint")),
        Pure(Method<&SetItemJointByStack>("SetItemJoint", "SetItemJoint")),
        Pure(Method<&SetItemJointById>("SetItemJoint", "SetItemJoint")),
        Pure(Method<&GetParameter>("GetParameter", "GetParameter")),
        // What the player scripts need beyond posing: read a pose back, find a point, start from
        // rest, and draw.
        Pure(Method<&GetJointAngle>("GetJointAngle", "GetJointAngle")),
        Pure(Method<&GetPoint>("GetPoint", "GetPoint")),
        Pure(Method<&ResetAngles>("ResetAngles", "ResetAngles")),
        Method<&DrawSkeleton>("Draw", "Draw"),
    };
    return rows;
}

// ---- PlayerNS.Entity ------------------------------------------------------------------------------

template <class M>
struct FieldOf;
template <class V>
struct FieldOf<V PlayerNS::EntityFields::*> {
    using Value = V;
};

// A plain field of the player's own record, read and written as itself.
template <auto M>
typename FieldOf<decltype(M)>::Value Field(const Entity& p)
{
    return p.*M;
}
template <auto M>
void SetField(Entity& p, typename FieldOf<decltype(M)>::Value v)
{
    p.*M = v;
}
// A flag byte read and written as a boolean.
template <auto M>
bool Flag(const Entity& p)
{
    return p.*M != 0;
}
template <auto M>
void SetFlag(Entity& p, bool on)
{
    p.*M = on ? 1 : 0;
}
// A movement property: the motion step multiplies speeds by it, so it stays finite.
template <auto M>
void SetRate(Entity& p, double v)
{
    RequireFinite(v, "a movement property");
    p.*M = v;
}
template <auto M>
typename FieldOf<decltype(M)>::Value& Record(const Entity& p)
{
    return const_cast<Entity&>(p).*M;
}
template <auto M>
void SetRecord(Entity& p, typename FieldOf<decltype(M)>::Value& v)
{
    p.*M = v;
}

bool InLiquid(const Entity& p) { return p.touchLiquidID != 0; }
bool OldInLiquid(const Entity& p) { return p.oldInLiquid != 0; }
std::string Name(const Entity& p) { return p.account.name.Str(); }
int32_t SkinID(const Entity& p) { return p.account.skinId; }
bool IsClientCurrentPlayer(const Entity& p) { return !p.IsServerSide() && p.isLocalPlayer != 0; }
int32_t SmartMode(const Entity&) { return 0; }
// Every session of this game is an in-process connection, which has no network address or port:
// the empty address and port 0, as for a client entity.
std::string SessionAddress(const Entity&) { return std::string(); }
int32_t SessionPort(const Entity&) { return 0; }
// The held hot-bar cell; a script's value is truncated and kept within the hot bar.
int32_t HeldSlotIndex(const Entity& p) { return p.heldSlot; }
void SetHeldSlotIndex(Entity& p, double value)
{
    if (!(value >= 0)) value = 0; // NaN too
    if (value > PlayerNS::Inventories::HOT_BAR_SLOTS - 1) value = PlayerNS::Inventories::HOT_BAR_SLOTS - 1;
    p.heldSlot = static_cast<int32_t>(value);
}
bool HeldSlotIndexJustChanged(const Entity& p) { return p.heldSlot != p.prevHeldSlot; }

void AddClamped(int32_t& value, int32_t n, int32_t limit)
{
    if (n <= 0) return;
    value = static_cast<int32_t>(std::min<int64_t>(int64_t(value) + n, limit));
}
// The player's stats are the player server's rules (players/playerserver.h); a server-side player
// of the hosted world goes through its player server, which adds what only the server does.
PlayerNS::PlayerServer* ServerOf(const Entity& p)
{
    PlayerNS::PlayerServer* server = PlayerNS::g_playerServer;
    return p.IsServerSide() && server && server->GetPlayer(p.entityID) == &p ? server : nullptr;
}
// The biome a player stands in: on the server the one its session's view was last found in (0
// before that, and for a player no hosted server holds); on a client the client environment's
// current biome, whichever player is asked.
int32_t BiomeID(const Entity& p)
{
    if (p.IsServerSide()) {
        PlayerNS::PlayerServer* server = ServerOf(p);
        PlayerNS::SessionLinks* links = server ? server->GetSessionLinks() : nullptr;
        return links ? links->PlayerBiome(p) : 0;
    }
    const EnvirmentNS::EnvirmentClient* environment = ScriptWorlds::Client().clientEnvironment;
    return environment ? environment->Biome() : 0;
}
// That biome's type; 0 for a biome id the loaded registry does not hold.
int32_t BiomeType(const Entity& p)
{
    const int32_t id = BiomeID(p);
    if (g_biomeRegistry == nullptr || id < 0 || id > g_biomeRegistry->MaxBiomeID()) return 0;
    return g_biomeRegistry->biomes[static_cast<size_t>(id)].biomeType;
}

void Heal(Entity& p, int32_t amount, Opt<bool, 1> showTip)
{
    if (amount <= 0) return;
    if (PlayerNS::PlayerServer* server = ServerOf(p)) server->HealWithTip(p, amount, showTip);
    else p.Heal(amount);
}
void AddMagic(Entity& p, int32_t amount, Opt<bool, 1> showTip)
{
    if (amount <= 0) return;
    if (PlayerNS::PlayerServer* server = ServerOf(p)) server->AddMagicWithTip(p, amount, showTip);
    else p.AddMagic(amount);
}
// Buffs change only on a server player of the hosted world, recorded for the sync and never
// accumulating; ids that name no buff change nothing.
void AddBuff(Entity& p, int32_t id, int32_t ticks)
{
    if (id > 0 && ticks > 0 && ServerOf(p)) p.buffs.AddBuff(true, id, ticks, false);
}
void RemoveBuff(Entity& p, int32_t id)
{
    if (id > 0 && ServerOf(p)) p.buffs.RemoveBuff(true, id);
}
void RemoveAllBuff(Entity& p)
{
    if (ServerOf(p)) p.RemoveAllBuff();
}
void RemoveAllBuffExceptHealthCold(Entity& p)
{
    if (ServerOf(p)) p.RemoveAllBuffExceptHealthCold();
}
bool HasBuff(const Entity& p, int32_t id) { return id >= 1 && p.buffs.HasBuff(id); }
bool HasAnyBuff(const Entity& p) { return p.buffs.HasAnyBuff(); }
// A list of copies of the buffs {id, time} in the list's order (TArrayList_Buff__): a script
// keeping it holds values, never entries the buff table frees or moves.
BuffCopyList GetBuffList(const Entity& p) { return BuffCopyList{p.buffs.Entries()}; }
void InsideAddExp(Entity& p, int32_t amount) { p.InsideAddExp(amount); }
void AddExperience(Entity& p, int32_t amount)
{
    if (amount <= 0) return;
    if (PlayerNS::PlayerServer* server = ServerOf(p)) server->AddExperience(p, amount);
    else p.InsideAddExp(amount);
}
void RemoveExpLevel(Entity& p, int32_t n)
{
    if (n > 0) p.RemoveExpLevel(n);
}
void AddMaxHealth(Entity& p, int32_t n) { AddClamped(p.maxHealth, n, INT32_MAX); }
void AddMaxMagic(Entity& p, int32_t n) { AddClamped(p.maxMana, n, INT32_MAX); }
void AddBreath(Entity& p, double amount)
{
    if (amount > 0) p.breathRate = std::min(p.breathRate + amount, 1.0);
}
void DecBreath(Entity& p, double amount)
{
    if (amount > 0) p.breathRate = std::max(p.breathRate - amount, 0.0);
}
void SetBreath(Entity& p, double value)
{
    // NaN keeps nothing of the comparison: it is held to 0.
    p.breathRate = value >= 1.0 ? 1.0 : (value > 0.0 ? value : 0.0);
}
void AddFood(Entity& p, int32_t food, int32_t saturation)
{
    if (food >= 0 && saturation >= 0) p.AddFood(food, saturation);
}
void DecFood(Entity& p, int32_t food, Opt<int32_t, 0> saturation)
{
    if (food < 0 || saturation < 0) return;
    p.hunger = static_cast<int32_t>(std::clamp<int64_t>(int64_t(p.hunger) - food, 0, 100));
    p.foodSaturation = std::min(p.hunger, std::max(static_cast<int32_t>(std::max<int64_t>(
                                                       int64_t(p.foodSaturation) - saturation, INT32_MIN)),
                                                   0));
}
void SetGameMode(Entity& p, int32_t mode, Opt<bool, 0> keepCommandMode) { p.SetGameMode(mode, keepCommandMode); }
void SetOP(Entity& p, int32_t level)
{
    if (p.IsServerSide() && level >= 0 && level <= 3) p.op = level;
}
double GetLevelNeedExp(const Entity&, int32_t level) { return double(level) * 2 + 7; }
// Advancements: the server's player changes its set (its session told, announced, hooks run);
// ids outside the table are ignored. Either side reads it.
int32_t AdvancementTableSize() { return g_advancementRegistry ? g_advancementRegistry->Size() : 0; }
PlayerNS::SessionLinks* AdvancementLinksOf(const Entity& p)
{
    PlayerNS::PlayerServer* server = ServerOf(p);
    return server ? server->GetSessionLinks() : nullptr;
}
void FinishAdvancement(Entity& p, int32_t id)
{
    if (p.IsServerSide() && id >= 0 && id < AdvancementTableSize())
        PlayerNS::Advancements::Finish(p, id, AdvancementLinksOf(p));
}
void ClearAdvancement(Entity& p, int32_t id)
{
    if (p.IsServerSide() && id >= 0 && id < AdvancementTableSize())
        PlayerNS::Advancements::Clear(p, id, AdvancementLinksOf(p));
}
void ClearAllAdvancement(Entity& p)
{
    if (p.IsServerSide()) PlayerNS::Advancements::ClearAll(p, AdvancementLinksOf(p));
}
bool IsAdvancementFinished(const Entity& p, int32_t id)
{
    return id >= 0 && id < AdvancementTableSize() && p.advancements.IsFinished(id);
}
// A handle sharing one of the player's inventories. The inventories are the one store of the
// player's items that windows, watchers and the player file hold on to: scripts change their
// slots, never put another inventory in their place.
template <std::shared_ptr<Inventory> PlayerNS::Inventories::*M>
InventoryPtr PlayerInventory(const Entity& p)
{
    return InventoryPtr(p.*M);
}
// The player's watchers, as references: scripts add values to them but never replace them (the
// player's watcher holds its inventories' slots).
template <DataWatcher PlayerNS::ContainerFields::*M>
DataWatcher& PlayerWatcher(const Entity& p)
{
    return const_cast<DataWatcher&>(p.*M);
}
// Scripted container windows: an opening is queued for the player's next update, on either side.
void OpenGui(Entity& p, Mod& mod, int32_t key, int32_t b, int32_t c) { p.OpenGui(&mod, key, b, c, false); }
void CloseGui(Entity& p, Mod& mod, int32_t key) { p.CloseGui(&mod, key, false); }
bool IsGuiOpened(const Entity& p, const Mod& mod, int32_t key) { return p.IsGuiOpened(&mod, key); }
// The player file's record of the player, as indented JSON text.
std::string GetSaveString(const Entity& p)
{
    PlayerNS::SaveRecord record;
    record.Capture(p);
    return record.ToJson().Dump(1, "  ");
}
// The held cell of the hot bar runs its item's "OnHeld" hook; a held index outside the backpack is
// the inventory's error.
void RunHeldItemEvent(Entity& p)
{
    const std::shared_ptr<ItemStack> stack = p.backpackInventory->GetSlot(p.heldSlot)->GetStack();
    if (!stack) return;
    if (std::shared_ptr<ToolNS::LuaVM> script = ToolNS::GetItemLuaVM(stack->GetItem())) script->RunOnHeldEvent(*stack, p);
}
// The player's figure, or nil before it has one.
SkeletonNS::Entity* GetSkeleton(const Entity& p) { return p.skeleton.get(); }

// A player's own mod object: players carry only the instances of the mods' global player scripts
// (no mod makes players of its own kind), so a player never has one.
Pushed GetModPlayer(lua_State* L, const Entity&)
{
    lua_pushnil(L);
    return Pushed{1};
}

// The player's instance of the global player script the operated mod of the player's side names
// (outside any mod, the base mod's scope), nil when the player has none in this machine; a name the
// scope does not hold raises "Cannot get id from key".
Pushed GetGlobalPlayer(lua_State* L, const Entity& p, const std::string& name)
{
    const Mod* mod = OperatedMod(p.IsServerSide() ? ScriptSide::SERVER : ScriptSide::CLIENT);
    const NameIdMapper& names = mod ? mod->registries[ModKind::GLOBAL_PLAYER] : RootRegistry(ModKind::GLOBAL_PLAYER);
    const int id = names.GetID(name);
    PlayerNS::PushGlobalInstance(L, p, id);
    return Pushed{1};
}

const MemberList& PlayerMembers()
{
    using F = PlayerNS::EntityFields;
    static const MemberList rows(WithPlayerActions({
        Pure(Property<&Record<&F::baseAttack>, &SetRecord<&F::baseAttack>>("baseAttack")),
        Pure(Property<&Record<&F::baseDefense>, &SetRecord<&F::baseDefense>>("baseDefense")),
        Pure(Property<&Field<&F::aimOffsetX>, &SetField<&F::aimOffsetX>>("aimOffsetX")),
        Pure(Property<&Field<&F::aimOffsetY>, &SetField<&F::aimOffsetY>>("aimOffsetY")),
        Pure(Property<&Field<&F::defaultMaxSpeed>, &SetRate<&F::defaultMaxSpeed>>("defaultMaxSpeed")),
        Pure(Property<&Field<&F::speedRate>, &SetRate<&F::speedRate>>("speedRate")),
        Pure(Property<&Field<&F::jumpRate>, &SetRate<&F::jumpRate>>("jumpRate")),
        Pure(Property<&Field<&F::defaultJumpSpeed>, &SetRate<&F::defaultJumpSpeed>>("defaultJumpSpeed")),
        Pure(Property<&Field<&F::jumpSpeedRate>, &SetRate<&F::jumpSpeedRate>>("jumpSpeedRate")),
        Pure(Property<&Field<&F::defaultFallSpeed>, &SetRate<&F::defaultFallSpeed>>("defaultFallSpeed")),
        Pure(Property<&Field<&F::fallSpeedRate>, &SetRate<&F::fallSpeedRate>>("fallSpeedRate")),
        Pure(Property<&Field<&F::digSpeedRate>, &SetRate<&F::digSpeedRate>>("digSpeedRate")),
        Pure(Property<&Field<&F::breathRate>, &SetField<&F::breathRate>>("breath", "breathRate")),
        Pure(Property<&Field<&F::mouseAngle>, &SetField<&F::mouseAngle>>("lookAngle", "mouseAngle")),
        Pure(Property<&Field<&F::hostXi>, &SetField<&F::hostXi>>("hostXi")),
        Pure(Property<&Field<&F::hostYi>, &SetField<&F::hostYi>>("hostYi")),
        Pure(Property<&Field<&F::defaultJumpTime>, &SetField<&F::defaultJumpTime>>("defaultJumpTime")),
        Pure(Property<&Field<&F::placeColdTime>, &SetField<&F::placeColdTime>>("placeColdTime")),
        Pure(Property<&Field<&F::handColdTime>, &SetField<&F::handColdTime>>("holdColdTime", "handColdTime")),
        Pure(Property<&Field<&F::health>, &SetField<&F::health>>("health")),
        Pure(Property<&Field<&F::maxHealth>, &SetField<&F::maxHealth>>("maxHealth")),
        Pure(Property<&Field<&F::mana>, &SetField<&F::mana>>("mana")),
        Pure(Property<&Field<&F::maxMana>, &SetField<&F::maxMana>>("maxMana")),
        Pure(Property<&Field<&F::expLevel>, &SetField<&F::expLevel>>("expLevel")),
        Pure(Property<&Field<&F::remainExp>, &SetField<&F::remainExp>>("remainExp")),
        Pure(Property<&Field<&F::hunger>, &SetField<&F::hunger>>("foodLevel", "hunger")),
        Pure(Property<&Field<&F::foodSaturation>, &SetField<&F::foodSaturation>>("foodSaturationLevel",
                                                                                 "foodSaturation")),
        Pure(Property<&Flag<&F::facing>, &SetFlag<&F::facing>>("facingDirection", "facing")),
        Pure(Property<&Flag<&F::isDownPlatform>, &SetFlag<&F::isDownPlatform>>("isDownPlatform")),
        Pure(Property<&Flag<&F::isInvisibility>, &SetFlag<&F::isInvisibility>>("isInvisibility")),
        Pure(Property<&Flag<&F::ignoreCollisionWithTiles>, &SetFlag<&F::ignoreCollisionWithTiles>>(
            "ignoreCollisionWithTiles")),
        Pure(Property<&Flag<&F::isNoBreathing>, &SetFlag<&F::isNoBreathing>>("isNoBreathing")),
        Pure(Property<&Field<&F::touchLiquidID>>("touchLiquidID")),
        Pure(Property<&Field<&F::gameMode>>("gameMode")),
        Pure(Property<&Field<&F::op>>("op")),
        Pure(Property<&Flag<&F::dying>>("dying")),
        Pure(Property<&InLiquid>("inLiquid", "__InLiquid")),
        Pure(Property<&OldInLiquid>("oldInLiquid", "__OldInLiquid")),
        Pure(Property<&Name>("name", "__GetName")),
        Pure(Property<&SessionAddress>("ip", "__GetIP")),
        Pure(Property<&SkinID>("skinID", "__GetSkinID")),
        Pure(Property<&SessionPort>("portNumber", "__GetPortNumber")),
        Pure(Property<&IsClientCurrentPlayer>("isCurrentClientPlayer", "__IsClientCurrentPlayer")),
        Pure(Property<&SmartMode>("smartMode", "__GetSmartMode")),
        Pure(Property<&BiomeType>("biomeType", "__GetBiomeType")),
        Pure(Property<&BiomeID>("biomeID", "__GetBiomeID")),
        // The walk cycle's phase, read by the scripts that pose the player.
        Pure(Property<&Field<&F::walkCounter>>("walkCounter")),
        Pure(Property<&HeldSlotIndex, &SetHeldSlotIndex>("heldSlotIndex")),
        Pure(Property<&HeldSlotIndexJustChanged>("heldSlotIndexJustChanged")),
        Pure(Property<&PlayerInventory<&PlayerNS::Inventories::mouseInventory>>("mouseInventory")),
        Pure(Property<&PlayerInventory<&PlayerNS::Inventories::backpackInventory>>("backpackInventory")),
        Pure(Property<&PlayerInventory<&PlayerNS::Inventories::equipmentInventory>>("equipmentInventory")),
        Pure(Property<&PlayerInventory<&PlayerNS::Inventories::enderInventory>>("enderInventory")),
        Pure(Property<&PlayerInventory<&PlayerNS::Inventories::trashInventory>>("trashInventory")),
        Pure(Property<&PlayerWatcher<&PlayerNS::ContainerFields::dataWatcher>>("dataWatcher")),
        Pure(Property<&PlayerWatcher<&PlayerNS::ContainerFields::remoteDataWatcher>>("remoteDataWatcher")),
        Pure(Method<&Heal>("Heal", "Heal")),
        Pure(Method<&AddMagic>("AddMagic", "AddMagic")),
        Pure(Method<&AddExperience>("AddExperience", "AddExperience")),
        Pure(Method<&InsideAddExp>("InsideAddExp", "InsideAddExp")),
        Pure(Method<&RemoveExpLevel>("RemoveExpLevel", "RemoveExpLevel")),
        Pure(Method<&AddMaxHealth>("AddMaxHealth", "AddMaxHealth")),
        Pure(Method<&AddMaxMagic>("AddMaxMagic", "AddMaxMagic")),
        Pure(Method<&AddBreath>("AddBreath", "AddBreath")),
        Pure(Method<&DecBreath>("DecBreath", "DecBreath")),
        Pure(Method<&SetBreath>("SetBreath", "SetBreath")),
        Pure(Method<&AddFood>("AddFood", "AddFood")),
        Pure(Method<&DecFood>("DecFood", "DecFood")),
        Pure(Method<&SetGameMode>("SetGameMode", "SetGameMode")),
        Pure(Method<&SetOP>("SetOP", "SetOP")),
        Pure(Method<&GetLevelNeedExp>("GetLevelNeedExp", "GetLevelNeedExp")),
        Method<&FinishAdvancement>("FinishAdvancement", "FinishAdvancement"),
        Method<&ClearAdvancement>("ClearAdvancement", "ClearAdvancement"),
        Method<&ClearAllAdvancement>("ClearAllAdvancement", "ClearAllAdvancement"),
        Pure(Method<&IsAdvancementFinished>("IsAdvancementFinished", "IsAdvancementFinished")),
        Pure(Method<&AddBuff>("AddBuff", "AddBuff")),
        Pure(Method<&RemoveBuff>("RemoveBuff", "RemoveBuff")),
        Pure(Method<&RemoveAllBuff>("RemoveAllBuff", "RemoveAllBuff")),
        Pure(Method<&RemoveAllBuffExceptHealthCold>("RemoveAllBuffExceptHealthCold", "RemoveAllBuffExceptHealthCold")),
        Pure(Method<&HasBuff>("HasBuff", "HasBuff")),
        Pure(Method<&HasAnyBuff>("HasAnyBuff", "HasAnyBuff")),
        Pure(Method<&GetBuffList>("GetBuffList", "GetBuffList")),
        Pure(Method<&GetSkeleton>("GetSkeleton", "GetSkeleton")),
        Method<&OpenGui>("OpenGui", "OpenGui"),
        Method<&CloseGui>("CloseGui", "CloseGui"),
        Method<&IsGuiOpened>("IsGuiOpened", "IsGuiOpened"),
        Method<&GetSaveString>("GetSaveString", "GetSaveString"),
        Method<&RunHeldItemEvent>("RunHeldItemEvent", "RunHeldItemEvent"),
        Pure(Method<&GetModPlayer>("GetModPlayer", "GetModPlayer")),
        Method<&GetGlobalPlayer>("GetGlobalPlayer", "GetGlobalPlayer"),
    }));
    return rows;
}

const MemberList& PlayerUtilsConstants()
{
    static const MemberList rows{
        Constant("GRAVITY", 0.40625),  Constant("MAX_SPEED", 3),           Constant("MAX_FALL_SPEED", 12),
        Constant("JUMP_TIME", 19),     Constant("JUMP_SPEED", 5.3),        Constant("DEFAULT_MAX_MANA", 100),
        Constant("DEFAULT_MAX_HEALTH", 100),
    };
    return rows;
}

const MemberList& LightingUtilsConstants()
{
    static const MemberList rows{
        Constant("LIGHTING_STATE_NORMAL", 0),
        Constant("LIGHTING_STATE_NIGHT_VISION", 1),
        Constant("LIGHTING_STATE_BLINDNESS", 2),
    };
    return rows;
}

// A class inside its namespace module ("EntityNS.Active").
void RegisterInNamespace(lua_State* L, const char* ns, const char* name, const char* typeName, const char* base,
                         const MemberList* members)
{
    tolua_module(L, ns, 0);
    tolua_beginmodule(L, ns);
    RegisterClass(L, name, typeName, base, nullptr, members);
    tolua_endmodule(L);
}

} // namespace

const std::vector<RuntimeTable>& RuntimeEntityTables()
{
    static const std::vector<RuntimeTable> tables{
        {"EntityNS.Active", "EntityNS::Active", &ActiveMembers},
        {"SkeletonNS.Entity", "SkeletonNS::Entity", &SkeletonMembers},
        {"PlayerNS.Entity", "PlayerNS::Entity", &PlayerMembers},
        {"PlayerUtils", nullptr, &PlayerUtilsConstants},
        {"LightingUtils", nullptr, &LightingUtilsConstants},
    };
    return tables;
}

namespace {
// Scripts read the players' numbers (their centres, boxes) from every NPC's hooks: the player's
// index event reads them in Lua.
void InstallPlayerVariablePaths(lua_State* L) { Kelvane::LuaBind::InstallVariablePaths(L, "PlayerNS::Entity"); }
} // namespace

void RegisterRuntimeEntityClasses(lua_State* L)
{
    RegisterInNamespace(L, "EntityNS", "Active", "EntityNS::Active", "", &ActiveMembers());
    RegisterInNamespace(L, "SkeletonNS", "Entity", "SkeletonNS::Entity", "", &SkeletonMembers());
    RegisterInNamespace(L, "PlayerNS", "Entity", "PlayerNS::Entity", "EntityNS::Active", &PlayerMembers());
    InstallPlayerVariablePaths(L);
    RegisterModule(L, "PlayerUtils", false, &PlayerUtilsConstants());
    RegisterModule(L, "LightingUtils", false, &LightingUtilsConstants());
}
