// Server-bound 46, 47 and 50 (an NPC reported, its removal confirmed, a strike on it) from an
// in-game session of a server that holds NPCs, under arbitrary bodies, with the NPCs' tick and
// sync to the session after every packet. Every such packet is refused (read whole or failed as
// it is read) with a standard exception; no NPC is made, removed, moved or struck by one.
//
// Input: records of {selector byte, u16 length, body}; the selector picks 46, 47 or 50 (its value
// modulo 3).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>

#include "entities/entitycollider.h"
#include "gamefuzz.h"
#include "kvfuzzreader.h"
#include "net/clientboundwriter.h"
#include "net/serverboundreader.h"
#include "net/servernpcs.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "npcfuzz.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "world/worlddata.h"

namespace {

constexpr int32_t IDS[] = {46, 47, 50};

struct Server {
    NpcRegistry& types = NpcFuzz::Types("npcreports");
    GameFuzz::OneChunkWorld ground;
    EntityNS::EntityCollider collider{true, ground.chunks, &ground.blocks};
};

Server& TheServer()
{
    static Server server;
    return server;
}

// The player manager, kept across runs: a new one zero-fills its first block of players, which
// costs more than a run. Every run ends with it emptied and its unique ids starting again.
PlayerNS::PlayerServer& ThePlayers()
{
    static PlayerNS::PlayerServer players;
    return players;
}

struct Run {
    Server& server = TheServer();
    WorldNS::Data world;
    ClientBoundPacketWriter writer;
    PlayerNS::PlayerServer& players = ThePlayers();
    SessionNS::SessionServer sessions{false};
    ServerBoundPacketReader reader{&sessions};
    Kelvane::Session engine;
    SessionNS::Session* session = nullptr;
    ServerNpcs npcs{Services()};

    ServerNpcs::Services Services()
    {
        ServerNpcs::Services s;
        s.chunks = &server.ground.chunks;
        s.collider = &server.collider;
        s.sessions = &sessions;
        s.writer = &writer;
        s.registry = &server.types;
        return s;
    }

    Run()
    {
        world.worldName = "fuzz";
        SessionNS::SessionServer::Context c;
        c.world = &world;
        c.writer = &writer;
        c.players = &players;
        c.map = &server.ground.map;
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
    }
};

// One server tick of the NPCs: the AI with its moves, then the sync.
void Tick(ServerNpcs& npcs)
{
    npcs.BeginTick();
    npcs.Move();
    npcs.Sync();
}

// After the run's sessions went: as a new manager's.
void EmptyPlayers()
{
    ThePlayers().Clear();
    ThePlayers().Table().SetUniqueCounter(0);
}

void RunOnce(const uint8_t* data, size_t size)
{
    Run run;
    NpcNS::Npc& npcs = run.npcs.Npcs();
    for (int i = 0; i < 4; ++i) npcs.Create(1 + i % 2, (505.0 + 4 * i) * 16, 370.0 * 16, 0.0, 0.0);
    Tick(run.npcs);
    const auto state = [&npcs] {
        int64_t sum = 0;
        npcs.ForEachLive([&](NpcNS::Entity& npc) { sum = sum * 31 + npc.health * 7 + npc.entityID + int64_t(npc.x) + int64_t(npc.y); });
        return sum;
    };
    int packets = 0;
    KvFuzz::ForEachRecord(data, size, 128, [&](uint8_t selector, const uint8_t* bytes, size_t n) {
        Kelvane::ByteStream body;
        body.Borrow(bytes, static_cast<unsigned>(n));
        // The NPCs' own tick moves them: only the packet is held to changing nothing.
        const int64_t before = state();
        bool threw = false;
        try {
            run.reader.ReadPacket(static_cast<unsigned>(IDS[selector % 3]), *run.session, body);
        } catch (const std::exception&) {
            threw = true;
        }
        if (!threw) __builtin_trap();
        ++packets;
        if (state() != before) __builtin_trap();
        Tick(run.npcs);
        run.engine.sendStream.Clear();
    });
    if (run.reader.RefusedEntityReports() > static_cast<uint64_t>(packets)) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    TheServer();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    RunOnce(data, size);
    EmptyPlayers();
    return 0;
}
