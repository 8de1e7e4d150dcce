#pragma once
// PlayerSessionLinks: the server world's side of PlayerNS::SessionLinks: the player server's chat
// lines go to the sessions in game, and a teleported player's session follows it (view centre, biome).
#include "players/playersessionlinks.h"

namespace EnvirmentNS {
class EnvirmentServer;
}
namespace SessionNS {
class Session;
class SessionServer;
} // namespace SessionNS

class PlayerSessionLinks : public PlayerNS::SessionLinks {
public:
    // environment may be null (no biome update).
    PlayerSessionLinks(SessionNS::SessionServer& sessions, EnvirmentNS::EnvirmentServer* environment)
        : m_sessions(sessions), m_environment(environment)
    {
    }

    void BroadcastChat(const std::string& line) override;
    void PlayerTeleported(PlayerNS::Entity& player) override;
    void TellPlayer(PlayerNS::Entity& player, const std::string& line) override;
    void ShowTextTip(PlayerNS::Entity& player, const std::string& text, double x, double y, uint8_t red, uint8_t green,
                     uint8_t blue) override;
    int32_t PlayerBiome(const PlayerNS::Entity& player) override;
    void SendAdvancement(PlayerNS::Entity& player, int32_t id, bool finished) override;
    BuiContainerServer* ItemUIs(const PlayerNS::Entity& player) override;
    std::vector<WorldNS::Portal>* Portals() override;
    bool SendModPacket(PlayerNS::Entity& player, int32_t modIndex, const Kelvane::ByteStream& payload) override;
    void SendPortals(PlayerNS::Entity& player, int32_t x, int32_t y, const std::vector<WorldNS::Portal>& portals) override;

    // The session in game whose player is this one, or null.
    SessionNS::Session* SessionOf(const PlayerNS::Entity& player) const;

private:
    SessionNS::SessionServer& m_sessions;
    EnvirmentNS::EnvirmentServer* m_environment;
};
