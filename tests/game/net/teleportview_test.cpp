// A server-side teleport seen by a client built as the game builds one around its client world:
// the view jumps to the player, reports its new centre, and the sections around the player arrive
// so the world moves again -- also when the client's report of the old place reaches the server
// after the teleport.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>

#include "client/clientworld.h"
#include "integrate/kvintegratedenv.h"
#include "netfixture.h"
#include "players/playerserver.h"
#include "world/chunk.h"
#include "world/chunkmanager.h"
#include "world/sessionview.h"
#include "world/unit.h"

using namespace NetTest;

namespace {

// What the game's client does with the connection's rows that move its view.
class ViewingEvents : public RecordingEvents {
public:
    void OnEnterGame(PlayerNS::Entity& player) override
    {
        RecordingEvents::OnEnterGame(player);
        world->Camera().JumpTo(player.x + player.width / 2, player.y + player.height / 2);
    }
    void OnLocalPlayerPlaced(PlayerNS::Entity& player) override
    {
        RecordingEvents::OnLocalPlayerPlaced(player);
        world->PlaceLocalPlayer(player);
    }
    ClientWorld* world = nullptr;
};

// The client world with its reader and writer on the in-process transport.
class ViewingClient {
public:
    explicit ViewingClient(const std::string& name) : writer(std::make_shared<ServerBoundPacketWriter>(&client))
    {
        ClientWorld::Application app;
        app.writer = writer.get();
        world = std::make_unique<ClientWorld>(1080, 540, app);
        events.world = world.get();
        events.accountName = name;
        ClientBoundPacketReader::Context c;
        c.events = &events;
        c.writer = writer.get();
        c.sink = world.get();
        c.players = &world->Players();
        reader = std::make_shared<ClientBoundPacketReader>(c);
        client.RegisterClientBoundProtocols(reader);
    }
    ~ViewingClient()
    {
        client.Close();
        world.reset();
    }
    bool Connect(uint16_t port)
    {
        Account account;
        account.name = events.accountName;
        if (!AccountUtils::Save(account)) return false;
        if (!client.StartConnectionFake(Kelvane::IString("127.0.0.1"), port)) return false;
        writer->WriteHandshakePacket(PROTOCOL_VERSION_NAME, PROTOCOL_NUMBER, "{}");
        writer->WriteLoginPacket(events.accountName);
        return true;
    }
    // One client update: the network, then the in-game tick (which takes the sections in, checks
    // the terrain and reports the view).
    void Pump()
    {
        client.Update();
        if (events.local) world->Tick();
    }
    // The world runs: the terrain around the view and the sections around the player are there.
    bool Running() { return world->TerrainPending() == 0 && world->CheckSectionsAroundPlayer() == 0; }
    double ViewCentreX() const { return world->Camera().viewLeft + world->Camera().width / 2; }

    Kelvane::NetworkClient client;
    std::shared_ptr<ServerBoundPacketWriter> writer;
    std::unique_ptr<ClientWorld> world;
    ViewingEvents events;
    std::shared_ptr<ClientBoundPacketReader> reader;
};

class TeleportViewTest : public testing::Test {
protected:
    void SetUp() override
    {
        LoadTestLanguage();
        Kelvane::IntegratedEnv::SetCurrentClientThread();
        h.Start(WorldNS::Data());
        ASSERT_TRUE(h.started);
        client = std::make_unique<ViewingClient>("Traveller");
        ASSERT_TRUE(client->Connect(h.server->Port()));
        ASSERT_TRUE(h.TickUntil([&] { return client->events.local != nullptr; }, [&] { client->Pump(); }));
        ASSERT_TRUE(h.TickUntil([&] { return client->Running(); }, [&] { client->Pump(); }));
        h.server->Players()->ForEachLive([&](PlayerNS::Entity& p) { player = &p; });
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override
    {
        client.reset();
        h.Destroy();
    }
    SessionNS::Session& Session() { return *h.Last(); }

    ServerHarness h;
    std::unique_ptr<ViewingClient> client;
    PlayerNS::Entity* player = nullptr;
};

// The teleport's place: this many units to the right, in chunk 2, on the floor.
constexpr int32_t kTeleportUnits = 2500;

} // namespace

// A teleport 2,500 units away (from chunk 0 into chunk 2): the client's view goes straight to the
// player, the server sends the sections around its new place, and the world runs again there.
// Before the last check the client has reported its old view after the teleport: the report it
// sends once it has jumped wins.
TEST_F(TeleportViewTest, ATeleportAcrossChunksBringsTheSectionsAroundThePlayerEvenAfterAStaleViewReport)
{
    const struct {
        const char* what;
        bool staleReport;
    } cases[] = {{"the view reported as it moves", false}, {"a report of the old place after the teleport", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const int32_t fromX = Session().view.centerX, fromY = Session().view.centerY;
        const double x = player->x + kTeleportUnits * 16.0, y = player->y;
        const int32_t toUnitX = static_cast<int32_t>(std::floor((x + player->width / 2) / 16.0));
        ASSERT_NE(WorldNS::ChunkOf(toUnitX), WorldNS::ChunkOf(fromX));
        ASSERT_TRUE(h.server->Players()->Teleport(*player, x, y, false));
        // The tick that tells the client.
        h.Tick();
        if (c.staleReport) {
            // What the client wrote before the teleport reached it: the old view's centre.
            client->writer->WriteViewCenterPacket(fromX, fromY);
            client->client.Update();
            // The server takes it in (the transport delivers it within a tick or two), before the
            // client has taken the teleport in.
            ASSERT_TRUE(h.TickUntil([&] { return Session().view.centerX == fromX; })) << "the stale report was not taken";
        }
        ASSERT_TRUE(h.TickUntil([&] { return client->events.local->x == x; }, [&] { client->Pump(); }));
        // The view is on the player at once, not easing towards it.
        EXPECT_NEAR(client->ViewCentreX(), x + player->width / 2, 1.0);
        ASSERT_TRUE(h.TickUntil([&] { return client->Running(); }, [&] { client->Pump(); }))
            << "the client waits for sections the server does not send: server view at " << Session().view.centerX
            << ", client view at " << client->ViewCentreX() / 16;
        EXPECT_EQ(Session().view.centerX, client->world->Reporter().centreX);
        EXPECT_NEAR(Session().view.centerX, toUnitX, 2);
        // The cells under the player are the server's.
        const int32_t underX = toUnitX, underY = FLOOR_ROW;
        const WorldNS::Unit* cell = client->world->Chunks().FindUnit(underX, underY);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(cell->FrontID(), static_cast<uint32_t>(STONE));
    }
}
