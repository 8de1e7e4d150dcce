// The server's player sync for 32 sessions in game, each seeing the same 32 walking players,
// against a plain loop writing the same records -- each session's 32 framed motion packets
// (client-bound 8: varint length, varint id, varint entityID, f64 x, f64 y, f32 speedX, f32
// speedY) -- into one buffer. Every tick each player walks 3 pixels (32 ticks one way, then 32
// back, so it stays in every session's view); after a warm-up of a few
// ticks every player is known to every session, so a tick sends one motion per player and
// session, as a crowd walking together does.
//
// Ratio: BM_PlayerSync / BM_PlainRecords (PlayerSyncRatio reports both and the ratio).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "net/clientboundwriter.h"
#include "net/playersync.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "utils/kvbytestream.h"
#include "world/worlddata.h"

namespace {

constexpr int SESSIONS = 32;
constexpr int PLAYERS = 32;

struct Crowd {
    WorldNS::Data world;
    ClientBoundPacketWriter writer;
    PlayerNS::PlayerServer players;
    SessionNS::SessionServer sessions{false};
    Kelvane::Session engine[SESSIONS];
    std::vector<PlayerNS::Entity*> walkers;

    Crowd()
    {
        world.worldName = "bench";
        SessionNS::SessionServer::Context c;
        c.world = &world;
        c.writer = &writer;
        c.players = &players;
        c.clock = [] { return uint64_t(1); };
        sessions.SetContext(c);
        for (int i = 0; i < SESSIONS; ++i) {
            std::shared_ptr<Kelvane::SessionEntity> entity = sessions.CreateFromSession(&engine[i]);
            sessions.Add(entity);
            auto* s = static_cast<SessionNS::Session*>(entity.get());
            s->state = SessionNS::IN_GAME;
            s->view.SetViewCenter(512, 390);
        }
        for (int i = 0; i < PLAYERS; ++i) {
            Account account;
            account.name = "Walker" + std::to_string(i);
            PlayerNS::Entity* p = players.GetPlayer(players.CreatePlayer((500.0 + i) * 16, 380.0 * 16, account));
            p->SetState(EntityNS::STATE_STAND, true);
            walkers.push_back(p);
        }
        for (int t = 0; t < 4; ++t) Tick();
    }
    int tick = 0;
    // Back and forth, 32 ticks each way, inside every session's view.
    void Walk()
    {
        const double speed = (tick++ / 32) % 2 == 0 ? 3.0 : -3.0;
        for (PlayerNS::Entity* p : walkers) {
            p->spx = speed;
            p->x += speed;
        }
    }
    void Tick()
    {
        Walk();
        PlayerNS::SyncPlayersToSessions({&sessions, &players, &writer});
        for (Kelvane::Session& e : engine) e.sendStream.Clear();
    }
    size_t Bytes()
    {
        Walk();
        PlayerNS::SyncPlayersToSessions({&sessions, &players, &writer});
        size_t n = 0;
        for (Kelvane::Session& e : engine) {
            n += e.sendStream.Count();
            e.sendStream.Clear();
        }
        return n;
    }
};

// The peer: the same framed motion records, written by hand into one buffer.
struct Plain {
    struct Walker {
        int32_t id;
        double x, y, speedX;
    };
    std::vector<Walker> walkers;
    std::vector<uint8_t> buffer;
    size_t used = 0;

    Plain()
    {
        for (int i = 0; i < PLAYERS; ++i) walkers.push_back(Walker{i + 1, (500.0 + i) * 16, 380.0 * 16, 0.0});
        buffer.resize(size_t(SESSIONS) * PLAYERS * 64);
    }
    static uint8_t* VarInt(uint8_t* out, uint32_t v)
    {
        while (v >= 0x80) {
            *out++ = static_cast<uint8_t>(v | 0x80);
            v >>= 7;
        }
        *out++ = static_cast<uint8_t>(v);
        return out;
    }
    int tick = 0;
    void Tick()
    {
        const double speed = (tick++ / 32) % 2 == 0 ? 3.0 : -3.0;
        for (Walker& w : walkers) {
            w.speedX = speed;
            w.x += speed;
        }
        uint8_t* out = buffer.data();
        for (int s = 0; s < SESSIONS; ++s)
            for (const Walker& w : walkers) {
                uint8_t body[32];
                uint8_t* b = VarInt(body, 8);
                b = VarInt(b, static_cast<uint32_t>(w.id));
                std::memcpy(b, &w.x, 8);
                std::memcpy(b + 8, &w.y, 8);
                const float sx = static_cast<float>(w.speedX), sy = 0.0f;
                std::memcpy(b + 16, &sx, 4);
                std::memcpy(b + 20, &sy, 4);
                b += 24;
                out = VarInt(out, static_cast<uint32_t>(b - body));
                std::memcpy(out, body, static_cast<size_t>(b - body));
                out += b - body;
            }
        used = static_cast<size_t>(out - buffer.data());
    }
};

void BM_PlayerSync(benchmark::State& state)
{
    Crowd crowd;
    for (auto _ : state) crowd.Tick();
    state.counters["bytes"] = static_cast<double>(crowd.Bytes());
}
BENCHMARK(BM_PlayerSync)->Unit(benchmark::kMicrosecond);

void BM_PlainRecords(benchmark::State& state)
{
    Plain plain;
    for (auto _ : state) {
        plain.Tick();
        benchmark::DoNotOptimize(plain.buffer.data());
    }
    state.counters["bytes"] = static_cast<double>(plain.used);
}
BENCHMARK(BM_PlainRecords)->Unit(benchmark::kMicrosecond);

// Both in one run: the best of several rounds of each, and their ratio.
void BM_PlayerSyncRatio(benchmark::State& state)
{
    using Clock = std::chrono::steady_clock;
    for (auto _ : state) {
        Crowd crowd;
        Plain plain;
        // Many short rounds, alternating: the best of each is one no other process interrupted.
        const int ticks = 64;
        double bestSync = 1e9, bestPlain = 1e9;
        for (int round = 0; round < 60; ++round) {
            auto t0 = Clock::now();
            for (int i = 0; i < ticks; ++i) crowd.Tick();
            auto t1 = Clock::now();
            for (int i = 0; i < ticks; ++i) {
                plain.Tick();
                benchmark::DoNotOptimize(plain.buffer.data());
            }
            auto t2 = Clock::now();
            bestSync = std::min(bestSync, std::chrono::duration<double>(t1 - t0).count() / ticks);
            bestPlain = std::min(bestPlain, std::chrono::duration<double>(t2 - t1).count() / ticks);
        }
        state.counters["sync_us"] = bestSync * 1e6;
        state.counters["plain_us"] = bestPlain * 1e6;
        state.counters["ratio"] = bestSync / bestPlain;
        state.counters["sync_bytes"] = static_cast<double>(crowd.Bytes());
        state.counters["plain_bytes"] = static_cast<double>(plain.used);
    }
}
BENCHMARK(BM_PlayerSyncRatio)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
