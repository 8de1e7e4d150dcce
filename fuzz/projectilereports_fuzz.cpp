// Server-bound 48 and 49 (a projectile's state reported, its death reported) from an in-game
// session of a server that holds projectiles, under arbitrary bodies, with the projectiles' tick
// and their sync to the session after every packet. Every such packet is refused (read whole or
// failed as it is read) with a standard exception; no projectile is made, removed, moved or
// killed by one, and the refusal count never passes the packets sent.
//
// Input: records of {selector byte, u16 length, body}; the selector picks 48 or 49 (its low bit).
// The server (its session, player and projectile manager) is kept across runs; each run starts
// with the same four projectiles.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "entities/entitycollider.h"
#include "gamefuzz.h"
#include "kvfuzzreader.h"
#include "net/clientboundwriter.h"
#include "net/packetids.h"
#include "net/projectilesessions.h"
#include "net/serverboundreader.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "projectiles/projectileregistry.h"
#include "projectiles/projectileserver.h"
#include "world/worlddata.h"

namespace {

constexpr int32_t REPORT_FUZZ_IDS[] = {ServerBoundId::SP_PROJECTILE_ALL_DATA, ServerBoundId::SP_PROJECTILE_KILLED};

ProjectileRegistry& ReportFuzzTypes()
{
    static ProjectileRegistry* registry = [] {
        auto* r = new ProjectileRegistry();
        ProjectileNS::ProjectileAIData plain;
        const int32_t ai = r->AddAI(plain);
        ProjectileNS::ProjectileTypeData slow;
        slow.ai = ai;
        slow.width = slow.height = 8;
        r->AddType(slow);
        ProjectileNS::ProjectileTypeData falling = slow;
        falling.gravity = true;
        r->AddType(falling);
        return r;
    }();
    return *registry;
}

struct ReportFuzzServer {
    ProjectileRegistry& types = ReportFuzzTypes();
    GameFuzz::OneChunkWorld ground;
    EntityNS::EntityCollider collider{true, ground.chunks, &ground.blocks};
    WorldNS::Data world;
    ClientBoundPacketWriter writer;
    PlayerNS::PlayerServer players;
    SessionNS::SessionServer sessions{false};
    ServerBoundPacketReader reader{&sessions};
    Kelvane::Session engine;
    SessionNS::Session* session = nullptr;
    std::unique_ptr<ProjectileNS::ProjectileServer> projectiles;
    std::unique_ptr<ProjectileSessions> sync;

    ReportFuzzServer()
    {
        world.worldName = "fuzz";
        SessionNS::SessionServer::Context c;
        c.world = &world;
        c.writer = &writer;
        c.players = &players;
        c.map = &ground.map;
        c.clock = [] { return uint64_t(1); };
        sessions.SetContext(c);
        std::shared_ptr<Kelvane::SessionEntity> entity = sessions.CreateFromSession(&engine);
        sessions.Add(entity);
        session = static_cast<SessionNS::Session*>(entity.get());
        session->state = SessionNS::IN_GAME;
        session->name = "Fuzz";
        session->view.SetViewCenter(512, 360);
        Account account;
        account.name = "Fuzz";
        session->playerSlot = players.CreatePlayer(512.0 * 16, 380.0 * 16, account);
        ProjectileNS::ServerLinks links;
        links.chunks = &ground.chunks;
        links.collider = &collider;
        links.blocks = &ground.blocks;
        links.map = &ground.map;
        projectiles = std::make_unique<ProjectileNS::ProjectileServer>(links, &types);
        sync = std::make_unique<ProjectileSessions>(sessions, writer);
    }
};

ReportFuzzServer& TheReportServer()
{
    static ReportFuzzServer server;
    return server;
}

// What a packet may not change: which projectiles live, where and how fast, and whether killed.
uint64_t ProjectileState(ProjectileNS::ProjectileServer& projectiles)
{
    uint64_t sum = static_cast<uint64_t>(projectiles.ProjectileCount());
    projectiles.ForEachLive([&](ProjectileNS::Entity& p) {
        sum = sum * 31 + static_cast<uint64_t>(p.entityID) * 7 + p.uniqueID + static_cast<uint64_t>(int64_t(p.x * 64)) +
              static_cast<uint64_t>(int64_t(p.y * 64)) * 3 + static_cast<uint64_t>(int64_t(p.spx * 64)) * 5 +
              static_cast<uint64_t>(int64_t(p.spy * 64)) * 11 + p.stateBits * 13u;
    });
    return sum;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("projectilereports");
    TheReportServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ReportFuzzServer& server = TheReportServer();
    ProjectileNS::ProjectileServer& projectiles = *server.projectiles;
    projectiles.Clear();
    for (int i = 0; i < 4; ++i)
        projectiles.Create(true, 1 + i % 2, BaseAttack{}, false, true, 0, (505.0 + 4 * i) * 16, 300.0 * 16, 0.5 * i, 0.0);
    projectiles.Tick(server.sync.get());
    const uint64_t refusedBefore = server.reader.RefusedEntityReports();
    uint64_t packets = 0;
    KvFuzz::ForEachRecord(data, size, 128, [&](uint8_t selector, const uint8_t* bytes, size_t n) {
        Kelvane::ByteStream body;
        body.Borrow(bytes, static_cast<unsigned>(n));
        // The projectiles' own tick moves them: only the packet is held to changing nothing.
        const uint64_t before = ProjectileState(projectiles);
        bool threw = false;
        try {
            server.reader.ReadPacket(static_cast<unsigned>(REPORT_FUZZ_IDS[selector & 1]), *server.session, body);
        } catch (const std::exception&) {
            threw = true;
        }
        if (!threw) __builtin_trap();
        ++packets;
        if (ProjectileState(projectiles) != before) __builtin_trap();
        projectiles.Tick(server.sync.get());
        server.engine.sendStream.Clear();
    });
    if (server.reader.RefusedEntityReports() - refusedBefore > packets) __builtin_trap();
    return 0;
}
