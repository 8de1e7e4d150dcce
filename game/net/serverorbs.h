#pragma once
// ServerOrbs: the server world's experience orbs with everything around them -- the sessions
// they are synchronised to, the players who take them (experience, mana, the pick-up effect),
// the chunk records -- and the floating tips of the whole server world (TipNS::TipSender, sent
// to the sessions once a tick).
//
// It keeps orbs with their chunks in front of the next keeper, each call going to both, and a
// chunk's stamp covers both kinds. Made by the integrated server after its players, sounds,
// effects and sessions; main thread only.
#include <cstdint>
#include <vector>

#include "orbs/orbserver.h"
#include "orbs/orbsynchost.h"
#include "players/playerorblinks.h"
#include "tips/tipsender.h"
#include "utils/kvbytestream.h"
#include "world/chunkentitykeeper.h"

class ClientBoundPacketWriter;
class EffectBroadcaster;
namespace PlayerNS {
class PlayerServer;
}
namespace SessionNS {
class SessionServer;
}

class ServerOrbs final : public ExperienceNS::SyncHost,
                         public PlayerNS::OrbLinks,
                         public TipNS::TipHost,
                         public WorldNS::ChunkEntityKeeper {
public:
    ServerOrbs(WorldNS::ChunkManager& chunks, EntityNS::EntityCollider& collider, PlayerNS::PlayerServer& players,
               SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer, EffectBroadcaster* effects);
    ServerOrbs(const ServerOrbs&) = delete;
    ServerOrbs& operator=(const ServerOrbs&) = delete;

    ExperienceNS::ExperienceServer& Orbs() { return m_orbs; }
    TipNS::TipSender& Tips() { return m_tips; }
    // The keeper behind this one (null: none).
    void SetNextKeeper(WorldNS::ChunkEntityKeeper* next) { m_next = next; }

    // The tick's steps: before the players' tick (flush, AI and free move); after the players'
    // grid is rebuilt (the orbs' grid, the sweep); after the drops' sync (the orbs'); last, the
    // tips of the tick.
    void BeginTick();
    void Move();
    void Sync() { m_orbs.SyncToSessions(*this); }
    void SendTips() { m_tips.Broadcast(*this); }

    // ---- PlayerNS::OrbLinks ----------------------------------------------------------------------
    void CollectTouchingOrbs(PlayerNS::Entity& player) override;

    // ---- ExperienceNS::SyncHost --------------------------------------------------------------------
    void CollectOrbSessions(std::vector<ExperienceNS::SyncSession>& out) override;
    Kelvane::ByteStream& BeginOrbPacket(const ExperienceNS::SyncSession& session, int32_t packetId) override;
    void EndOrbPacket(const ExperienceNS::SyncSession& session) override;

    // ---- TipNS::TipHost ------------------------------------------------------------------------
    void CollectTipSessions(std::vector<TipNS::TipSession>& out) override;
    Kelvane::ByteStream& BeginTipPacket(const TipNS::TipSession& session, int32_t packetId) override;
    void EndTipPacket(const TipNS::TipSession& session) override;

    // ---- WorldNS::ChunkEntityKeeper --------------------------------------------------------------
    void SaveChunkEntities(WorldNS::ChunkBuffer& buffer, bool removing) override;
    void DropChunkEntities(int32_t cx, int32_t cy) override;
    void RestoreChunkEntities(const WorldNS::ChunkBuffer& buffer) override;
    uint64_t ChunkEntityStamp(int32_t cx, int32_t cy) override;

private:
    ExperienceNS::ExperienceServer m_orbs;
    TipNS::TipSender m_tips;
    PlayerNS::PlayerServer& m_players;
    SessionNS::SessionServer& m_sessions;
    ClientBoundPacketWriter& m_writer;
    EffectBroadcaster* m_effects;
    WorldNS::ChunkEntityKeeper* m_next = nullptr;
    std::vector<ExperienceNS::Taken> m_taken;
    std::vector<Kelvane::Json> m_discarded;
    Kelvane::ByteStream m_stampBytes;
};
