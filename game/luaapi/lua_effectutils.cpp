// SoundUtils, LightingUtils, EffectUtils and EffectNS.Entity (see effectutils.h). What only the
// local player sees or hears happens on the client (a sound here, a light, a local effect); what
// everyone near a place must see or hear is queued on the server for its next tick. Each side
// registers the other side's functions inert, with the same argument checks.
#include "luaapi/effectutils.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <string>
#include <type_traits>

#include <lua.hpp>

#include "content/gamerandom.h"
#include "effects/effectbroadcaster.h"
#include "effects/effectregistry.h"
#include "effects/soundregistry.h"
#include "effects/soundsender.h"
#include "integrate/kvintegratedenv.h"
#include "net/scriptworld.h"
#include "render/dynamiclights.h"
#include "script/bindings/luavalues.h"

using namespace Kelvane::LuaBind;

namespace {

// Speeds (pixels a tick) a script may give an effect, either way: beyond, each sub-stepped move
// would cost thousands of collider steps.
constexpr double MAX_EFFECT_SCRIPT_SPEED = 1024.0;
// All bits are set, so the value is the same whatever order the channels are packed in.
constexpr uint32_t OPAQUE_WHITE = 0xFFFFFFFFu;

bool Finite(double v) { return std::isfinite(v); }

// A number of units as a cell or tile: false for NaN, infinities and values beyond 32 bits.
bool ToCell(double units, int32_t& cell)
{
    // The cell is written only on success, so callers must test the result before using it.
    // Truncation goes toward zero, so -0.5 and 0.5 both give cell 0.
    if (!Finite(units)) return false;
    const double t = std::trunc(units);
    // The range is tested before the cast because converting a double that does not fit in an
    // int32_t is undefined. Testing the truncated value lets 2147483647.5 through as 2147483647.
    if (t < -2147483648.0 || t > 2147483647.0) return false;
    cell = static_cast<int32_t>(t);
    return true;
}

// A light channel: truncated, held to 0..32 (NaN counts as 0).
uint8_t Channel(double v)
{
    // Written as a negated comparison so that NaN, which fails every comparison, takes this branch
    // and never reaches the cast. Fractions are dropped: 0.9 gives 0 and 31.9 gives 31.
    if (!(v > 0)) return 0;
    if (v >= 32) return 32;
    return static_cast<uint8_t>(v);
}

// Decides the side for the functions below: those that need a client or server object get null on
// the wrong side and skip their work.
bool OnServerThread() { return Kelvane::IntegratedEnv::GetCurrentNetMode() == Kelvane::NetMode::Server; }

// ---- SoundUtils ------------------------------------------------------------------------------

void MarkPending(int32_t id)
{
    // Nothing is played here; the sound's record is only flagged. Two requests for one id before
    // the flag is cleared therefore count as one.
    SoundRegistry* sounds = g_soundRegistry;
    if (sounds != nullptr && sounds->IsSound(id)) sounds->GetRecord(id).pending = true;
}

// A group member by the game's random generator; 0 for a group that is empty or not registered.
int32_t PickFromGroup(double groupId)
{
    const SoundRegistry* sounds = g_soundRegistry;
    int32_t group = 0;
    // The order matters: ToCell fills in the group before it is compared, and the registry is
    // known to exist before its group count is read.
    if (sounds == nullptr || !ToCell(groupId, group) || group < 0 || group >= sounds->GroupCount()) return 0;
    const std::vector<int32_t>& members = sounds->GetGroup(group);
    // An empty group has to leave before the modulo below, which would otherwise divide by zero.
    // It also leaves before the generator is advanced.
    if (members.empty()) return 0;
    // The remainder is always a valid index: with 5 members, a draw of 17 picks index 2.
    return members[(GameRandomDraw()) % members.size()];
}

void ClientPlaySound(double id)
{
    int32_t sound = 0;
    if (ToCell(id, sound)) MarkPending(sound);
}
// A failed pick arrives as id 0 and is left to the IsSound test in MarkPending.
void ClientPlaySoundGroup(double groupId) { MarkPending(PickFromGroup(groupId)); }

void QueueSound(int32_t id, double x, double y)
{
    // Off the server thread the sender counts as missing, so the request is dropped without an
    // error.
    SoundSender* sender = OnServerThread() ? g_soundSender : nullptr;
    int32_t tx = 0, ty = 0;
    // The id test also drops the 0 that PickFromGroup returns when it finds no sound.
    if (sender == nullptr || id < 1 || !ToCell(x, tx) || !ToCell(y, ty)) return;
    sender->Add(id, tx, ty, false);
}
void ServerPlaySound(double id, double x, double y)
{
    int32_t sound = 0;
    if (ToCell(id, sound)) QueueSound(sound, x, y);
}
void ServerPlaySoundGroup(double groupId, double x, double y)
{
    // Nothing is drawn for a position that gives no sound.
    int32_t tx = 0, ty = 0;
    // QueueSound makes the same tests, but its argument is evaluated first, so by then the random
    // draw would already have been made. The converted values are not used here.
    if (!ToCell(x, tx) || !ToCell(y, ty)) return;
    QueueSound(PickFromGroup(groupId), x, y);
}
void InertOne(double) {}
void InertThree(double, double, double) {}

// ---- LightingUtils ---------------------------------------------------------------------------

DynamicLightMap* LightMap()
{
    // Null on the server thread, which makes each of the lighting functions below return without
    // doing anything.
    return OnServerThread() ? nullptr : ScriptWorlds::Client().lightMap;
}

void LightAdd(double x, double y, double level, Opt<double> red, Opt<double> green, Opt<double> blue)
{
    DynamicLightMap* map = LightMap();
    int32_t cx = 0, cy = 0;
    // A position that cannot be a cell drops the light, whereas level and colours are never
    // refused, only held to the channel range.
    if (map == nullptr || !ToCell(x, cx) || !ToCell(y, cy)) return;
    map->Add(cx, cy, Channel(level), Channel(red), Channel(green), Channel(blue));
}

void LightAddDelay(double x, double y, double duration, double level, Opt<double> red, Opt<double> green,
                   Opt<double> blue)
{
    DynamicLightMap* map = LightMap();
    int32_t cx = 0, cy = 0;
    // NaN must be refused here because it would pass through the max and min below and reach the
    // integer cast. Infinity needs no test, as the cap brings it down.
    if (map == nullptr || !ToCell(x, cx) || !ToCell(y, cy) || std::isnan(duration)) return;
    // Truncated first, then held between 0 and the script maximum: 2.9 becomes 2, -5 becomes 0 and
    // infinity becomes the maximum.
    const double passes = std::min(std::max(std::trunc(duration), 0.0), double(MAX_SCRIPT_LIGHT_DELAY));
    map->AddDelay(cx, cy, static_cast<int32_t>(passes), Channel(level), Channel(red), Channel(green), Channel(blue));
}

void LightSetState(double state)
{
    DynamicLightMap* map = LightMap();
    if (map == nullptr || !Finite(state)) return;
    // The range test below sees the truncated number, so a fraction counts as the state beneath
    // it. A refused value leaves the current state in place.
    const double s = std::trunc(state);
    // Only the three states exist; another value would reach the lighting pass unchecked.
    if (s < LIGHTING_STATE_NORMAL || s > LIGHTING_STATE_BLINDNESS) return;
    map->state = static_cast<int32_t>(s);
}
void InertAdd(double, double, double, Opt<double>, Opt<double>, Opt<double>) {}
void InertAddDelay(double, double, double, double, Opt<double>, Opt<double>, Opt<double>) {}

// ---- EffectUtils -----------------------------------------------------------------------------

struct EffectArgs {
    int32_t id = 0;
    double x = 0, y = 0, speedX = 0, speedY = 0, rotateSpeed = 0, scale = 1, alpha = SCRIPT_EFFECT_DEFAULT_ALPHA;
    // CheckArgs leaves the colour at this default; CreateTinted replaces it afterwards.
    uint32_t color = OPAQUE_WHITE;
};

// Keeps the sign: 5000 becomes 1024 and -5000 becomes -1024. Callers refuse NaN beforehand, since
// the min and max would turn it into a full negative speed.
double HeldSpeed(double v) { return std::max(-MAX_EFFECT_SCRIPT_SPEED, std::min(v, MAX_EFFECT_SCRIPT_SPEED)); }

// The arguments checked: a non-finite number is a Lua error (it would reach the box's integer
// halves and the collider), speeds are held to the script maximum.
EffectArgs CheckArgs(const char* function, double id, double x, double y, double speedX, double speedY,
                     double rotateSpeed, double scale, double alpha)
{
    // Every number is tested before anything is converted or created, so a call that fails leaves
    // no effect and no queued record behind.
    for (double v : {id, x, y, speedX, speedY, rotateSpeed, scale, alpha})
        if (!Finite(v)) throw std::runtime_error(std::string("EffectUtils.") + function + ": numbers must be finite.");
    EffectArgs a;
    a.id = ToInt32(id);
    a.x = x;
    a.y = y;
    a.speedX = HeldSpeed(speedX);
    a.speedY = HeldSpeed(speedY);
    a.rotateSpeed = rotateSpeed;
    a.scale = scale;
    a.alpha = alpha;
    return a;
}

// A scratch effect set up like a created one, as far as the effect type is known.
ScriptEffect MakeScratch(const EffectArgs& a)
{
    ScriptEffect result;
    // Copies of the ScriptEffect share this entity, and ReleaseScratchEffect runs as the deleter
    // when the last copy is gone.
    result.scratch = std::shared_ptr<EffectNS::Entity>(new EffectNS::Entity(), &ReleaseScratchEffect);
    EffectNS::Entity& e = *result.scratch;
    const EffectRegistry* registry = g_effectRegistry;
    const EffectType* type = registry ? registry->FindType(a.id) : nullptr;
    if (type != nullptr) {
        // This temporary Effect has a null first argument and exists only to run InitEntity, so
        // the scratch gets its setup from the effect type.
        EffectNS::Effect maker(nullptr, registry);
        maker.InitEntity(*type, a.id, a.color, a.x, a.y, a.speedX, a.speedY, a.rotateSpeed, a.scale, a.alpha, e);
    } else {
        // Without a type there is nothing to derive values from, so the checked arguments are
        // copied over and the script can read back what it passed.
        e.id = a.id;
        e.x = a.x;
        e.y = a.y;
        e.spx = a.speedX;
        e.spy = a.speedY;
        e.rotateSpeed = a.rotateSpeed;
        e.scale = a.scale;
        e.alpha = a.alpha;
        e.color = Kelvane::Color::FromPacked(a.color);
    }
    return result;
}

ScriptEffect ClientCreate(const EffectArgs& a)
{
    // Live effects are made only off the server thread; on it the pointer stays null and the call
    // falls through to the scratch.
    EffectNS::Effect* effects = OnServerThread() ? nullptr : ScriptWorlds::Client().clientEffects;
    if (effects != nullptr) {
        EffectNS::Entity& e =
            effects->CreateInView(a.id, a.color, a.x, a.y, a.speedX, a.speedY, a.rotateSpeed, a.scale, a.alpha);
        // CreateInView returns a reference even when it makes no effect, so the dummy has to be
        // ruled out before a handle is taken from it.
        if (!effects->IsDummy(e)) {
            ScriptEffect result;
            // The script keeps the two ids rather than a pointer. Target resolves them on each
            // use, so an effect that has ended is noticed instead of being reached through a stale
            // address. The scratch stays null, which marks the effect as live.
            result.handle = UNIQUE_ENTITY{e.entityID, e.uniqueID};
            return result;
        }
    }
    // Outside the view (or with no client world) the script gets an effect of its own, never shown.
    return MakeScratch(a);
}

ScriptEffect ServerSend(const EffectArgs& a)
{
    EffectBroadcaster* queue = OnServerThread() ? ScriptWorlds::Server().effectQueue : nullptr;
    const EffectRegistry* registry = g_effectRegistry;
    EffectRecord record;
    // The null tests come first because the registry is dereferenced in the call that follows. If
    // no record can be made, nothing is queued, yet the script still receives a scratch.
    if (queue != nullptr && registry != nullptr &&
        MakeEffectRecord(*registry, a.id, a.color, a.x, a.y, a.speedX, a.speedY, a.rotateSpeed, a.scale, a.alpha, record))
        queue->AddRecord(record);
    // The record is queued as it stands; the script gets a copy of its own, so nothing it keeps
    // points into the queue, which moves as it grows and is emptied at the tick.
    return MakeScratch(a);
}

// The two flags give four cases. Create on the client makes a live effect and SendFromServer on
// the server queues a record; the other two only return a scratch. The arguments are checked in
// all four, so a bad number raises the same error on either side.
template <bool Client, bool Send>
ScriptEffect CreateEffect(double id, double x, double y, Opt<double, 0> speedX, Opt<double, 0> speedY,
                          Opt<double, 0> rotateSpeed, Opt<double, 1> scale,
                          Opt<double, static_cast<long long>(SCRIPT_EFFECT_DEFAULT_ALPHA)> alpha)
{
    const EffectArgs a = CheckArgs(Send ? "SendFromServer" : "Create", id, x, y, speedX, speedY, rotateSpeed, scale, alpha);
    if (Client && !Send) return ClientCreate(a);
    if (!Client && Send) return ServerSend(a);
    return MakeScratch(a);
}

// Chooses among the same four cases as CreateEffect, but every number is required because the
// colour comes last.
template <bool Client, bool Send>
ScriptEffect CreateTinted(double id, double x, double y, double speedX, double speedY, double rotateSpeed, double scale,
                          double alpha, const Kelvane::Color& color)
{
    EffectArgs a = CheckArgs(Send ? "SendFromServer" : "Create", id, x, y, speedX, speedY, rotateSpeed, scale, alpha);
    // Must follow CheckArgs, which returns the arguments with the default white.
    a.color = color.ToPacked();
    if (Client && !Send) return ClientCreate(a);
    if (!Client && Send) return ServerSend(a);
    return MakeScratch(a);
}

void CreateExplosionAt(double x, double y)
{
    EffectBroadcaster* queue = OnServerThread() ? ScriptWorlds::Server().effectQueue : nullptr;
    // A position that is not finite is ignored here, while the effect functions raise an error for
    // one.
    if (queue != nullptr && Finite(x) && Finite(y)) queue->AddExplosion(x, y);
}
void InertExplosion(double, double) {}

// ---- EffectNS.Entity -------------------------------------------------------------------------

template <auto M>
using FieldOf = std::remove_reference_t<decltype(std::declval<EffectNS::Entity&>().*M)>;

template <auto M>
double GetNumber(const ScriptEffect& e)
{
    // Integer fields are widened to double, so one getter serves both kinds. Target throws if a
    // live effect has ended, which makes reading a property of it an error.
    return static_cast<double>(e.Target().*M);
}

// Doubles: non-finite values are refused (they would reach integer casts in drawing, lighting
// and collision).
template <auto M>
void SetDouble(ScriptEffect& e, double v)
{
    // The value is tested before Target is called, so a refused number changes nothing and is
    // reported even if the effect is gone.
    if (!Finite(v)) throw std::runtime_error("EffectNS.Entity: numbers must be finite.");
    e.Target().*M = v;
}
template <auto M>
void SetInt(ScriptEffect& e, double v)
{
    // Converted in two steps, first to 32 bits and then to the field's own type, which FieldOf
    // takes from the member pointer.
    e.Target().*M = static_cast<FieldOf<M>>(ToInt32(v));
}

// This getter and the two setters after it accept only double members of the base record, which
// here are the position and speed.
template <double EntityNS::Active::*M>
double GetBase(const ScriptEffect& e)
{
    return e.Target().*M;
}
template <double EntityNS::Active::*M>
void SetBase(ScriptEffect& e, double v)
{
    if (!Finite(v)) throw std::runtime_error("EffectNS.Entity: numbers must be finite.");
    e.Target().*M = v;
}
template <double EntityNS::Active::*M>
void SetBaseSpeed(ScriptEffect& e, double v)
{
    if (!Finite(v)) throw std::runtime_error("EffectNS.Entity: numbers must be finite.");
    // The same limit as at creation, so a script cannot exceed it by setting the speed later.
    e.Target().*M = HeldSpeed(v);
}

// The field is a number, but scripts see a boolean: any nonzero value reads as true, and writing
// stores 1 or 0.
bool GetGravity(const ScriptEffect& e) { return e.Target().gravity != 0; }
void SetGravity(ScriptEffect& e, bool v) { e.Target().gravity = v ? 1 : 0; }
uint32_t GetColor(const ScriptEffect& e) { return e.Target().color.ToPacked(); }
void SetColor(ScriptEffect& e, double v) { e.Target().color = Kelvane::Color::FromPacked(ToUInt32(v)); }
// Does not go through Target, so it can be asked even of a live effect that has ended.
bool IsScratch(const ScriptEffect& e) { return e.scratch != nullptr; }
// Raises an error once the effect can no longer be resolved, so a script that is unsure should ask
// IsValid first.
bool IsKilled(const ScriptEffect& e) { return e.Target().HasState(EntityNS::STATE_KILLED); }

void SetDisappearTime(ScriptEffect& e, double ticks) { e.Target().SetDisappearTime(ToInt32(ticks)); }
void KillEffect(ScriptEffect& e) { e.Target().Kill(); }
// Whether the effect can still be used: a scratch always, a live one while it is in the game.
bool IsValid(const ScriptEffect& e)
{
    if (e.scratch) return true;
    EffectNS::Effect* effects = ScriptWorlds::Client().clientEffects;
    // Makes the same lookup as Target but answers false where Target throws.
    return effects != nullptr && e.handle.entityID > 0 && effects->Resolve(e.handle) != nullptr;
}

} // namespace

