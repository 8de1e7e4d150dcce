/*
 * Binds native behaviours to names and numeric ids, with one table per kind of hook, and runs them
 * by id. RegisterServerBehaviours enters a row's name with the id FIRST_NAMED_BEHAVIOUR plus the
 * row's position, and the Run functions subtract the same base to get back to the row. Both
 * directions read the same arrays, so a name and its function stay paired. Positions are counted
 * separately in each table, so one number can mean a different function per kind, and a hook must
 * go to the Run function of its own kind.
 */
#include "blockactions/actionserver.h"
#include "blockactions/behaviourfunctions.h"
#include "blockactions/nativebehaviours.h"

namespace BlockNS {

namespace {

using namespace Behaviours;

using PlacedFn = void (*)(ActionServer&, int, int, const PlaceParameter&);
using DestroyFn = void (*)(ActionServer&, int, int, const DestroyParameter&);
using ClickFn = int32_t (*)(ActionServer&, int, int, PlayerNS::Entity&, const ClickParameter&);
using ActivatedFn = void (*)(ActionServer&, int, int, bool);
using TouchFn = void (*)(ActionServer&, int, int, int, int);
using RandomFn = void (*)(ActionServer&, int, int);

// The id is not stored here: it follows from the row's position in its array. Fn differs per
// table, so a function with the wrong signature for its kind does not compile.
template <class Fn>
struct Row {
    const char* name;
    Fn fn;
};

// A fixed window and nothing else.
template <int32_t WINDOW>
int32_t OpenWindow(ActionServer&, int, int, PlayerNS::Entity&, const ClickParameter&)
{
    // The window is a template argument because a row holds a plain function pointer, which could
    // not carry a value of its own.
    return WINDOW;
}

// The ids are positions in these tables from FIRST_NAMED_BEHAVIOUR on: append, never reorder
// (saved worlds do not keep them, but both sides of a game must agree).
const Row<PlacedFn> PLACED[] = {
    {"ChestPlaced", ChestPlaced},           {"ShooterPlaced", ShooterPlaced},     {"FurnacePlaced", FurnacePlaced},
    {"BrewingStandPlaced", BrewingStandPlaced}, {"DirectionPlaced", DirectionPlaced}, {"PaintingPlaced", PaintingPlaced},
    {"TowerPlaced", TowerPlaced},
    {"ElectricMachinePlaced", ElectricMachinePlaced},
    {"CablePlaced", CablePlaced},
};
// FurnaceDestroy stands at position 2, so its id is FIRST_NAMED_BEHAVIOUR + 2; a row inserted
// above it would move it to + 3.
const Row<DestroyFn> DESTROY[] = {
    {"ChestDestroy", ChestDestroy},
    {"InsideChestDestroy", InsideChestDestroy},
    {"FurnaceDestroy", FurnaceDestroy},
    {"ShooterDestroy", ShooterDestroy},
    {"BrewingStandDestroy", BrewingStandDestroy},
    {"GrassDestroy", GrassDestroy},
    {"CropDestroy", CropDestroy},
    {"MelonDestroy", MelonDestroy},
    {"PotDestroy", PotDestroy},
    {"NetherAltarDestroy", NetherAltarDestroy},
    {"TowerDestroy", TowerDestroy},
    {"TNTDestroy", TNTDestroy},
    {"TreeDestroy", TreeDestroy},
    {"ElectricMachineDestroy", ElectricMachineDestroy},
    {"CableDestroy", CableDestroy},
};
const Row<ClickFn> CLICKED[] = {
    {"ClickCrafting", OpenWindow<ClickResult::CRAFT_TABLE>},
    {"ClickSmelting", OpenWindow<ClickResult::SMELT>},
    {"ClickBrewing", OpenWindow<ClickResult::BREW>},
    {"ClickRepair", OpenWindow<ClickResult::REPAIR>},
    {"ClickEnchantment", OpenWindow<ClickResult::ENCHANT>},
    {"ClickShooter", OpenWindow<ClickResult::SHOOTER>},
    {"ClickStorage", ClickStorage},
    {"ClickTower", OpenWindow<ClickResult::NONE>},
    {"ClickBed", ClickBed},
    {"ClickCake", ClickCake},
    {"ClickWakeSnowQueen", ClickWakeSnowQueen},
    {"ClickOpenDoor", ClickOpenDoor},
    {"ClickCloseDoor", ClickCloseDoor},
    {"ClickSwitch", ClickSwitch},
    {"ClickTrappedStorage", ClickTrappedStorage},
    {"ClickElectricMachine", ClickElectricMachine},
    {"ClickPortalDoor", ClickPortalDoor},
    // A cable answers a click with nothing, as a tower does.
    {"ClickCable", OpenWindow<ClickResult::NONE>},
};
const Row<ActivatedFn> ACTIVATED[] = {
    {"LampActivated", LampActivated},
    {"DoorActivated", DoorActivated},
    {"TNTActivated", TNTActivated},
    {"ShooterActivated", ShooterActivated},
};
const Row<TouchFn> TOUCH_LIQUID[] = {
    {"SpongeTouchLiquid", SpongeTouchLiquid},
};
const Row<RandomFn> RANDOM_EVENT[] = {
    {"RandomGrowGrass", RandomGrowGrass},
    {"RandomGrowVine", RandomGrowVine},
    {"RandomFarmland", RandomFarmland},
    {"RandomGrowCrop", RandomGrowCrop},
    {"RandomGrowMelon", RandomGrowMelon},
    {"RandomGrowSugarCane", RandomGrowSugarCane},
    {"RandomGrowKelp", RandomGrowKelp},
    {"RandomDayLightTrigger", RandomDayLightTrigger},
    {"RandomMoonLightTrigger", RandomMoonLightTrigger},
    {"RandomSmeltIce", RandomSmeltIce},
    {"RandomGrowTree", RandomGrowTree},
};

// N is deduced from the array itself, so an appended row is registered without a count to keep in
// step.
template <class Fn, size_t N>
void Enter(HookKind kind, const Row<Fn> (&rows)[N])
{
    EnumNameTable& names = BehaviourNames(kind);
    for (size_t i = 0; i < N; ++i) names.Insert(rows[i].name, FIRST_NAMED_BEHAVIOUR + static_cast<int32_t>(i));
}

// The subtraction is done in 64 bits so that a very low id cannot overflow. An id below the base
// or past the last row gives nullptr: PLACED has nine rows, so offset 8 finds CablePlaced and
// offset 9 finds nothing.
template <class Fn, size_t N>
Fn Find(const Row<Fn> (&rows)[N], Hook hook)
{
    const int64_t index = static_cast<int64_t>(hook.id) - FIRST_NAMED_BEHAVIOUR;
    return index >= 0 && index < static_cast<int64_t>(N) ? rows[index].fn : nullptr;
}

} // namespace

// Fills the name tables only. The Run functions read the arrays directly, so it is looking up a
// behaviour by name that depends on this having run.
void RegisterServerBehaviours()
{
    Enter(HookKind::PLACED, PLACED);
    Enter(HookKind::DESTROY, DESTROY);
    Enter(HookKind::CLICKED, CLICKED);
    Enter(HookKind::ACTIVATED, ACTIVATED);
    Enter(HookKind::TOUCH_LIQUID, TOUCH_LIQUID);
    Enter(HookKind::RANDOM_EVENT, RANDOM_EVENT);
}

// True means that a row matched the id and its function was called, not that the behaviour changed
// something; false leaves the block untouched. The other Run functions returning bool follow the
// same rule.
bool RunPlacedBehaviour(ActionServer& actions, Hook hook, int x, int y, const PlaceParameter& p)
{
    const PlacedFn fn = Find(PLACED, hook);
    if (fn) fn(actions, x, y, p);
    return fn != nullptr;
}

bool RunDestroyBehaviour(ActionServer& actions, Hook hook, int x, int y, const DestroyParameter& p)
{
    const DestroyFn fn = Find(DESTROY, hook);
    if (fn) fn(actions, x, y, p);
    return fn != nullptr;
}

bool RunActivatedBehaviour(ActionServer& actions, Hook hook, int x, int y, bool on)
{
    const ActivatedFn fn = Find(ACTIVATED, hook);
    if (fn) fn(actions, x, y, on);
    return fn != nullptr;
}

bool RunTouchLiquidBehaviour(ActionServer& actions, Hook hook, int x, int y, int nx, int ny)
{
    const TouchFn fn = Find(TOUCH_LIQUID, hook);
    if (fn) fn(actions, x, y, nx, ny);
    return fn != nullptr;
}

bool RunRandomEventBehaviour(ActionServer& actions, Hook hook, int x, int y)
{
    const RandomFn fn = Find(RANDOM_EVENT, hook);
    if (fn) fn(actions, x, y);
    return fn != nullptr;
}

// An id without a row gives the same NONE as a behaviour that opens no window, so the caller
// cannot tell the two apart from the result.
int32_t RunClickBehaviour(ActionServer& actions, Hook hook, int x, int y, PlayerNS::Entity& player,
                          const ClickParameter& p)
{
    const ClickFn fn = Find(CLICKED, hook);
    return fn ? fn(actions, x, y, player, p) : ClickResult::NONE;
}

} // namespace BlockNS
