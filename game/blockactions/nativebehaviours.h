#pragma once
// The server's native block behaviours: the functions block files bind by name to a block's
// pOnPlaced, pOnDestroy, pOnClicked, pOnActivated and pOnTouchLiquid hooks. Registering enters
// their names into the hook kinds' name tables (before any block file is read); the block actions
// run a hook through the Run functions, which find the function its id stands for.
//
// A block file naming a behaviour these tables do not hold is refused like any unknown name.
//
// Main thread only, inside the server tick. Draws come from the game's generator in the order
// each behaviour states.
#include "blockentities/entitykinds.h"
#include <cstdint>

#include "blocks/behaviours.h"

namespace PlayerNS {
class Entity;
}

namespace BlockNS {

class ActionServer;
struct PlaceParameter;
struct DestroyParameter;
struct ClickParameter;

// The windows a click behaviour answers (the fixed item UI ids).
namespace ClickResult {
enum : int32_t { NONE = 0, CRAFT_TABLE = 5, SMELT = 6, BREW = 7, REPAIR = 8, ENCHANT = 9, STORAGE = 10, SHOOTER = 11 };
}

// Enters every name (a name already present keeps its id).
void RegisterServerBehaviours();

// Each runs the behaviour the hook names and returns false when it names none of its kind (an
// empty hook or an id no behaviour has).
bool RunPlacedBehaviour(ActionServer& actions, Hook hook, int x, int y, const PlaceParameter& p);
bool RunDestroyBehaviour(ActionServer& actions, Hook hook, int x, int y, const DestroyParameter& p);
bool RunActivatedBehaviour(ActionServer& actions, Hook hook, int x, int y, bool on);
bool RunTouchLiquidBehaviour(ActionServer& actions, Hook hook, int x, int y, int nx, int ny);
bool RunRandomEventBehaviour(ActionServer& actions, Hook hook, int x, int y);
// The window to open; ClickResult::NONE also when the hook names no behaviour.
int32_t RunClickBehaviour(ActionServer& actions, Hook hook, int x, int y, PlayerNS::Entity& player,
                          const ClickParameter& p);

} // namespace BlockNS
