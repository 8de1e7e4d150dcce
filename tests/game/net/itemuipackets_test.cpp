// The item windows' packets through the game's writers and readers: what the server's container
// sends (client-bound 53-57, 85) framed by the client-bound writer and read by the client's reader
// into the local player's container, and bodies that cannot be -- a byte count past the bytes
// present, an unknown item in a mirror, a short mod-UI record -- dropped whole before anything of
// them is applied.
#include <gtest/gtest.h>

#include <stdexcept>

#include "game/itemui/uifixture.h"
#include "net/clientboundreader.h"
#include "net/clientboundwriter.h"
#include "net/itemuipackets.h"
#include "net/packetids.h"
#include "support/kvtestutil.h"

using Kelvane::ByteStream;
using namespace UITest;

namespace {

// The window changes the client's container kept for its GUI, taken as the GUI takes them.
struct Events {
    void Take(BuiContainerClient& client)
    {
        for (const BuiWindowChange& change : client.TakeWindowChanges()) {
            switch (change.kind) {
            case BuiWindowChange::OPENED: opened.push_back(change.id); break;
            case BuiWindowChange::CLOSED: closed.push_back(change.id); break;
            case BuiWindowChange::MOD_OPENED:
                mods.push_back(change.id);
                modType = change.record.typeId;
                break;
            }
        }
    }
    std::vector<GuiId> opened, closed, mods;
    int32_t modType = 0;
};

class ItemUIPacketsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        server.SetPlayerSource([this] { return &player; });
        server.Setup(&sender, &world);
        player.x = 100 - PlayerNS::Entity::WIDTH / 2;
        player.y = 100 - PlayerNS::Entity::HEIGHT / 2;
        client.SetPlayerSource([this] { return &local; });
        client.Setup(nullptr);
    }
    // The frames the server queued, read by the client's reader.
    void Deliver()
    {
        ByteStream copy = serverSession.sendStream;
        serverSession.sendStream.Clear();
        while (copy.ReadableCount() > 0) {
            const uint32_t length = copy.ReadVarUInt();
            std::vector<uint8_t> bytes(length);
            copy.GetBatch(bytes.data(), length);
            ByteStream body;
            body.AddBatch(bytes.data(), length);
            const uint32_t id = body.ReadVarUInt();
            ByteStream rest;
            rest.AddBatch(body.ReadPointer(), body.ReadableCount());
            reader.ReadPacket(id, clientEntity, rest);
        }
    }
    Kelvane::Protocols::Result Read(int32_t id, ByteStream body) { return reader.ReadPacket(id, clientEntity, body); }
    // The window changes so far.
    Events& Seen()
    {
        events.Take(client);
        return events;
    }

    Items items;
    PlayerNS::Entity player, local;
    StandInWorld world;
    Kelvane::Session serverSession, clientSession;
    Kelvane::SessionEntity serverEntity{&serverSession}, clientEntity{&clientSession};
    ClientBoundPacketWriter writer;
    SessionBuiSender sender{writer, serverEntity};
    BuiContainerServer server;
    BuiContainerClient client;
    Events events;
    ClientBoundPacketReader reader{[this] {
        ClientBoundPacketReader::Context c;
        c.itemUIs = &client;
        return c;
    }()};
};

TEST_F(ItemUIPacketsTest, WhatTheServerSendsReachesTheClientsWindows)
{
    auto furnace = world.Place(2, 2, BlockEntityKind::FURNACE, 4, GuiIds::SMELT);
    SPIE::Create(furnace->slots[1], Items::COAL, 9);
    furnace->burn = 100;
    furnace->burnFull = 200;
    server.OnBlockClick(2, 2);
    server.Update();
    Deliver();
    ASSERT_EQ(Seen().opened, std::vector<GuiId>{GuiIds::SMELT});
    BaseUI* ui = client.FindUI(GuiIds::SMELT);
    ASSERT_TRUE(ui->open);
    EXPECT_EQ(Of(ui->Cell(1)), std::make_pair(int(Items::COAL), 9));
    EXPECT_EQ(ui->values[1].value, 8);
    // The server closes it: the client's window closes and its mirror empties.
    furnace->alive = false;
    server.Update();
    Deliver();
    EXPECT_EQ(Seen().closed, std::vector<GuiId>{GuiIds::SMELT});
    EXPECT_FALSE(ui->open);
    EXPECT_TRUE(ui->Cell(1).IsEmpty());
    // A mod UI's record travels whole.
    ModUIRecord record;
    record.typeId = 7;
    writer.WriteGuiHookDataPacket(serverEntity, 15, record);
    Deliver();
    EXPECT_EQ(Seen().mods, std::vector<GuiId>{15});
    EXPECT_EQ(Seen().modType, 7);
}

