// The client-bound reader acting on a client world that holds loaded chunks: the world's rows
// (chunks, sections, cells, liquids, the clock, the environment, the rules, sounds and block
// animations) through the client world's sink, the connection's rows, and the rows of later
// systems that are read, checked and dropped. After every packet the client world must hold only
// what can be: the environment's biomes and backgrounds inside the biome table, weather values
// inside their ranges, a game mode of 0 to 2, a finite clock whose day is its truncation, sounds
// inside the sound table, animations that can run; the light and sky the environment computes
// from it stay finite and inside 0..1. Nothing may crash or throw anything but a standard
// exception (the packet layer drops the packet), and the reader holds no stream afterwards.
//
// The block-entity rows (82 to 84) keep a mirror of entities in the loaded chunks: every mirrored
// entity must be found at its own unit, and each run's are gone afterwards.
//
// Input: records of {id byte, u16 length, body}, each read as a client-bound packet; the
// environment ticks once after each, with the view's top row taken from the id byte.
//
// A chunk takes 16 MiB, whose mapping dominates a run under the sanitizers: the chunk manager
// lives across runs with chunks (0, 0) and (1, 0), which every run's sync announces first; a run
// may announce one other chunk, and what a run removed or made is put back afterwards.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <string>
#include <utility>

#include "blockentities/entityfactory.h"
#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
#include "gamefuzz.h"
#include "net/clientboundreader.h"
#include "net/clientworldsink.h"
#include "net/envirmentclient.h"
#include "net/packetids.h"
#include "net/serverboundwriter.h"
#include "network/kvnetworkclient.h"
#include "players/playerclient.h"
#include "utils/kvbytestream.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/clientchunksync.h"
#include "world/liquidregistry.h"
#include "world/sectionpackets.h"
#include "world/blockentitymirror.h"
#include "world/worlddata.h"
#include "world/worldmap.h"
#include "worldgen/biomes.h"
#include "kvfuzzreader.h"

namespace {

constexpr int32_t BIOMES = 8;
constexpr int32_t LAYERS = 4;
constexpr int32_t SOUNDS = 12;
const std::pair<int32_t, int32_t> BASE[] = {{0, 0}, {1, 0}};

// A small biome table: layers 1 surface, 2 underground, 3 nether; biome 2 rains.
BiomeNS::Registry& Biomes()
{
    static BiomeNS::Registry* registry = [] {
        auto* r = new BiomeNS::Registry();
        r->ResizeTypes(LAYERS);
        r->ResizeBiomes(BIOMES);
        for (int32_t id = 1; id < BIOMES; ++id) {
            BiomeData& b = r->Biome(id);
            b.biomeType = 1 + id % 3;
            b.dayLight = id == 3 ? 0.5f : 1.0f;
            b.skyColor.midDayTopColor[2] = static_cast<uint8_t>(200 + id);
            b.skyColor.transATopColor[0] = 250;
            b.skyColor.midNightBottomColor[1] = 30;
        }
        r->Biome(2).weather = 1;
        g_wellKnownBiomes.forest = 1;
        g_wellKnownBiomes.surface = 1;
        g_wellKnownBiomes.underground = 2;
        g_wellKnownBiomes.netherLayer = 3;
        return r;
    }();
    return *registry;
}

WorldNS::ChunkManager& Chunks()
{
    static WorldNS::ChunkManager chunks;
    return chunks;
}

bool IsBase(int32_t cx, int32_t cy)
{
    for (const auto& b : BASE)
        if (b.first == cx && b.second == cy) return true;
    return false;
}

void Restore()
{
    WorldNS::ChunkManager& m = Chunks();
    std::vector<std::pair<int32_t, int32_t>> others;
    for (WorldNS::Chunk* c = m.FirstChunk(); c; c = c->next)
        if (!IsBase(c->cx, c->cy)) others.emplace_back(c->cx, c->cy);
    for (const auto& o : others) m.RemoveChunk(o.first, o.second);
    for (const auto& b : BASE)
        if (!m.GetChunk(b.first, b.second)) m.AddChunk(b.first, b.second);
    m.ResetChangeLists();
}

class Events : public ClientConnectionEvents {
public:
    std::string JoiningAccountName() override { return "NoSuchAccount"; }
    void OnLoginSuccess() override {}
    void OnJoined(bool) override {}
    void OnPing(int32_t roundTrip, int32_t interval) override
    {
        if (roundTrip < 0 || interval < 0) __builtin_trap();
    }
    void OnDisconnect(const std::string&) override {}
    void OnHeartbeat() override {}
    void OnOpenRegistration() override {}
    void OnOpenPasswordInput() override {}
    void OnEnterGame(PlayerNS::Entity&) override {}
};

// The connection and the players live across runs, as they do across a client's packets.
struct Connection {
    Kelvane::NetworkClient network;
    ServerBoundPacketWriter writer{&network};
    Events events;
    PlayerNS::PlayerClient players;
};

Connection& TheConnection()
{
    static Connection c;
    return c;
}

class Sink : public ClientWorldSink {
public:
    WorldNS::Data& WorldData() override { return world; }
    WorldNS::ClientChunkSync& ChunkSync() override { return sync; }
    EnvirmentNS::EnvirmentClient& Environment() override { return environment; }
    int32_t SoundCount() const override { return SOUNDS; }
    void PlaySound(int32_t id) override
    {
        if (id < 1 || id >= SOUNDS) __builtin_trap();
    }
    void PlayThunder() override { ++thunders; }
    void SetCrackStage(int32_t, int32_t, bool, int32_t) override {}
    void AddBlockAnimation(const BlockAnimationRecord& r) override
    {
        if (r.ticksPerFrame < 1 || r.frameCount < 1 || r.counter < 0) __builtin_trap();
        if (static_cast<int64_t>(r.frameCount) * r.ticksPerFrame < r.counter) __builtin_trap();
        // What the renderer computes of it.
        volatile uint8_t frame = static_cast<uint8_t>(static_cast<uint32_t>(r.counter / r.ticksPerFrame) +
                                                      static_cast<uint32_t>(r.firstFrame));
        (void)frame;
    }

