// MiscUtils' world services. Numbers that are not finite change nothing: a game mode, a ray or a
// display scale read from NaN or an infinity is refused rather than truncated into something.
#include "luaapi/miscutils.h"

#include <cmath>
#include <string>
#include <tuple>

#include <lua.hpp>

#include "luaapi/gameluaclasses.h"
#include "luaapi/playerlists.h"
#include "luaapi/stringlists.h"
#include "net/envirmentclient.h"
#include "net/envirmentserver.h"
#include "net/scriptworld.h"
#include "net/sessionserver.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "players/playersessionlinks.h"
#include "scripting/clientscripts.h"
#include "type/kvstring.h"
#include "world/chunkloader.h"
#include "world/rays.h"
#include "world/worlddata.h"

using namespace Kelvane::LuaBind;

namespace {

// ---- the sides' worlds --------------------------------------------------------------------------

ScriptWorld* ServerWorld() { return ScriptWorlds::ServerForThisThread(); }

// Null when the calling thread has no server world or that world has no environment yet. Callers
// test for this: the setters below then do nothing, and the getters answer a fixed default.
WorldNS::Data* ServerData()
{
    ScriptWorld* world = ServerWorld();
    return world && world->serverEnvironment ? &world->serverEnvironment->World() : nullptr;
}

// Null under the same terms as the world data, so chat, kicks and bans must each decide what to
// answer without sessions.
SessionNS::SessionServer* ServerSessions()
{
    ScriptWorld* world = ServerWorld();
    return world ? world->sessions : nullptr;
}

const WorldNS::Data* ClientData()
{
    ScriptWorld* world = ScriptWorlds::ClientWorld();
    return world && world->clientEnvironment ? &world->clientEnvironment->World() : nullptr;
}

// The map a side's ray runs through; a Lua error where the side has no world.
WorldNS::WorldMap& RayMap(bool server, const char* function)
{
    ScriptWorld* world = server ? ServerWorld() : ScriptWorlds::ClientWorld();
    // This is the one lookup here that throws instead of falling back, so it can hand out a
    // reference that its callers use without a test.
    if (world == nullptr || world->map == nullptr)
        throw std::runtime_error(std::string("MiscUtils.") + function + ": there is no world here.");
    return *world->map;
}

// ---- chat lines ---------------------------------------------------------------------------------

// One chat line to the player's session in game, as the game's own messages to a player go.
std::string UnicastServer(PlayerNS::Entity& player, const std::string& text)
{
    ScriptWorld* world = ServerWorld();
    // Each link of the chain is tested in turn, because a world can exist without its player
    // server, and the session links are reached only through that.
    PlayerNS::SessionLinks* links = world && world->serverPlayers ? world->serverPlayers->GetSessionLinks() : nullptr;
    // Empty text is not sent, yet it is still returned, so the result is an echo of the argument
    // and no proof of delivery.
    if (links && !text.empty()) links->TellPlayer(player, text);
    return text;
}

std::string BroadcastServer(const std::string& text)
{
    if (SessionNS::SessionServer* sessions = ServerSessions())
        if (!text.empty()) sessions->Broadcast(text);
    return text;
}

// The client versions send nothing but return the text like the server's, so a script running on
// both sides gets the same result from either.
std::string UnicastClient(PlayerNS::Entity&, const std::string& text) { return text; }
std::string BroadcastClient(const std::string& text) { return text; }

// ---- saving and the port ------------------------------------------------------------------------

void SaveAll()
{
    ScriptWorld* world = ServerWorld();
    if (world && world->loader) world->loader->SaveAll();
}

void SetAutoSaveEnabled(bool on)
{
    // Without a loader the request is dropped, not remembered: a loader that appears later does
    // not learn of it.
    ScriptWorld* world = ServerWorld();
    if (world && world->loader) world->loader->SetAutoSaveEnabled(on);
}

int32_t GetPortNumberServer()
{
    ScriptWorld* world = ServerWorld();
    // The world holds a pointer to the port, so the number is read at the time of the call; 0
    // stands for no world or no port.
    return world && world->port ? *world->port : 0;
}

// ---- the world's rules (sent to the playing sessions at the next tick when they change) --------

void SetPVP(bool on)
{
    // The stored flag is the opposite of the argument: SetPVP(true) writes noPvp = false, and
    // GetPVP turns it back. The safe-blow flag below is stored as given.
    if (WorldNS::Data* data = ServerData()) data->noPvp = !on;
}
void SetSafeBlow(bool on)
{
    if (WorldNS::Data* data = ServerData()) data->noBlowTiles = on;
}
void SetGameMode(double mode)
{
    // This must come before the range test: NaN compares false with both bounds, so it would pass
    // them and reach an integer cast whose result is undefined.
    if (!std::isfinite(mode)) return;
    // The fraction is cut before the range is checked, so 2.9 is accepted as 2 and -0.5 becomes 0,
    // while 3.0 and -1.0 change nothing.
    const double whole = std::trunc(mode);
    if (whole < 0.0 || whole > 2.0) return;
    if (WorldNS::Data* data = ServerData()) data->gameMode = static_cast<int32_t>(whole);
}

// Lets one getter body serve both member tables. The pointer is const, so nothing reached through
// it can change the rules; the setters go to the server's data directly.
template <bool Server>
const WorldNS::Data* RulesData()
{
    if (Server) return ServerData();
    return ClientData();
}
template <bool Server>
bool GetPVP()
{
    const WorldNS::Data* data = RulesData<Server>();
    // Without world data the answer is true, the same as for a world whose noPvp is unset; the
    // other two rules fall back to false and 0.
    return data ? !data->noPvp : true;
}
template <bool Server>
bool GetSafeBlow()
{
    const WorldNS::Data* data = RulesData<Server>();
    return data && data->noBlowTiles;
}
template <bool Server>
int32_t GetGameMode()
{
    const WorldNS::Data* data = RulesData<Server>();
    return data ? data->gameMode : 0;
}

void InertFlag(bool) {}
void InertNumber(double) {}
void InertNothing() {}
int32_t Zero() { return 0; }

// ---- rays ---------------------------------------------------------------------------------------

template <bool Server>
double RayDistance(double x, double y, double angle, Opt<double, 1000> maxLength)
{
    // The map is fetched before the length is looked at, so a side without a world raises the
    // error even for a length that would be refused.
    WorldNS::WorldMap& map = RayMap(Server, "RayDistance");
    const double length = maxLength.value;
    // An infinite length does not mean an unlimited ray: it gives 0.0, as NaN does.
    if (!std::isfinite(length)) return 0.0;
    return WorldNS::RayDistance(std::trunc(length), angle, x, y, map);
}

template <bool Server>
bool RayReach(double x1, double y1, double x2, double y2)
{
    WorldNS::WorldMap& map = RayMap(Server, "RayReach");
    if (!std::isfinite(x1) || !std::isfinite(y1) || !std::isfinite(x2) || !std::isfinite(y2)) return false;
    const double d = std::hypot(x2 - x1, y2 - y1);
    // Points farther apart than the sight limit are out of reach whatever lies between them, so no
    // ray is cast; a distance exactly at the limit is still tried.
    if (d > WorldNS::MAX_SIGHT_DISTANCE) return false;
    const double angle = std::atan2(y2 - y1, x2 - x1);
    // The ray is cast 64 longer than the gap, so its own length limit cannot make it fall short of
    // the target. From (0, 0) to (300, 400), d is 500 and the ray may run 564; the point is
    // reached if the ray gets at least 500. Cutting 100.5 to 100 without the margin would fail
    // even on open ground.
    return d <= WorldNS::RayDistance(std::trunc(d + 64.0), angle, x1, y1, map);
}

// ---- the operators' functions -------------------------------------------------------------------

// The players of the sessions as a list of their handles: a copy the script owns, whose element
// reads nil once its player has gone (the game's own list is never handed out).
PlayerSearchList OnlinePlayersServer()
{
    PlayerSearchList list;
    list.server = true;
    // Without sessions the script still gets a list, just an empty one.
    if (SessionNS::SessionServer* sessions = ServerSessions())
        for (const PlayerNS::Entity* player : sessions->GetOnlinePlayerList())
            list.handles.push_back(UNIQUE_ENTITY{player->entityID, player->uniqueID});
    return list;
}

PlayerSearchList OnlinePlayersClient() { return PlayerSearchList(); }

std::tuple<bool, std::string> KickPlayerServer(const std::string& name)
{
    SessionNS::SessionServer* sessions = ServerSessions();
    // The flag is true only if sessions exist and the kick itself reported success. The name comes
    // back as the script passed it, not in its IString form.
    return std::tuple<bool, std::string>(sessions && sessions->KickPlayer(Kelvane::IString(name)), name);
}
std::tuple<bool, std::string> KickPlayerClient(const std::string& name) { return std::tuple<bool, std::string>(false, name); }

int32_t KickAllPlayersServer()
{
    SessionNS::SessionServer* sessions = ServerSessions();
    return sessions ? sessions->KickAllPlayers() : 0;
}

ScriptStringList BlackListServer()
{
    ScriptStringList list;
    if (const WorldNS::Data* data = ServerData()) list.items = data->blacklist;
    return list;
}
ScriptStringList BlackListClient() { return ScriptStringList(); }

std::string BanServer(const std::string& name)
{
    // The name is returned whether or not there were sessions to take the ban, so unlike RemoveBan
    // the result tells the script nothing about success.
    if (SessionNS::SessionServer* sessions = ServerSessions()) sessions->Ban(Kelvane::IString(name));
    return name;
}
std::string BanClient(const std::string& name) { return name; }

std::tuple<bool, std::string> RemoveBanServer(const std::string& name)
{
    SessionNS::SessionServer* sessions = ServerSessions();
    return std::tuple<bool, std::string>(sessions && sessions->RemoveBan(Kelvane::IString(name)), name);
}

// ---- the client's display -----------------------------------------------------------------------

void InertTips(double, double, const std::string&, const Kelvane::Color&) {}

float GetMapDisplayScale()
{
    ScriptClient* client = g_pScriptClient;
    return client ? client->ScriptDisplayScale() : 1.0f;
}

// Stored as the camera's requested scale; the client applies it, within the view's limits, at its
// next update. A scale that is not finite (or beyond a float) is refused.
void SetMapDisplayScale(double scale)
{
    // The bound sits just below the largest float, about 3.4e38, so the cast below stays in range:
    // 1e39 is a finite double but is refused here.
    if (!std::isfinite(scale) || std::fabs(scale) > 3.0e38) return;
    if (ScriptClient* client = g_pScriptClient) client->ScriptRequestDisplayScale(static_cast<float>(scale));
}

} // namespace