// Every property and most methods reach the entity through here. A scratch is returned directly,
// while a handle is resolved again on each call, so the reference should not be kept beyond the
// current operation.
EffectNS::Entity& ScriptEffect::Target() const
{
    if (scratch) return *scratch;
    EffectNS::Effect* effects = OnServerThread() ? nullptr : ScriptWorlds::Client().clientEffects;
    // A handle whose entity id is 0 or less is never looked up and counts as gone.
    EffectNS::Entity* live = effects && handle.entityID > 0 ? effects->Resolve(handle) : nullptr;
    if (live == nullptr) throw std::runtime_error("EffectNS.Entity: the effect is gone.");
    return *live;
}

const MemberList& ScriptEffectMembers()
{
    using E = EffectNS::Entity;
    using A = EntityNS::Active;
    // Rows without a setter are read-only: id cannot change, and disappearTime changes only
    // through SetDisappearTime. The speed rows use the clamping setter, and modData and syncData
    // both push the same data.
    static const MemberList rows{
        Property<&GetNumber<&E::id>>("id"),
        Property<&GetBase<&A::x>, &SetBase<&A::x>>("x"),
        Property<&GetBase<&A::y>, &SetBase<&A::y>>("y"),
        Property<&GetBase<&A::spx>, &SetBaseSpeed<&A::spx>>("speedX"),
        Property<&GetBase<&A::spy>, &SetBaseSpeed<&A::spy>>("speedY"),
        Property<&GetNumber<&E::decSpeed>, &SetDouble<&E::decSpeed>>("decSpeed"),
        Property<&GetNumber<&E::decRotateSpeed>, &SetDouble<&E::decRotateSpeed>>("decRotateSpeed"),
        Property<&GetNumber<&E::angle>, &SetDouble<&E::angle>>("angle"),
        Property<&GetNumber<&E::rotateSpeed>, &SetDouble<&E::rotateSpeed>>("rotateSpeed"),
        Property<&GetNumber<&E::scale>, &SetDouble<&E::scale>>("scale"),
        Property<&GetNumber<&E::alpha>, &SetDouble<&E::alpha>>("alpha"),
        Property<&GetNumber<&E::decScale>, &SetDouble<&E::decScale>>("decScale"),
        Property<&GetNumber<&E::decAlpha>, &SetDouble<&E::decAlpha>>("decAlpha"),
        Property<&GetNumber<&E::frameColumn>, &SetInt<&E::frameColumn>>("frameColumn"),
        Property<&GetNumber<&E::frameRow>, &SetInt<&E::frameRow>>("frameRow"),
        Property<&GetNumber<&E::lightAlpha>, &SetInt<&E::lightAlpha>>("lightAlpha"),
        Property<&GetNumber<&E::lightRed>, &SetInt<&E::lightRed>>("lightRed"),
        Property<&GetNumber<&E::lightGreen>, &SetInt<&E::lightGreen>>("lightGreen"),
        Property<&GetNumber<&E::lightBlue>, &SetInt<&E::lightBlue>>("lightBlue"),
        Property<&GetNumber<&E::disappearTime>>("disappearTime"),
        Property<&GetGravity, &SetGravity>("gravity"),
        Property<&GetColor, &SetColor>("color"),
        Pure(Property<&IsScratch>("isScratch")),
        Property<&IsKilled>("isKilled"),
        Method<&SetDisappearTime>("SetDisappearTime", "SetDisappearTime"),
        Method<&KillEffect>("Kill", "Kill"),
        Pure(Method<&IsValid>("IsValid", "IsValid")),
        Pure(Property<&PushEffectData>("modData")),
        Pure(Property<&PushEffectData>("syncData", "modData")),
    };
    return rows;
}