    void PlaceBlockEntity(int32_t x, int32_t y, const BlockNS::EntityDescription& d) override
    {
        WorldNS::MirrorPlaceBlockEntity(map, factory, x, y, d);
    }
    void RemoveBlockEntity(int32_t x, int32_t y) override { WorldNS::MirrorRemoveBlockEntity(map, x, y); }
    void CopyBlockEntity(int32_t x, int32_t y, const BlockNS::EntityDescription& d) override
    {
        WorldNS::MirrorCopyBlockEntity(map, factory, x, y, d);
    }

    WorldNS::Data world;
    BlockDataTable blocks;
    WorldNS::WorldMap map{Chunks(), blocks};
    BlockNS::EntityFactory factory;
    WorldNS::ClientChunkSync sync{Chunks(), [](int32_t, int32_t) {}, true};
    EnvirmentNS::EnvirmentClient environment{world, false};
    int thunders = 0;
};

int32_t Truncated(double v)
{
    if (!(v == v)) return 0;
    if (v <= static_cast<double>(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    if (v >= static_cast<double>(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    return static_cast<int32_t>(v);
}

bool InRange(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

void Check(Sink& sink, const ClientBoundPacketReader& reader)
{
    if (reader.HeldStream() != nullptr) __builtin_trap();
    const EnvirmentNS::EnvirmentClient& e = sink.environment;
    for (int32_t b : {e.Biome(), e.PrevBiome()})
        if (b < 0 || b >= BIOMES) __builtin_trap();
    for (int32_t g : {e.Background(), e.PrevBackground()})
        if (g < 0 || g >= LAYERS) __builtin_trap();
    const WorldNS::Data& w = sink.world;
    if (!InRange(w.weatherRate, 0.0, 1.0) || !InRange(w.windSpeed, -4.0, 4.0)) __builtin_trap();
    if (w.gameMode < 0 || w.gameMode > 2) __builtin_trap();
    if (!std::isfinite(w.realDayTime) || !std::isfinite(w.daySpeed)) __builtin_trap();
    if (!InRange(e.Light(), 0.0, 1.0) || !InRange(e.Flash(), 0.0, 1.0)) __builtin_trap();
    if (e.SkyFade() < 0 || e.SkyFade() > 16 || e.LightFade() < 0 || e.LightFade() > 64) __builtin_trap();
    EnvirmentNS::SkyRgb top, bottom;
    e.SkyColor(e.Background(), e.Biome(), top, bottom);
    e.SkyColor(e.PrevBackground(), e.PrevBiome(), top, bottom);
    for (WorldNS::Chunk* c = Chunks().FirstChunk(); c; c = c->next)
        c->ForEachEntity([c](BlockNS::Entity& be) {
            if (c->EntityAt(be.xInChunk, be.yInChunk) != &be || !BlockNS::KindBuilt(be.kind)) __builtin_trap();
        });
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("clientworld");
    Biomes();
    TheConnection();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Restore();
    SeedGameRandom(1);
    Connection& connection = TheConnection();
    {
        Sink sink;
        for (const auto& b : BASE) sink.sync.ChunkLoaded(b.first, b.second);
        ClientBoundPacketReader::Context context;
        context.sink = &sink;
        context.events = &connection.events;
        context.writer = &connection.writer;
        context.players = &connection.players;
        ClientBoundPacketReader reader(context);
        sink.environment.Bind([&sink] { sink.PlayThunder(); });
        int made = 0;
        KvFuzz::ForEachRecord(data, size, 256, [&](uint8_t id, const uint8_t* bytes, size_t n) {
            Kelvane::ByteStream body;
            if (n) body.AddBatch(bytes, static_cast<unsigned>(n));
            if (id == ClientBoundId::CHUNK_LOAD) {
                // One new chunk a run at most.
                Kelvane::ByteStream peek = body;
                try {
                    const WorldNS::CellPos p = WorldNS::ReadPosition(peek);
                    if (!Chunks().GetChunk(p.x, p.y) && ++made > 1) return;
                } catch (const std::exception&) {
                }
            }
            try {
                reader.ReadPacket(id, *connection.network.GetSessionEntity(), body);
            } catch (const std::exception&) {
                // The engine drops the packet.
            }
            if (sink.world.dayTime != Truncated(sink.world.realDayTime)) __builtin_trap();
            sink.environment.Update(static_cast<double>(id) * 100.0, (id & 1) != 0);
            Check(sink, reader);
            sink.sync.ApplyReceivedSections();
        });
        sink.sync.Stop();
        for (WorldNS::Chunk* c = Chunks().FirstChunk(); c; c = c->next) c->ReleaseEntities();
    }
    return 0;
}
