/*
 * Turns calls about a player entity into work on the session that plays it. Methods that send a
 * packet to one player find the session with SessionOf, take the writer from the session server's
 * context, and send nothing when either is missing. The context is read again on every call, so no
 * writer or world pointer is held here.
 */
#include "net/playersessionlinks.h"
#include "net/packetids.h"

#include "net/advancementpackets.h"
#include "net/packetids.h"
#include "net/clientboundwriter.h"
#include "net/packetids.h"
#include "net/envirmentserver.h"
#include "net/packetids.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "net/packetids.h"
#include "players/playerentity.h"
#include "world/worlddata.h"

SessionNS::Session* PlayerSessionLinks::SessionOf(const PlayerNS::Entity& player) const
{
    SessionNS::Session* found = nullptr;
    m_sessions.ForEachSession([&](SessionNS::Session& s) {
        // A matching slot number is not enough: the session's player must be this very object,
        // compared by address, so another entity with the same id finds no session. Once one
        // session matches, the found test turns the remaining callbacks into no-ops, so the first
        // match wins.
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
    // The centre and the flag are set before the biome update, which is handed this same session.
    // Without an environment the view still moves and the flag stays at 1.
    s->view.SetViewCenter(player.GetCenterTileX(), player.GetCenterTileY());
    s->biomeUpdate = 1;
    if (m_environment) m_environment->UpdatePlayerBiome(*s);
}

void PlayerSessionLinks::TellPlayer(PlayerNS::Entity& player, const std::string& line)
{
    SessionNS::Session* s = SessionOf(player);
    ClientBoundPacketWriter* writer = m_sessions.GetContext().writer;
    if (s && writer) writer->WriteChatMessagePacket(*s, line);
}

void PlayerSessionLinks::ShowTextTip(PlayerNS::Entity& player, const std::string& text, double x, double y, uint8_t red,
                                     uint8_t green, uint8_t blue)
{
    SessionNS::Session* s = SessionOf(player);
    ClientBoundPacketWriter* writer = m_sessions.GetContext().writer;
    if (s && writer) writer->WriteTextTipPacket(*s, text, x, y, red, green, blue);
}

int32_t PlayerSessionLinks::PlayerBiome(const PlayerNS::Entity& player)
{
    const SessionNS::Session* s = SessionOf(player);
    // No session gives 0, the same answer as a session whose biomeId is 0.
    return s ? s->biomeId : 0;
}

BuiContainerServer* PlayerSessionLinks::ItemUIs(const PlayerNS::Entity& player)
{
    SessionNS::Session* s = SessionOf(player);
    // The session keeps ownership, so the pointer must not outlive it.
    return s ? s->itemUIs.get() : nullptr;
}

std::vector<WorldNS::Portal>* PlayerSessionLinks::Portals()
{
    WorldNS::Data* world = m_sessions.GetContext().world;
    // This is the world's own vector, not a copy: changes made through it change the world.
    return world ? &world->portals : nullptr;
}

void PlayerSessionLinks::SendPortals(PlayerNS::Entity& player, int32_t x, int32_t y,
                                     const std::vector<WorldNS::Portal>& portals)
{
    SessionNS::Session* s = SessionOf(player);
    ClientBoundPacketWriter* writer = m_sessions.GetContext().writer;
    if (s && writer) writer->WritePortalListPacket(*s, x, y, portals);
}

void PlayerSessionLinks::SendAdvancement(PlayerNS::Entity& player, int32_t id, bool finished)
{
    SessionNS::Session* s = SessionOf(player);
    ClientBoundPacketWriter* writer = m_sessions.GetContext().writer;
    if (s && writer)
        writer->WritePacket(*s, ClientBoundId::ADVANCEMENT_STATE,
                            [&](Kelvane::ByteStream& out) { AdvancementPackets::WriteState(out, id, finished); });
}

bool PlayerSessionLinks::SendModPacket(PlayerNS::Entity& player, int32_t modIndex, const Kelvane::ByteStream& payload)
{
    SessionNS::Session* s = SessionOf(player);
    ClientBoundPacketWriter* writer = m_sessions.GetContext().writer;
    // False means nothing was written; true says only that the writer was given the packet.
    if (!s || !writer) return false;
    writer->WriteModPacket(*s, modIndex, payload);
    return true;
}
