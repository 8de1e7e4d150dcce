#pragma once
// A hosted server for the network layer's tests, and two kinds of client on the in-process
// transport: a raw one that writes any bytes and records every client-bound packet, and an
// honest one that joins through the game's own reader, writer and chunk sync.
//
// The server's clock is the test's: heartbeats and pings move only when the test moves it. Chunk
// jobs run on the chunk thread, so tests that wait for a chunk tick until a condition holds.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "blocks/blockdatatable.h"
#include "content/languagestore.h"
#include "net/clientboundreader.h"
#include "net/clientworldsink.h"
#include "net/envirmentclient.h"
#include "net/connectiontarget.h"
#include "net/integratedserver.h"
#include "net/packetids.h"
#include "net/serverboundwriter.h"
#include "net/session.h"
#include "net/sessionserver.h"
#include "network/kvnetworkclient.h"
#include "platform/kvclock.h"
#include "players/account.h"
#include "players/playerclient.h"
#include "players/playerserver.h"
#include "support/kvnettest.h"
#include "support/kvtestutil.h"
#include "tips/tiprecord.h"
#include "utils/kvbytestream.h"
#include "world/chunkjobs.h"
#include "world/chunkmanager.h"
#include "world/clientchunksync.h"
#include "world/worlddata.h"

namespace NetTest {

constexpr int32_t STONE = 1;
// The row the test generator lays its floor on: a new player stands at (512, 396).
constexpr int32_t FLOOR_ROW = 400;

// The language texts the close reasons and announcements are read from.
inline void LoadTestLanguage()
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetModList(nullptr);
    store.ClearFiles();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [
        ["LANG_SERVER_FORCE_CLOSE", "closed"], ["LANG_CONNECTION_OUT_OF_TIME", "timed out"],
        ["LANG_SERVER_VERSION_DONT_MATCH", "version %s"], ["LANG_SERVER_UP_LIMITS", "full"],
        ["LANG_SERVER_SAME_NAME", "same name"], ["LANG_SERVER_LOGIN_NAME_INVALID_LENGTH", "name length"],
        ["LANG_SERVER_LOGIN_NAME_INVALID_FORMAT", "name format"], ["LANG_SERVER_REGISTER_CANCEL", "register cancel"],
        ["LANG_SERVER_REGISTER_FAILED", "register failed"], ["LANG_SERVER_REGISTER_OUT_OF_TIME", "register time"],
        ["LANG_SERVER_LOGIN_CANCEL", "login cancel"], ["LANG_SERVER_LOGIN_FAILED", "login failed"],
        ["LANG_SERVER_LOGIN_OUT_OF_TIME", "login time"], ["LANG_PLAYER_JOINED_THE_GAME", "%s joined"],
        ["LANG_PLAYER_LEFT_THE_GAME", "%s left"], ["LANG_CANNOT_OPEN_FILE", "Cannot open"],
        ["LANG_SERVER_CANNOT_CONNECT", "no server"], ["LANG_CHAT_MESSAGE", "<%s> %s"],
        ["LANG_CHAT_INVALID_COMMAND", "Unknown command."]]})");
    store.Select(LANGUAGE_ENGLISH);
}

// The packet bodies the join writes.
inline Kelvane::ByteStream HandshakeBody(const std::string& version = PROTOCOL_VERSION_NAME,
                                         int32_t protocol = PROTOCOL_NUMBER, const std::string& mods = "{}")
{
    Kelvane::ByteStream b;
    EntityNS::WritePacketString(b, version);
    b.WriteInt32(protocol);
    EntityNS::WritePacketString(b, mods);
    return b;
}
inline Kelvane::ByteStream StringBody(const std::string& text)
{
    Kelvane::ByteStream b;
    EntityNS::WritePacketString(b, text);
    return b;
}
inline Kelvane::ByteStream VarIntsBody(std::initializer_list<int32_t> values)
{
    Kelvane::ByteStream b;
    for (int32_t v : values) b.WriteVarInt(v);
    return b;
}
inline Kelvane::ByteStream AccountBody(const std::string& name)
{
    Account account;
    account.name = name;
    Kelvane::ByteStream b;
    account.WriteToPacket(b);
    return b;
}

// A client that writes whatever it is told and records every packet it receives.
class RawClient {
public:
    RawClient() : recorder(std::make_shared<KvNetTest::RecordingProtocol>()) { client.RegisterClientBoundProtocols(recorder); }

