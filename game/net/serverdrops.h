#pragma once
// ServerDrops: the server world's drop server with everything around it it needs -- the sessions
// it synchronises to, the sounds and effect events of pick-ups and burning, the chunk records --
// and the doors through which the systems below it make and take drops: the player server's
// WorldLinks and the block actions' DropCreator.
//
// Made by the integrated server after its players, sounds and effects; main thread only.
#include <memory>
#include <vector>

#include "blockactions/dropcreator.h"
#include "drops/dropserver.h"
#include "drops/dropsynchost.h"
#include "players/playerworldlinks.h"
#include "utils/kvbytestream.h"
#include "world/chunkentitykeeper.h"

class ClientBoundPacketWriter;
class EffectBroadcaster;
class SoundSender;
namespace TipNS {
class TipSender;
}
namespace SessionNS {
class SessionServer;
}

class ServerDrops final : public PlayerNS::WorldLinks,
                          public BlockNS::DropCreator,
                          public DropNS::SyncHost,
                          public DropNS::ServerEvents,
                          public WorldNS::ChunkEntityKeeper {
public:
    ServerDrops(WorldNS::ChunkManager& chunks, EntityNS::EntityCollider& collider, PlayerNS::Player& players,
                SessionNS::SessionServer& sessions, ClientBoundPacketWriter& writer, SoundSender* sounds,
                EffectBroadcaster* effects);
    ServerDrops(const ServerDrops&) = delete;
    ServerDrops& operator=(const ServerDrops&) = delete;

    DropNS::DropServer& Drops() { return m_drops; }

    // The tick's steps: before the players' tick (flush, AI and free move); after the players'
    // grid is rebuilt (the drops' grid, the sweep, merging); after the players' sync (the drops').
    void BeginTick();
    void MoveAndMerge();
    void Sync() { m_drops.SyncToSessions(*this); }

    // ---- PlayerNS::WorldLinks and BlockNS::DropCreator ------------------------------------------
    void PickUpTouchingDrops(PlayerNS::Entity& player) override;
    void CreateDrop(const ItemStackPtr& stack, double x, double y, double speedX, double speedY,
                    int32_t pickUpDelay) override;

    // ---- DropNS::SyncHost ------------------------------------------------------------------------
    void CollectDropSessions(std::vector<DropNS::SyncSession>& out) override;
    Kelvane::ByteStream& BeginPacket(const DropNS::SyncSession& session, int32_t packetId) override;
    void EndPacket(const DropNS::SyncSession& session) override;

    // ---- DropNS::ServerEvents --------------------------------------------------------------------
    void PlayPop(double x, double y) override;
    void Burn(double centreX, double centreY, int32_t width, int32_t height) override;
    void ItemTip(int32_t itemId, int32_t count, double x, double y) override;
    // Where the pick-up tips go (null: none).
    void SetTips(TipNS::TipSender* tips) { m_tips = tips; }

    // ---- WorldNS::ChunkEntityKeeper --------------------------------------------------------------
    void SaveChunkEntities(WorldNS::ChunkBuffer& buffer, bool removing) override;
    void DropChunkEntities(int32_t cx, int32_t cy) override;
    void RestoreChunkEntities(const WorldNS::ChunkBuffer& buffer) override;
    uint64_t ChunkEntityStamp(int32_t cx, int32_t cy) override;

private:
    DropNS::DropServer m_drops;
    SessionNS::SessionServer& m_sessions;
    ClientBoundPacketWriter& m_writer;
    SoundSender* m_sounds;
    EffectBroadcaster* m_effects;
    TipNS::TipSender* m_tips = nullptr;
    std::vector<Kelvane::Json> m_discarded;
    Kelvane::ByteStream m_stampBytes;
};