void RegisterScriptEffectClass(lua_State* L)
{
    // The module has to exist before it is opened, and each begin needs its matching end to leave
    // the Lua stack balanced.
    tolua_module(L, "EffectNS", 0);
    tolua_beginmodule(L, "EffectNS");
    // A collector is passed because scripts own ScriptEffect values, and a scratch is freed only
    // when the last value sharing it is destroyed.
    RegisterClass(L, "Entity", "EffectNS::Entity", "", ValueCollector<ScriptEffect>(), &ScriptEffectMembers());
    tolua_endmodule(L);
}

const MemberList& ClientSoundUtilsMembers()
{
    // Each name has two forms, told apart by their arguments: the id alone plays here, while the
    // form with a position belongs to the server and does nothing.
    static const MemberList rows{
        Static<&ClientPlaySound>("PlaySound"),
        Static<&ClientPlaySoundGroup>("PlaySoundGroup"),
        Pure(Static<&InertThree>("PlaySound")),
        Pure(Static<&InertThree>("PlaySoundGroup")),
    };
    return rows;
}

const MemberList& ServerSoundUtilsMembers()
{
    // The mirror of the client list: the forms with a position queue a sound and the forms with
    // one argument do nothing.
    static const MemberList rows{
        Pure(Static<&InertOne>("PlaySound")),
        Pure(Static<&InertOne>("PlaySoundGroup")),
        Static<&ServerPlaySound>("PlaySound"),
        Static<&ServerPlaySoundGroup>("PlaySoundGroup"),
    };
    return rows;
}