    bool Connect(uint16_t port) { return client.StartConnectionFake(Kelvane::IString("127.0.0.1"), port); }
    // One frame: the id and the body's bytes.
    void Send(int32_t id, const Kelvane::ByteStream& body = Kelvane::ByteStream())
    {
        std::vector<uint8_t> payload(body.Data(), body.Data() + body.Count());
        recorder->Write(*client.GetSessionEntity(), static_cast<unsigned>(id), payload);
    }
    // Bytes as they are, framing included.
    void SendRaw(const std::vector<uint8_t>& bytes)
    {
        if (!bytes.empty()) client.GetSession().sendStream.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    }
    void Pump() { client.Update(); }
    size_t Count(int32_t id) const
    {
        size_t n = 0;
        for (const auto& p : recorder->packets) n += p.id == static_cast<unsigned>(id);
        return n;
    }
    // The body of the last packet of the id (empty when none).
    Kelvane::ByteStream Last(int32_t id) const
    {
        Kelvane::ByteStream b;
        for (const auto& p : recorder->packets)
            if (p.id == static_cast<unsigned>(id)) {
                b.Clear();
                if (!p.payload.empty()) b.AddBatch(p.payload.data(), static_cast<unsigned>(p.payload.size()));
            }
        return b;
    }
    // The chat lines (client-bound 60) received, in order.
    std::vector<std::string> ChatLines() const
    {
        std::vector<std::string> lines;
        for (const auto& p : recorder->packets) {
            if (p.id != static_cast<unsigned>(ClientBoundId::CHAT_MESSAGE)) continue;
            Kelvane::ByteStream b;
            if (!p.payload.empty()) b.AddBatch(p.payload.data(), static_cast<unsigned>(p.payload.size()));
            lines.push_back(EntityNS::ReadPacketString(b));
        }
        return lines;
    }
    std::string DisconnectText() const
    {
        if (Count(ClientBoundId::DISCONNECT) == 0) return std::string();
        Kelvane::ByteStream b = Last(ClientBoundId::DISCONNECT);
        return EntityNS::ReadPacketString(b);
    }
    void ClearPackets() { recorder->packets.clear(); }

    Kelvane::NetworkClient client;
    std::shared_ptr<KvNetTest::RecordingProtocol> recorder;
};

// The events of an honest client, recorded.
class RecordingEvents : public ClientConnectionEvents {
public:
    std::string JoiningAccountName() override { return accountName; }
    void OnLoginSuccess() override { ++loginSuccesses; }
    void OnJoined(bool csc) override
    {
        ++joins;
        clientSideCharacters = csc;
    }
    void OnPing(int32_t roundTrip, int32_t interval) override
    {
        ++pings;
        lastRoundTrip = roundTrip;
        lastInterval = interval;
    }
    void OnDisconnect(const std::string& reason) override { disconnects.push_back(reason); }
    void OnHeartbeat() override { ++heartbeats; }
    void OnOpenRegistration() override { ++registrationWindows; }
    void OnOpenPasswordInput() override { ++passwordWindows; }
    void OnEnterGame(PlayerNS::Entity& player) override { local = &player; }
    void OnChatLine(const std::string& line) override { chatLines.push_back(line); }
    void OnPlayerList(const std::string& text) override { playerLists.push_back(text); }
    void OnLocalPlayerPlaced(PlayerNS::Entity&) override { ++placements; }
    void OnLocalPlayerDying(PlayerNS::Entity&) override { ++deaths; }
    void OnPortalList(int32_t x, int32_t y, const std::vector<WorldNS::Portal>& list) override
    {
        portalOffers.push_back({x, y});
        portals = list;
    }

    std::string accountName;
    // Client-bound 63 and 61 as they reached the events.
    int placements = 0, deaths = 0;
    int loginSuccesses = 0, joins = 0, pings = 0, heartbeats = 0, registrationWindows = 0, passwordWindows = 0;
    bool clientSideCharacters = false;
    int32_t lastRoundTrip = -1, lastInterval = -1;
    std::vector<std::string> disconnects;
    std::vector<std::string> chatLines;
    // Client-bound 68's texts, in order.
    std::vector<std::string> playerLists;
    PlayerNS::Entity* local = nullptr;
    // Client-bound 69: where each offer came from, and the last list.
    std::vector<std::pair<int32_t, int32_t>> portalOffers;
    std::vector<WorldNS::Portal> portals;
};