// The rows are built once, on the first call, and the same list is returned by reference
// afterwards. Each UTF8 name is bound to the same function as its plain twin, so the two cannot
// differ in behaviour.
const MemberList& ServerMiscUtilsMembers()
{
    static const MemberList rows{
        Static<&UnicastServer>("Unicast"),
        Static<&UnicastServer>("UnicastUTF8"),
        Static<&BroadcastServer>("Broadcast"),
        Static<&BroadcastServer>("BroadcastUTF8"),
        Static<&RayDistance<true>>("RayDistance"),
        Static<&RayReach<true>>("RayReach"),
        Static<&SaveAll>("SaveAll"),
        Static<&SetAutoSaveEnabled>("SetAutoSaveEnabled"),
        Pure(Static<&GetPortNumberServer>("GetPortNumber")),
        Static<&SetPVP>("SetPVP"),
        Pure(Static<&GetPVP<true>>("GetPVP")),
        Static<&SetSafeBlow>("SetSafeBlow"),
        Pure(Static<&GetSafeBlow<true>>("GetSafeBlow")),
        Static<&SetGameMode>("SetGameMode"),
        Pure(Static<&GetGameMode<true>>("GetGameMode")),
        Static<&OnlinePlayersServer>("GetOnlinePlayerList"),
        Static<&KickPlayerServer>("KickPlayer"),
        Static<&KickAllPlayersServer>("KickAllPlayers"),
        Static<&BlackListServer>("GetBlackList"),
        Static<&BanServer>("Ban"),
        Static<&RemoveBanServer>("RemoveBan"),
        Pure(Static<&InertTips>("AddTips")),
    };
    return rows;
}

