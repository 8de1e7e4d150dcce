/*
 * Joins the experience orbs and the tips to the player server, the sessions and the chunk records.
 * The orb server and the tip sender are handed this object as their host: they take a list of
 * recipients from it, then a stream to write each packet into. Chunk calls handle the orbs of one
 * chunk and go on to the next keeper when there is one. The scratch members m_taken, m_discarded
 * and m_stampBytes are shared between calls, so whatever fills them clears them first.
 */
#include "net/serverorbs.h"

#include <functional>
#include <string_view>

#include "effects/effectbroadcaster.h"
#include "effects/effectevent.h"
#include "net/clientboundwriter.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "utils/kvflatjson.h"
#include "world/chunkbuffer.h"

ServerOrbs::ServerOrbs(WorldNS::ChunkManager& chunks, EntityNS::EntityCollider& collider,
                       PlayerNS::PlayerServer& players, SessionNS::SessionServer& sessions,
                       ClientBoundPacketWriter& writer, EffectBroadcaster* effects)
    : m_orbs(chunks, collider, players), m_players(players), m_sessions(sessions), m_writer(writer), m_effects(effects)
{
}

void ServerOrbs::BeginTick()
{
    m_orbs.Prepare();
    m_orbs.UpdateAI();
}

void ServerOrbs::Move()
{
    m_orbs.RebuildLocator();
    m_orbs.Update();
}

void ServerOrbs::CollectTouchingOrbs(PlayerNS::Entity& player)
{
    m_taken.clear();
    m_orbs.CollectTouching(player, m_taken);
    for (const ExperienceNS::Taken& t : m_taken) {
        // Mana goes to the player's magic and ends here; other orbs give experience and show the
        // pick-up effect at t.x, t.y.
        if (t.isMana) {
            m_players.AddMagicWithTip(player, t.amount, true);
            continue;
        }
        m_players.AddExperience(player, t.amount);
        // The effects are optional: with a null broadcaster the experience is still credited.
        if (m_effects) m_effects->Add(EffectEventKind::PLAYER_CHIPS, 0, 0, 0.0, 0.0, -1, 0, t.x, t.y);
    }
}

void ServerOrbs::CollectOrbSessions(std::vector<ExperienceNS::SyncSession>& out)
{
    out.clear();
    m_sessions.ForEachSession([&](SessionNS::Session& s) {
        // A close request leaves the state at IN_GAME, so both tests are needed to skip a closing
        // session.
        if (!s.IsInGame() || s.IsRequestClose()) return;
        // The entry points into the live session, its known-orb table included, so the list must
        // not outlive the sessions it was built from.
        out.push_back(ExperienceNS::SyncSession{s.view.clientView, &s.knownOrbs, &s});
    });
}

Kelvane::ByteStream& ServerOrbs::BeginOrbPacket(const ExperienceNS::SyncSession& session, int32_t packetId)
{
    // The cast holds because CollectOrbSessions stored a SessionNS::Session in the handle.
    return m_writer.BeginWritePacket(*static_cast<SessionNS::Session*>(session.handle), packetId);
}

void ServerOrbs::EndOrbPacket(const ExperienceNS::SyncSession&) { m_writer.EndWritePacket(); }

void ServerOrbs::CollectTipSessions(std::vector<TipNS::TipSession>& out)
{
    out.clear();
    m_sessions.ForEachSession([&](SessionNS::Session& s) {
        if (!s.IsInGame() || s.IsRequestClose()) return;
        out.push_back(TipNS::TipSession{s.view.clientView, &s});
    });
}

Kelvane::ByteStream& ServerOrbs::BeginTipPacket(const TipNS::TipSession& session, int32_t packetId)
{
    return m_writer.BeginWritePacket(*static_cast<SessionNS::Session*>(session.handle), packetId);
}

void ServerOrbs::EndTipPacket(const TipNS::TipSession&) { m_writer.EndWritePacket(); }

void ServerOrbs::SaveChunkEntities(WorldNS::ChunkBuffer& buffer, bool removing)
{
    // Cleared first, so saving into the same buffer again does not add to its earlier records.
    buffer.savedExperience.clear();
    m_orbs.SaveChunkOrbs(buffer.cx, buffer.cy, removing, buffer.savedExperience);
    if (m_next) m_next->SaveChunkEntities(buffer, removing);
}

void ServerOrbs::DropChunkEntities(int32_t cx, int32_t cy)
{
    m_discarded.clear();
    // A drop is a removing save whose records are thrown away.
    m_orbs.SaveChunkOrbs(cx, cy, true, m_discarded);
    m_discarded.clear();
    if (m_next) m_next->DropChunkEntities(cx, cy);
}

void ServerOrbs::RestoreChunkEntities(const WorldNS::ChunkBuffer& buffer)
{
    m_orbs.RestoreChunkOrbs(buffer.cx, buffer.cy, buffer.savedExperience);
    if (m_next) m_next->RestoreChunkEntities(buffer);
}

uint64_t ServerOrbs::ChunkEntityStamp(int32_t cx, int32_t cy)
{
    // The records as a save would write them, hashed with the next keeper's stamp: an orb that
    // moved, aged or was taken changes the stamp.
    const uint64_t next = m_next ? m_next->ChunkEntityStamp(cx, cy) : 0;
    m_discarded.clear();
    m_orbs.SaveChunkOrbs(cx, cy, false, m_discarded);
    // A chunk without orbs keeps the next keeper's stamp unchanged, or 0 without one.
    if (m_discarded.empty()) return next;
    m_stampBytes.Clear();
    for (const Kelvane::Json& record : m_discarded) Kelvane::FlatJson::Write(record, m_stampBytes);
    m_discarded.clear();
    const std::string_view bytes(reinterpret_cast<const char*>(m_stampBytes.Data()), m_stampBytes.Count());
    // The product is taken before the xor. std::hash promises equal results within one run of the
    // program, so stamps are for comparing during a run and not for storing.
    return std::hash<std::string_view>()(bytes) * 1099511628211ull ^ next;
}