// A client world over a client's description and chunks, recording the environment, rules,
// sounds and animations that reach it.
class FixtureSink : public ClientWorldSink {
public:
    FixtureSink(WorldNS::Data& w, WorldNS::ClientChunkSync& s) : world(w), sync(s), environment(w, false) {}
    WorldNS::Data& WorldData() override { return world; }
    WorldNS::ClientChunkSync& ChunkSync() override { return sync; }
    EnvirmentNS::EnvirmentClient& Environment() override { return environment; }
    int32_t SoundCount() const override { return soundCount; }
    void PlaySound(int32_t id) override { sounds.push_back(id); }
    void PlayThunder() override {}
    void AddBlockAnimation(const BlockAnimationRecord&) override {}
    void SetCrackStage(int32_t x, int32_t y, bool front, int32_t stage) override
    {
        if (x == crackX && y == crackY && front) crackStages.push_back(stage);
    }
    void OnWorldRules() override { ++rules; }
    void PlayEffectEvent(const EffectEvent& event) override { effectEvents.push_back(event); }
    void SpawnExplosion(double x, double y) override { explosions.emplace_back(x, y); }
    NpcNS::NpcClient* Npcs() override { return npcs; }
    ExperienceNS::ExperienceClient* Orbs() override { return orbs; }
    TreeNS::TreeClient* Trees() override { return trees; }
    void AddTipRecord(const TipNS::TipRecord& record, bool number) override
    {
        (number ? numberTips : textTips).push_back(record);
    }

    WorldNS::Data& world;
    WorldNS::ClientChunkSync& sync;
    EnvirmentNS::EnvirmentClient environment;
    int rules = 0;
    // The sound table's size the client believes in (0: every sound packet is refused).
    int32_t soundCount = 0;
    std::vector<int32_t> sounds;
    std::vector<EffectEvent> effectEvents;
    std::vector<std::pair<double, double>> explosions;
    // The client's NPCs (null: the NPC rows are read by their shapes and dropped).
    NpcNS::NpcClient* npcs = nullptr;
    // The client's orbs (null: the orb rows are read by their shapes and dropped).
    ExperienceNS::ExperienceClient* orbs = nullptr;
    // The client's falling tree segments (null: the tree rows are read by their shapes and dropped).
    TreeNS::TreeClient* trees = nullptr;
    // The tip records of client-bound 20 and 21, in order.
    std::vector<TipNS::TipRecord> textTips, numberTips;
    // The crack stages client-bound 50 brought for the front at (crackX, crackY), in order.
    int32_t crackX = 0, crackY = 0;
    std::vector<int32_t> crackStages;
};

// A client built as the game builds one: its reader, writer, chunk sync and players (and, with
// withSink, a client world that takes the environment and the rules).
class HonestClient {
public:
    // modPackets, when given, hears the mods' own messages (client-bound 95).
    explicit HonestClient(const std::string& name, bool withSink = false, ModPacketReceiver* modPackets = nullptr)
        : writer(std::make_shared<ServerBoundPacketWriter>(&client)),
          sync(chunks, [this](int32_t sx, int32_t sy) { writer->WriteSectionReceivedPacket(sx, sy); }),
          sink(world, sync)
    {
        events.accountName = name;
        ClientBoundPacketReader::Context c;
        c.events = &events;
        c.writer = writer.get();
        c.world = &world;
        c.chunks = &sync;
        if (withSink) c.sink = &sink;
        c.players = &players;
        c.modPackets = modPackets;
        reader = std::make_shared<ClientBoundPacketReader>(c);
        client.RegisterClientBoundProtocols(reader);
    }
    ~HonestClient()
    {
        sync.Stop();
        client.Close();
    }
    // Saves the account file the join loads, connects, and writes the handshake and the login.
    bool Connect(uint16_t port, bool saveAccount = true)
    {
        if (saveAccount) {
            Account account;
            account.name = events.accountName;
            if (!AccountUtils::Save(account)) return false;
        }
        if (!client.StartConnectionFake(Kelvane::IString("127.0.0.1"), port)) return false;
        writer->WriteHandshakePacket(PROTOCOL_VERSION_NAME, PROTOCOL_NUMBER, "{}");
        writer->WriteLoginPacket(events.accountName);
        return true;
    }
    // One client update: the network, then the sections inflated since the last.
    void Pump()
    {
        client.Update();
        sync.ApplyReceivedSections();
    }

