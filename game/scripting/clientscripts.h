#pragma once
// The client's side of the game machines: the CLIENT machine starts when the menu is entered and
// the mods' client hooks run at their points of the client's update and frame; it stops at the
// client's exit. Main thread only.
#include <cstdint>
#include <string>

class ClientCamera;
class ClientGui;
class ClientInput;
class ServerBoundPacketWriter;
namespace JoinNS {
struct Data;
}

// What client scripts reach of the running client, which stands above them and implements it.
class ScriptClient {
public:
    virtual ~ScriptClient() = default;
    // The camera of the client's world, null while it has none.
    virtual const ClientCamera* ScriptCamera() = 0;
    // The GUI of the menus, null before the client has set it up.
    virtual ClientGui* ScriptGui() = 0;
    // Leave the game (in game: the leaving screen, which saves a hosted world; disconnected: the
    // menu) and quit (only from the menu). Elsewhere nothing.
    virtual void SaveAndExitGaming() = 0;
    virtual void QuitGame() = 0;
    // A floating text tip at the world position (pixels) in the colour, on the client world's tip
    // display; nothing without a client world or for an empty text.
    virtual void ScriptAddTextTip(double x, double y, const std::string& text, uint8_t red, uint8_t green, uint8_t blue)
    {
        (void)x, (void)y, (void)text, (void)red, (void)green, (void)blue;
    }
    // The writer of the client's server-bound packets, null while it has none.
    virtual ServerBoundPacketWriter* ScriptPacketWriter() { return nullptr; }
    // The current screen state (ClientState's numbers), -1 where there is no screen.
    virtual int32_t ScriptScreenState() { return -1; }
    // In the main menu only: the join request becomes the data and the connecting screen is asked
    // for; elsewhere nothing.
    virtual void ScriptStartJoining(const JoinNS::Data& data) { (void)data; }
    // The display scale the camera applies at the client's next update (a value that is not
    // finite is refused); the scale applied now (1 without a world).
    virtual void ScriptRequestDisplayScale(float scale) { (void)scale; }
    virtual float ScriptDisplayScale() { return 1.0f; }
};

// The client whose screens client scripts control; null while no client runs.
extern ScriptClient* g_pScriptClient;

namespace ClientScripts {

// Starts the CLIENT machine and runs every mod's client init, then start hook. A machine that
// cannot start is logged and the client goes on without scripts.
void Start();
bool IsStarted();
// In a menu's update, after its input: notes the hot-update key and runs the preUpdate hooks.
void PreUpdate(const ClientInput& input);
// After the screen's update: the update hooks, then (development mode, the key went down) the
// reload of the mods' scripts: first the hosted world's server machine, on the server side of the
// thread, when hosting.
void Update(bool hosting = false);
// After the frame's content: the render hooks.
void Render();
// At the client's exit, in this order: the exit hooks (the scripts' schedules still there for
// them to remove), then -- the caller's step -- every schedule cleared, then the machine stops.
// Nothing when the machine is not running.
void RunExitHooks();
void Stop();

// The key that reloads the scripts (F5).
constexpr int HOT_UPDATE_KEY = 116;

} // namespace ClientScripts