const MemberList& ClientMiscUtilsMembers()
{
    static const MemberList rows{
        Pure(Static<&UnicastClient>("Unicast")),
        Pure(Static<&UnicastClient>("UnicastUTF8")),
        Pure(Static<&BroadcastClient>("Broadcast")),
        Pure(Static<&BroadcastClient>("BroadcastUTF8")),
        Static<&RayDistance<false>>("RayDistance"),
        Static<&RayReach<false>>("RayReach"),
        Pure(Static<&InertNothing>("SaveAll")),
        Pure(Static<&InertFlag>("SetAutoSaveEnabled")),
        Pure(Static<&Zero>("GetPortNumber")),
        Pure(Static<&InertFlag>("SetPVP")),
        Pure(Static<&GetPVP<false>>("GetPVP")),
        Pure(Static<&InertFlag>("SetSafeBlow")),
        Pure(Static<&GetSafeBlow<false>>("GetSafeBlow")),
        Pure(Static<&InertNumber>("SetGameMode")),
        Pure(Static<&GetGameMode<false>>("GetGameMode")),
        Pure(Static<&OnlinePlayersClient>("GetOnlinePlayerList")),
        Pure(Static<&KickPlayerClient>("KickPlayer")),
        Pure(Static<&Zero>("KickAllPlayers")),
        Pure(Static<&BlackListClient>("GetBlackList")),
        Pure(Static<&BanClient>("Ban")),
        Pure(Static<&KickPlayerClient>("RemoveBan")),
        Pure(Static<&GetMapDisplayScale>("GetMapDisplayScale")),
        Static<&SetMapDisplayScale>("SetMapDisplayScale"),
    };
    return rows;
}