TEST_F(ItemUIPacketsTest, BadBodiesAreDroppedBeforeAnythingIsApplied)
{
    client.OnServerOpened(GuiIds::STORAGE);
    BaseUI* ui = client.FindUI(GuiIds::STORAGE);
    SPIE::Create(ui->OwnSlot(0), Items::DIRT, 5);
    struct Row {
        const char* what;
        int32_t id;
        ByteStream body;
    };
    const auto slots = [](GuiId gui, uint32_t announced, std::initializer_list<int32_t> varints) {
        ByteStream b;
        b.WriteVarInt(gui);
        b.WriteVarUInt(announced);
        for (int32_t v : varints) b.WriteVarInt(v);
        return b;
    };
    const Row rows[] = {
        {"a byte count past the bytes", ClientBoundId::BLOCK_UI_SLOTS, slots(10, 1000, {0, 0})},
        {"a byte count of 2^32-1", ClientBoundId::BLOCK_UI_SLOTS, slots(10, 0xFFFFFFFFu, {0, 0})},
        // Slot 0 emptied, then slot 1 with an item no mod defines: the whole mirror goes.
        {"an unknown item after a good entry", ClientBoundId::BLOCK_UI_SLOTS, slots(10, 5, {0, 0, 1, 999, 1})},
        {"an entry cut short", ClientBoundId::BLOCK_UI_SLOTS, slots(10, 3, {0, 1, 1})},
        {"bytes after the block", ClientBoundId::BLOCK_UI_SLOTS, slots(10, 2, {0, 0, 7})},
        {"values cut short", ClientBoundId::BLOCK_UI_VALUES, slots(10, 1, {3})},
        {"a short mod-UI record", ClientBoundId::GUI_HOOK_DATA, slots(15, 0, {1, 2, 3})},
        {"a gui id cut short", ClientBoundId::CLOSE_BLOCK_UI, [] {
             ByteStream b;
             b.Write<uint8_t>(0x85);
             return b;
         }()},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        KvTest::Logged([&] { EXPECT_ANY_THROW(Read(r.id, r.body)); });
        EXPECT_EQ(Of(ui->Cell(0)), std::make_pair(int(Items::DIRT), 5));
        EXPECT_TRUE(ui->open);
        EXPECT_TRUE(Seen().mods.empty());
        EXPECT_EQ(reader.HeldStream(), nullptr);
    }
    // Ids below 1, unknown or closed: read and ignored.
    for (GuiId gui : {0, -3, 8, 77, int32_t(GuiIds::SHOOTER)}) EXPECT_EQ(Read(ClientBoundId::BLOCK_UI_SLOTS, slots(gui, 2, {0, 0})), Kelvane::Protocols::Handled);
    EXPECT_EQ(Of(ui->Cell(0)), std::make_pair(int(Items::DIRT), 5));
}

TEST_F(ItemUIPacketsTest, AClientWithoutItemWindowsDropsTheirRows)
{
    ClientBoundPacketReader bare{ClientBoundPacketReader::Context{}};
    ByteStream body;
    body.WriteVarInt(GuiIds::STORAGE);
    KvTest::Logged([&] { EXPECT_EQ(bare.ReadPacket(ClientBoundId::BLOCK_UI_OPEN, clientEntity, body), Kelvane::Protocols::Handled); });
    EXPECT_EQ(bare.DroppedPackets(), 1u);
}

} // namespace