    Kelvane::NetworkClient client;
    std::shared_ptr<ServerBoundPacketWriter> writer;
    RecordingEvents events;
    WorldNS::Data world;
    WorldNS::ChunkManager chunks;
    WorldNS::ClientChunkSync sync;
    FixtureSink sink;
    PlayerNS::PlayerClient players;
    std::shared_ptr<ClientBoundPacketReader> reader;
};

// A hosted world for the tests.
class ServerHarness {
public:
    ServerHarness()
    {
        blocks.blocks.resize(2);
        blocks.At(STONE).collision = BlockNS::SOLID;
        manifest = Kelvane::Json::MakeObject();
    }
    ~ServerHarness() { Destroy(); }

    // Makes and starts the server of world (its name "nettest" unless set). tweak adjusts the
    // options first. The world's player files of earlier starts are removed unless keepPlayers
    // is set (a player joins as new in every test that does not ask otherwise).
    void Start(WorldNS::Data world = WorldNS::Data(), int32_t playerLimit = IntegratedServer::HOSTED_PLAYER_LIMIT,
               const std::function<void(IntegratedServer::Options&)>& tweak = nullptr)
    {
        if (world.worldName.empty()) world.worldName = "nettest";
        if (!keepPlayers)
            std::filesystem::remove_all(std::filesystem::path(WorldNS::Data::WorldFolder(world.worldName).Str()) / "players");
        IntegratedServer::Options o;
        o.blocks = &blocks;
        o.modManifest = &manifest;
        o.ignoreHeartbeat = 0;
        o.clock = [this] { return now; };
        o.generator = std::make_shared<WorldNS::FloorChunkGenerator>(FLOOR_ROW, STONE);
        o.sectionPauseMs = 0;
        if (tweak) tweak(o);
        server.reset(new IntegratedServer(&target, world, 0, playerLimit, std::move(o)));
        started = server->StartOnServerThread();
    }
    void Tick() { server->TickOnServerThread(); }
    // Ticks (and pumps the clients given) until done holds; false when it never did.
    bool TickUntil(const std::function<bool()>& done, const std::function<void()>& pump = nullptr, int timeoutMs = 20000)
    {
        return KvTest::PumpUntil(
            [&] {
                if (pump) pump();
                Tick();
            },
            done, timeoutMs);
    }
    void TickN(int n, const std::function<void()>& pump = nullptr)
    {
        for (int i = 0; i < n; ++i) {
            if (pump) pump();
            Tick();
        }
    }
    void Destroy()
    {
        if (!server) return;
        if (!server->IsStopped()) server->RequestShutdown(true);
        server.reset();
    }

    // Stops the server when it goes out of scope. A test whose own locals the server uses (content
    // registries, a drop recorder) declares one after them: the server saves its players as it
    // stops, and those saves read the items, so it must stop before the locals go, not after.
    class StopsFirst {
    public:
        explicit StopsFirst(ServerHarness& harness) : m_harness(harness) {}
        ~StopsFirst() { m_harness.Destroy(); }
        StopsFirst(const StopsFirst&) = delete;
        StopsFirst& operator=(const StopsFirst&) = delete;

    private:
        ServerHarness& m_harness;
    };

    SessionNS::SessionServer& Sessions() { return *server->Sessions(); }
    // The sessions, in the collection's order.
    std::vector<SessionNS::Session*> SessionList()
    {
        std::vector<SessionNS::Session*> out;
        server->Sessions()->ForEachSession([&](SessionNS::Session& s) { out.push_back(&s); });
        return out;
    }
    // The session made last (sessions are numbered in order; the collection keeps no order).
    SessionNS::Session* Last()
    {
        SessionNS::Session* last = nullptr;
        for (SessionNS::Session* s : SessionList())
            if (!last || s->Number() > last->Number()) last = s;
        return last;
    }

    ConnectionTarget target;
    BlockDataTable blocks;
    Kelvane::Json manifest;
    uint64_t now = 1000;
    std::unique_ptr<IntegratedServer> server;
    bool started = false;
    bool keepPlayers = false;
};

} // namespace NetTest
