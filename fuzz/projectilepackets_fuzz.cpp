// The client's projectile rows under arbitrary packets: client-bound 22-25, 45, 72 and 74 through
// the client-bound reader of a client world that has projectiles, with client ticks between them.
// Nothing may crash or throw anything but a standard exception (which the engine drops with the
// packet); every copy has a type the registry holds, a finite place and speed, and is the one its
// server id maps to; no more copies live than server ids are mapped.
//
// The types: a plain one, a falling predicted one that dies at tiles (the client moves it), a
// simulated one (netUpdate) and a boomerang; the client's blocks hold a stone floor, so the
// client's own sweep and the predicted projectiles' tile contacts run.
//
// Input: records of {selector byte, u16 length, body}; the selector picks the row (its value
// modulo 7 in the order above). The projectiles tick after every 16th packet and at the end.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "entities/entitycollider.h"
#include "gamefuzz.h"
#include "kvfuzzreader.h"
#include "net/clientboundreader.h"
#include "net/clientworldsink.h"
#include "net/packetids.h"
#include "network/kvnetworkclient.h"
#include "projectiles/boomerang.h"
#include "projectiles/projectileclient.h"
#include "projectiles/projectileregistry.h"
#include "world/chunk.h"
#include "world/unit.h"
#include "world/worlddata.h"

namespace {

constexpr int32_t PROJECTILE_FUZZ_IDS[] = {ClientBoundId::PROJECTILE_CREATE,   ClientBoundId::PROJECTILE_MOTION,
                                           ClientBoundId::PROJECTILE_REMOVE,   ClientBoundId::PROJECTILE_PROPERTY,
                                           ClientBoundId::PROJECTILE_FLOAT,    ClientBoundId::PROJECTILE_KILL,
                                           ClientBoundId::PROJECTILE_ALL_DATA};
constexpr int PROJECTILE_FUZZ_ROWS = sizeof PROJECTILE_FUZZ_IDS / sizeof PROJECTILE_FUZZ_IDS[0];
constexpr int PROJECTILE_FUZZ_STONE = 1;

ProjectileRegistry& ProjectileFuzzTypes()
{
    static ProjectileRegistry* registry = [] {
        auto* r = new ProjectileRegistry();
        ProjectileNS::ProjectileAIData plain;
        const int32_t plainAI = r->AddAI(plain);
        ProjectileNS::ProjectileAIData simulated;
        simulated.netUpdate = true;
        const int32_t simulatedAI = r->AddAI(simulated);
        ProjectileNS::ProjectileAIData spin;
        spin.pServerAI = ProjectileNS::BoomerangServer;
        spin.pClientAI = ProjectileNS::BoomerangClient;
        const int32_t spinAI = r->AddAI(spin);

        ProjectileNS::ProjectileTypeData seen;
        seen.ai = plainAI;
        seen.width = seen.height = 8;
        seen.frames = 3;
        seen.frameSpeed = 2;
        seen.gfxWidth = 10;
        seen.gfxHeight = 6;
        r->AddType(seen);
        ProjectileNS::ProjectileTypeData guess = seen;
        guess.gravity = guess.trajectoryPrediction = guess.killWhenHitTile = true;
        guess.frameStyle = 1;
        r->AddType(guess);
        ProjectileNS::ProjectileTypeData sim = seen;
        sim.ai = simulatedAI;
        sim.fixByBlocks = true;
        sim.width = 20;
        r->AddType(sim);
        ProjectileNS::ProjectileTypeData boom = seen;
        boom.ai = spinAI;
        boom.frames = 0;
        r->AddType(boom);
        return r;
    }();
    return *registry;
}

struct ProjectileFuzzClient : ClientWorldSink {
    ProjectileRegistry& types = ProjectileFuzzTypes();
    GameFuzz::OneChunkWorld ground;
    EntityNS::EntityCollider collider{false, ground.chunks, &ground.blocks};
    ProjectileNS::ProjectileClient projectiles{Links(), &types};
    WorldNS::Data world;
    Kelvane::NetworkClient network;
    ClientBoundPacketReader reader{Context()};

    ProjectileFuzzClient()
    {
        ground.blocks.blocks[PROJECTILE_FUZZ_STONE].collision = BlockNS::SOLID;
        for (int x = 0; x < 1024; ++x) ground.chunks.FindUnit(x, 100)->WriteTileFront(PROJECTILE_FUZZ_STONE, 0);
    }
    ProjectileNS::ClientLinks Links()
    {
        ProjectileNS::ClientLinks l;
        l.chunks = &ground.chunks;
        l.collider = &collider;
        return l;
    }
    ClientBoundPacketReader::Context Context()
    {
        ClientBoundPacketReader::Context c;
        c.sink = this;
        return c;
    }
    WorldNS::Data& WorldData() override { return world; }
    WorldNS::ClientChunkSync& ChunkSync() override { __builtin_trap(); }
    EnvirmentNS::EnvirmentClient& Environment() override { __builtin_trap(); }
    int32_t SoundCount() const override { return 0; }
    void PlaySound(int32_t) override {}
    void PlayThunder() override {}
    void AddBlockAnimation(const BlockAnimationRecord&) override {}
    void SetCrackStage(int32_t, int32_t, bool, int32_t) override {}
    ProjectileNS::ProjectileClient* Projectiles() override { return &projectiles; }
};

ProjectileFuzzClient& TheProjectileClient()
{
    static ProjectileFuzzClient client;
    return client;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("projectilepackets");
    TheProjectileClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ProjectileFuzzClient& client = TheProjectileClient();
    client.projectiles.Clear();
    int records = 0;
    const auto check = [&client] {
        int copies = 0;
        client.projectiles.ForEachLive([&](ProjectileNS::Entity& p) {
            ++copies;
            if (!client.types.IsType(p.id)) __builtin_trap();
            if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.spx) || !std::isfinite(p.spy))
                __builtin_trap();
            const EntityNS::ClientEntityIdMap::Pair mapped = client.projectiles.ServerIds().Get(p.serverID);
            if (mapped.localEntityID != p.entityID || mapped.uniqueID != p.uniqueID) __builtin_trap();
        });
        if (copies > client.projectiles.ServerIds().Count()) __builtin_trap();
    };
    KvFuzz::ForEachRecord(data, size, 256, [&](uint8_t selector, const uint8_t* bytes, size_t n) {
        Kelvane::ByteStream body;
        body.Borrow(bytes, static_cast<unsigned>(n));
        try {
            client.reader.ReadPacket(static_cast<unsigned>(PROJECTILE_FUZZ_IDS[selector % PROJECTILE_FUZZ_ROWS]),
                                     *client.network.GetSessionEntity(), body);
        } catch (const std::exception&) {
            // The engine drops the packet.
        }
        if (++records % 16 == 0) client.projectiles.Tick();
        check();
    });
    client.projectiles.Tick();
    check();
    return 0;
}