const MemberList& ClientLightingUtilsMembers()
{
    static const MemberList rows{
        Static<&LightAdd>("Add"),
        Static<&LightAddDelay>("AddDelay"),
        Static<&LightSetState>("SetState"),
    };
    return rows;
}

const MemberList& ServerLightingUtilsMembers()
{
    // The signatures match those of the client rows, so a script shared by both sides can make the
    // same calls. InertOne serves SetState because it too takes one number.
    static const MemberList rows{
        Pure(Static<&InertAdd>("Add")),
        Pure(Static<&InertAddDelay>("AddDelay")),
        Pure(Static<&InertOne>("SetState")),
    };
    return rows;
}

const MemberList& ClientEffectUtilsMembers()
{
    // Both forms of each name are listed, without and with a colour. SendFromServer on the client
    // still checks its arguments and returns a scratch, but shows nothing.
    static const MemberList rows{
        Static<&CreateEffect<true, false>>("Create"),
        Static<&CreateTinted<true, false>>("Create"),
        Static<&CreateEffect<true, true>>("SendFromServer"),
        Static<&CreateTinted<true, true>>("SendFromServer"),
        Pure(Static<&InertExplosion>("CreateExplosion")),
    };
    return rows;
}

const MemberList& ServerEffectUtilsMembers()
{
    // Here Create is the form that only returns a scratch, while SendFromServer and
    // CreateExplosion add to the server's queue.
    static const MemberList rows{
        Static<&CreateEffect<false, false>>("Create"),
        Static<&CreateTinted<false, false>>("Create"),
        Static<&CreateEffect<false, true>>("SendFromServer"),
        Static<&CreateTinted<false, true>>("SendFromServer"),
        Static<&CreateExplosionAt>("CreateExplosion"),
    };
    return rows;
}
