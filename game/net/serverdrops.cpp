/*
 * Joins the drop server to the sessions, the packet writer, the sounds and the chunk records.
 * Calls go down through the tick steps and the chunk keeper, and come back up as events (sounds,
 * burning, tips) and as the sync's requests for sessions and packets. The chunk operations share
 * m_discarded as scratch space, which holds nothing of value between calls.
 */
#include "net/serverdrops.h"

#include <functional>
#include <string_view>

#include "effects/effectbroadcaster.h"
#include "effects/effectevent.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
#include "net/clientboundwriter.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "tips/tipsender.h"
#include "utils/kvflatjson.h"
#include "world/chunkbuffer.h"

ServerDrops::ServerDrops(WorldNS::ChunkManager& chunks, EntityNS::EntityCollider& collider, PlayerNS::Player& players,
                         SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer, SoundSender* sounds,
                         EffectBroadcaster* effects)
    : m_drops(chunks, collider, players), m_sessions(sessions), m_writer(writer), m_sounds(sounds), m_effects(effects)
{
    // The drop server keeps calling back into this object from here on; m_drops is a member, so
    // the two end together.
    m_drops.SetEvents(this);
}

void ServerDrops::BeginTick()
{
    m_drops.Prepare();
    m_drops.UpdateAI();
}

void ServerDrops::MoveAndMerge()
{
    m_drops.RebuildLocator();
    m_drops.Update();
    m_drops.MergeNearby();
}

void ServerDrops::PickUpTouchingDrops(PlayerNS::Entity& player) { m_drops.PickUpTouchingDrops(player); }

void ServerDrops::CreateDrop(const ItemStackPtr& stack, double x, double y, double speedX, double speedY,
                             int32_t pickUpDelay)
{
    m_drops.CreateDrop(stack.stack, pickUpDelay, x, y, speedX, speedY);
}

void ServerDrops::CollectDropSessions(std::vector<DropNS::SyncSession>& out)
{
    out.clear();
    m_sessions.ForEachSession([&](SessionNS::Session& s) {
        // Sessions still joining or already asked to close are left out, so the pass writes them
        // no drop packets.
        if (!s.IsInGame() || s.IsRequestClose()) return;
        out.push_back(DropNS::SyncSession{s.view.clientView, &s.knownDrops, &s});
    });
}

Kelvane::ByteStream& ServerDrops::BeginPacket(const DropNS::SyncSession& session, int32_t packetId)
{
    // The handle is the session pointer CollectDropSessions put into the entry, so the cast only
    // restores its type.
    return m_writer.BeginWritePacket(*static_cast<SessionNS::Session*>(session.handle), packetId);
}

void ServerDrops::EndPacket(const DropNS::SyncSession&) { m_writer.EndWritePacket(); }

void ServerDrops::PlayPop(double x, double y) { PlaySoundAt(m_sounds, x, y, g_sounds.pop, false); }

void ServerDrops::Burn(double centreX, double centreY, int32_t width, int32_t height)
{
    if (m_effects) m_effects->Add(EffectEventKind::DROP_BURNING, width, height, 0.0, 0.0, -1, 0, centreX, centreY);
    PlaySoundAt(m_sounds, centreX, centreY, g_sounds.lavapop, false);
}

void ServerDrops::ItemTip(int32_t itemId, int32_t count, double x, double y)
{
    if (m_tips) m_tips->AddItem(itemId, count, x, y);
}

void ServerDrops::SaveChunkEntities(WorldNS::ChunkBuffer& buffer, bool removing)
{
    buffer.savedDrops.clear();
    m_drops.SaveChunkDrops(buffer.cx, buffer.cy, removing, buffer.savedDrops);
}

void ServerDrops::DropChunkEntities(int32_t cx, int32_t cy)
{
    m_discarded.clear();
    // The same call as a removing save, but the records are thrown away: what counts is that the
    // drops leave with the chunk.
    m_drops.SaveChunkDrops(cx, cy, true, m_discarded);
    m_discarded.clear();
}

uint64_t ServerDrops::ChunkEntityStamp(int32_t cx, int32_t cy)
{
    // The records as a save would write them, hashed: a drop that moved, aged or changed its stack
    // changes the stamp.
    m_discarded.clear();
    // With removing false the drops stay in the world; only their records are read.
    m_drops.SaveChunkDrops(cx, cy, false, m_discarded);
    m_stampBytes.Clear();
    for (const Kelvane::Json& record : m_discarded) Kelvane::FlatJson::Write(record, m_stampBytes);
    m_discarded.clear();
    const std::string_view bytes(reinterpret_cast<const char*>(m_stampBytes.Data()), m_stampBytes.Count());
    // std::hash promises equal results only within one run of the program, so compare stamps in
    // memory and do not store them.
    return std::hash<std::string_view>()(bytes);
}

void ServerDrops::RestoreChunkEntities(const WorldNS::ChunkBuffer& buffer)
{
    m_drops.RestoreChunkDrops(buffer.cx, buffer.cy, buffer.savedDrops);
}
