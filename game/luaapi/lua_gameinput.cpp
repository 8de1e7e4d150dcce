/*
 * Serves two Lua member lists for keyboard and mouse input, with the same five script names for
 * the client and the server. The client's functions fetch the script GUI's input state afresh on
 * each call, and keys and buttons read as released when there is no client, no GUI or no
 * permission. The server's functions answer false, yet still check the key, so a bad index fails
 * alike on both sides.
 */
#include "luaapi/gameinput.h"

#include <stdexcept>

#include "gui/clientgui.h"
#include "scripting/clientscripts.h"

using namespace Kelvane::LuaBind;

namespace {

int CheckedGameKey(int key)
{
    // The first refused index is KEY_COUNT itself, so IsKeyHeld is only handed 0 to KEY_COUNT - 1.
    if (key < 0 || key >= ClientInputState::KEY_COUNT) throw std::out_of_range("invalid array<T, N> subscript");
    return key;
}

// The client's input state of this update when the game may take keys, else null.
const ClientInputState* GameKeys()
{
    ScriptClient* client = g_pScriptClient;
    ClientGui* gui = client ? client->ScriptGui() : nullptr;
    if (!gui) return nullptr;
    const ClientInputState& in = gui->Input();
    return in.gameInputAllowed ? &in : nullptr;
}

// The same for the buttons: the pointer must be over the world too.
const ClientInputState* GameButtons()
{
    const ClientInputState* in = GameKeys();
    return in && !in->pointerOverGui ? in : nullptr;
}

bool KeysAllowed() { return GameKeys() != nullptr; }
bool ButtonsAllowed() { return GameButtons() != nullptr; }
bool IsGameKeyPressed(int key)
{
    // Checked before the input state is fetched, so a bad key raises its error even while the game
    // may not take keys.
    const int k = CheckedGameKey(key);
    const ClientInputState* in = GameKeys();
    return in && in->IsKeyHeld(k);
}
bool IsGameLeftButtonPressed()
{
    const ClientInputState* in = GameButtons();
    return in && in->leftHeld;
}
bool IsGameRightButtonPressed()
{
    const ClientInputState* in = GameButtons();
    // A press marked as taken reads as released although the button is still down.
    return in && in->rightHeld && !in->rightPressTaken;
}

bool NoGameKey(int key)
{
    CheckedGameKey(key);
    return false;
}
bool NoGameInput() { return false; }

} // namespace

const MemberList& ClientGameInputMembers()
{
    static const MemberList rows{
        Pure(Static<&IsGameKeyPressed>("isKeyPressed")),
        Pure(StaticVar<&KeysAllowed>("keysAllowed")),
        Pure(StaticVar<&ButtonsAllowed>("buttonsAllowed")),
        Pure(StaticVar<&IsGameLeftButtonPressed>("isLeftButtonPressed")),
        Pure(StaticVar<&IsGameRightButtonPressed>("isRightButtonPressed")),
    };
    return rows;
}

const MemberList& ServerGameInputMembers()
{
    static const MemberList rows{
        Pure(Static<&NoGameKey>("isKeyPressed")),
        Pure(StaticVar<&NoGameInput>("keysAllowed")),
        Pure(StaticVar<&NoGameInput>("buttonsAllowed")),
        Pure(StaticVar<&NoGameInput>("isLeftButtonPressed")),
        Pure(StaticVar<&NoGameInput>("isRightButtonPressed")),
    };
    return rows;
}
