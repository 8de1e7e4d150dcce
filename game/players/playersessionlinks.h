#pragma once
// PlayerNS::SessionLinks: what the server's player manager asks of the sessions, which stand
// above the players: chat lines (the death messages) and a teleported player's view. The
// server world implements it over its session list and environment and installs it on its
// PlayerServer (PlayerServer::SetSessionLinks); while none is installed (plain tests) the
// messages go nowhere and a teleport moves only the player.
//
// Main thread only, inside the server tick.
#include <cstdint>
#include <string>
#include <vector>

#include "utils/kvbytestream.h"
#include "world/worlddata.h"

class BuiContainerServer;

namespace PlayerNS {

class Entity;

class SessionLinks {
public:
    virtual ~SessionLinks() = default;

    // One chat line to every session in game.
    virtual void BroadcastChat(const std::string& line) = 0;
    // The player was teleported: its session's view centre goes to the player's centre unit, the
    // session's biome is found again at once and its environment is sent at the next chance.
    virtual void PlayerTeleported(Entity& player) = 0;
    // One chat line to the player's own session (nothing for a player without one).
    virtual void TellPlayer(Entity& player, const std::string& line)
    {
        (void)player;
        (void)line;
    }
    // A floating text at the pixel position (its centre) for the player's own session, in the
    // colour.
    virtual void ShowTextTip(Entity& player, const std::string& text, double x, double y, uint8_t red, uint8_t green,
                             uint8_t blue)
    {
        (void)player;
        (void)text;
        (void)x;
        (void)y;
        (void)red;
        (void)green;
        (void)blue;
    }
    // A mod's own message (client-bound 95) to the player's own session; false for a player
    // without one.
    virtual bool SendModPacket(Entity& player, int32_t modIndex, const Kelvane::ByteStream& payload)
    {
        (void)player;
        (void)modIndex;
        (void)payload;
        return false;
    }
    // The world's portal list (the world data's, saved with it); null while the players have no
    // world data (plain tests): portal doors then offer no map.
    virtual std::vector<WorldNS::Portal>* Portals() { return nullptr; }
    // Client-bound 69 to the player's own session: the portal list, offered from the portal at
    // (x, y).
    virtual void SendPortals(Entity& player, int32_t x, int32_t y, const std::vector<WorldNS::Portal>& portals)
    {
        (void)player;
        (void)x;
        (void)y;
        (void)portals;
    }
    // Client-bound 66 to the player's own session: an advancement finished or cleared.
    virtual void SendAdvancement(Entity& player, int32_t id, bool finished)
    {
        (void)player;
        (void)id;
        (void)finished;
    }
    // The item-UI container of the player's session in game, null without one (a mod window opens
    // there).
    virtual BuiContainerServer* ItemUIs(const Entity& player)
    {
        (void)player;
        return nullptr;
    }
    // The biome the player's session stands in, 0 when not known.
    virtual int32_t PlayerBiome(const Entity& player)
    {
        (void)player;
        return 0;
    }
};

} // namespace PlayerNS
