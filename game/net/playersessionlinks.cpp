#include "net/playersessionlinks.h"

#include "net/envirmentserver.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/playerentity.h"

SessionNS::Session* PlayerSessionLinks::SessionOf(const PlayerNS::Entity& player) const
{
    SessionNS::Session* found = nullptr;
    m_sessions.ForEachSession([&](SessionNS::Session& s) {
        if (found == nullptr && s.IsInGame() && !s.IsRequestClose() && s.playerSlot == player.entityID &&
            m_sessions.PlayerOf(s) == &player)
            found = &s;
    });
    return found;
}

void PlayerSessionLinks::BroadcastChat(const std::string& line) { m_sessions.Broadcast(line); }

void PlayerSessionLinks::PlayerTeleported(PlayerNS::Entity& player)
{
    SessionNS::Session* s = SessionOf(player);
    if (s == nullptr) return;
    s->view.SetViewCenter(player.GetCenterTileX(), player.GetCenterTileY());
    s->biomeUpdate = 1;
    if (m_environment) m_environment->UpdatePlayerBiome(*s);
}
