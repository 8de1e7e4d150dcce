// Portal doors and the map's requests against a real hosted server on the in-process transport.
// Ender pearls unlock a door; an unlocked door offers the portal list (client-bound 69) and opens
// the map (client-bound 56, gui 14). The server trusts no travel (server-bound 33) or rename (34):
// without a map it opened for the session, to a place not in the list, of a portal other than the
// map's own, by a player who does not own it, or with a name that is too long, holds a NUL or is
// not UTF-8, the request is refused and the portals, the player and its items stay as they were.
#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "blockactions/actionserver.h"
#include "content/languagestore.h"
#include "envfixture.h"
#include "blockactions/nativebehaviours.h"
#include "game/blockactions/blockfixture.h"
#include "itemui/baseui.h"
#include "itemui/buicontainerserver.h"
#include "itemui/guiids.h"
#include "items/inventory.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "net/portalpackets.h"
#include "net/serverboundreader.h"
#include "netfixture.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "support/kvtestutil.h"
#include "world/chunkmanager.h"
#include "world/mapmarkerlist.h"
#include "world/unit.h"
#include "world/worldmap.h"

using namespace NetTest;
using SessionNS::Session;

namespace {

using PortalKey = std::tuple<std::string, std::string, int32_t, int32_t, int32_t>;

std::vector<PortalKey> PortalKeys(const std::vector<WorldNS::Portal>& portals)
{
    std::vector<PortalKey> keys;
    for (const WorldNS::Portal& p : portals) keys.emplace_back(p.name, p.playerName, p.color, p.xi, p.yi);
    return keys;
}

Kelvane::ByteStream TravelBody(int32_t xi, int32_t yi)
{
    Kelvane::ByteStream b;
    PortalPackets::WriteTravel(b, xi, yi);
    return b;
}

Kelvane::ByteStream RenameBody(int32_t x, int32_t y, const std::string& name, int32_t color = 0)
{
    Kelvane::ByteStream b;
    PortalPackets::WriteRename(b, x, y, name, color);
    return b;
}

Kelvane::ByteStream ClickBody(int32_t x, int32_t y)
{
    Kelvane::ByteStream b;
    b.WriteVarInt(x);
    b.WriteVarInt(y);
    return b;
}

class PortalRequestsTest : public testing::Test {
protected:
    enum : int { PORTAL = BlockTest::BLOCK_COUNT, PORTAL_BLOCK_COUNT };
    static constexpr int DOOR_X = 514;
    static constexpr int ROW = FLOOR_ROW - 1;
    // Listed portals elsewhere: one owned by Ann, one nobody owns.
    static constexpr int FAR_X = 700, FAR_Y = FLOOR_ROW - 3, FREE_X = 300, FREE_Y = FLOOR_ROW - 3;

    void SetUp() override
    {
        // Texts as a careless translation might write them: nothing of them is a printf format.
        LanguageStore& store = LanguageStore::GetInstance();
        store.SetModList(nullptr);
        store.ClearFiles();
        store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_PORTAL_NEED_ENDER_PEARL", "Needs %d pearls %n%x%%"],
            ["LANG_UNLOCK_PORTAL", "%s unlocked %s%n"], ["LANG_PLAYER_JOINED_THE_GAME", "%s joined"]]})");
        store.Select(LANGUAGE_ENGLISH);
        BlockNS::RegisterServerBehaviours();
        std::vector<BlockData> defs = content.blocks.blocks;
        defs.resize(PORTAL_BLOCK_COUNT);
        BlockData& door = defs[PORTAL];
        door.type = BlockNS::FURNITURE;
        door.attach = BlockNS::ATTACH_BOTTOM;
        door.width = 2;
        door.height = 3;
        door.special = 1;
        door.pOnDestroy = BlockNS::DEFAULT_DESTROY;
        const int32_t* click = BlockNS::BehaviourNames(BlockNS::HookKind::CLICKED).Find("ClickPortalDoor");
        ASSERT_NE(click, nullptr);
        door.pOnClicked = BlockNS::Hook{*click};
        h.blocks.blocks = defs;
        // The fixture's apple stands for the ender pearl.
        g_wellKnownItems.enderPearl = BlockTest::APPLE;
        WorldNS::Data world;
        world.portals.push_back({"Far", "Ann", 0x11223344, FAR_X, FAR_Y});
        world.portals.push_back({"", "", 0x55667788, FREE_X, FREE_Y});
        h.Start(world);
        ASSERT_TRUE(h.started);
        ASSERT_TRUE(h.TickUntil([&] { return h.server->Chunks()->GetChunk(0, 0) != nullptr; }));
    }
    void TearDown() override { g_wellKnownItems = WellKnownItemIds(); }

    Session* Join(RawClient& c, const std::string& name, bool inGame = true)
    {
        if (!c.Connect(h.server->Port())) return nullptr;
        c.Pump();
        h.Tick();
        Session* s = h.Last();
        c.Send(ServerBoundId::HANDSHAKE, HandshakeBody());
        c.Pump();
        h.Tick();
        if (!inGame) return s;
        c.Send(ServerBoundId::LOGIN, StringBody(name));
        c.Pump();
        h.TickUntil([&] { return s->state >= SessionNS::AWAITING_CHARACTER || s->IsRequestClose(); }, [&] { c.Pump(); });
        c.Send(ServerBoundId::JOIN, AccountBody(name));
        c.Pump();
        h.TickUntil([&] { return (s->state == SessionNS::IN_GAME && s->itemUIs) || s->IsRequestClose(); }, [&] { c.Pump(); });
        return s;
    }
    void Send(RawClient& c, int32_t id, const Kelvane::ByteStream& body)
    {
        c.Send(id, body);
        c.Pump();
        h.Tick();
        c.Pump();
    }
    std::vector<WorldNS::Portal>& Portals() { return h.server->World().portals; }
    bool MapOpen(Session& s)
    {
        const BaseUI* map = s.itemUIs ? s.itemUIs->FindUI(GuiIds::PORTAL) : nullptr;
        return map && map->open;
    }
    int64_t Pearls(PlayerNS::Entity& p) { return p.CountItems(BlockTest::APPLE); }
    uint32_t DoorTag() { return h.server->Chunks()->FindUnit(DOOR_X, ROW)->frontTag; }

    EnvTest::Biomes biomes;
    BlockTest::BlockWorld content;
    ServerHarness h;
};

} // namespace

TEST_F(PortalRequestsTest, PearlsUnlockTheDoorAndOnlyTheOpenedMapsRequestsAreCarriedOut)
{
    RawClient mallory, early;
    Session* s = nullptr;
    Session* e = nullptr;
    KvTest::Logged([&] {
        s = Join(mallory, "Mallory");
        e = Join(early, "Early", false);
    });
    ASSERT_TRUE(s && e);
    ASSERT_EQ(s->state, SessionNS::IN_GAME);
    PlayerNS::Entity& me = *h.Sessions().PlayerOf(*s);
    me.x = 512 * 16.0 + 8 - PlayerNS::Entity::WIDTH / 2;
    me.y = FLOOR_ROW * 16.0 - PlayerNS::Entity::HEIGHT;
    me.heldSlot = 0;
    WorldNS::WorldMap& map = h.server->Actions()->Map();
    ASSERT_EQ(map.SetFront(DOOR_X, ROW, PORTAL, 0, false), WorldNS::WorldMap::OK);
    ServerBoundPacketReader& reader = *h.server->Reader();

    struct State {
        std::vector<PortalKey> portals;
        double x, y;
        int64_t pearls;
        bool operator==(const State& o) const { return portals == o.portals && x == o.x && y == o.y && pearls == o.pearls; }
    };
    const auto state = [&] { return State{PortalKeys(Portals()), me.x, me.y, Pearls(me)}; };
    struct Row {
        const char* what;
        int32_t id;
        Kelvane::ByteStream body;
        bool malformed;
    };
    // Every row is refused: the state is as before and the refusal is counted (a malformed body
    // fails the packet instead).
    const auto refuseAll = [&](const std::vector<Row>& rows, Session& session, RawClient& c) {
        for (const Row& r : rows) {
            SCOPED_TRACE(r.what);
            const State before = state();
            const uint64_t refused = reader.RefusedPortalRequests(), failed = reader.FailedPackets();
            KvTest::Logged([&] { Send(c, r.id, r.body); });
            EXPECT_TRUE(state() == before);
            if (r.malformed) {
                EXPECT_EQ(reader.FailedPackets(), failed + 1);
            } else if (&session == s) {
                EXPECT_EQ(reader.RefusedPortalRequests(), refused + 1);
            }
            EXPECT_FALSE(session.IsRequestClose());
        }
    };

    // No map was opened: nothing travels or is renamed.
    refuseAll({{"travel without a map", ServerBoundId::MAP_MARKER_TELEPORT, TravelBody(FREE_X, FREE_Y), false},
               {"rename without a map", ServerBoundId::MAP_MARKER_EDIT, RenameBody(FREE_X, FREE_Y, "Mine"), false}},
              *s, mallory);

    // Too few pearls: the door stays locked, a line tells how many it needs, no map.
    KvTest::Logged([&] { Send(mallory, ServerBoundId::CLICK_BLOCK, ClickBody(DOOR_X, ROW)); });
    EXPECT_EQ(DoorTag(), 0u);
    EXPECT_FALSE(MapOpen(*s));
    const std::vector<std::string> lines = mallory.ChatLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Needs 1 pearls %n%x%");
    EXPECT_EQ(Portals().size(), 2u);

    // Three pearls: one unlocks the door, the portal joins the list, everyone is told.
    me.backpackInventory->GetSlot(0)->SetStackDirect(ItemStack::Create(g_itemRegistry->GetItemByID(BlockTest::APPLE), 3));
    const int32_t levelBefore = me.expLevel, expBefore = me.remainExp;
    KvTest::Logged([&] { Send(mallory, ServerBoundId::CLICK_BLOCK, ClickBody(DOOR_X, ROW)); });
    EXPECT_EQ(DoorTag(), 1u);
    EXPECT_EQ(Pearls(me), 2);
    EXPECT_FALSE(MapOpen(*s)) << "unlocking opens nothing";
    ASSERT_EQ(Portals().size(), 3u);
    EXPECT_EQ(Portals()[2].xi, DOOR_X);
    EXPECT_EQ(Portals()[2].yi, ROW);
    EXPECT_EQ(mallory.ChatLines().back(), "Mallory unlocked %n");
    EXPECT_TRUE(me.remainExp != expBefore || me.expLevel > levelBefore) << "the unlocking player gains experience";

    // The open door: the list from the door and the map.
    mallory.ClearPackets();
    KvTest::Logged([&] { Send(mallory, ServerBoundId::CLICK_BLOCK, ClickBody(DOOR_X, ROW)); });
    ASSERT_TRUE(MapOpen(*s));
    EXPECT_EQ(Pearls(me), 2) << "an open door takes nothing";
    ASSERT_EQ(mallory.Count(ClientBoundId::PORTAL_LIST), 1u);
    Kelvane::ByteStream offered = mallory.Last(ClientBoundId::PORTAL_LIST);
    const PortalPackets::PortalList list = PortalPackets::ReadPortalList(offered);
    EXPECT_EQ(list.x, DOOR_X);
    EXPECT_EQ(list.y, ROW);
    EXPECT_EQ(PortalKeys(list.portals), PortalKeys(Portals()));
    ASSERT_GE(mallory.Count(ClientBoundId::BLOCK_UI_OPEN), 1u);

    // With the map open: every hostile request is refused.
    const std::string tenKb(10 * 1024, 'n');
    refuseAll({{"travel to an unlisted place", ServerBoundId::MAP_MARKER_TELEPORT, TravelBody(FAR_X + 1, FAR_Y), false},
               {"travel to the ends of int32", ServerBoundId::MAP_MARKER_TELEPORT, TravelBody(INT32_MIN, INT32_MAX), false},
               {"travel with bytes after it", ServerBoundId::MAP_MARKER_TELEPORT, VarIntsBody({FAR_X, FAR_Y, 1}), true},
               {"an empty travel", ServerBoundId::MAP_MARKER_TELEPORT, Kelvane::ByteStream(), true},
               {"rename a portal the map was not opened at", ServerBoundId::MAP_MARKER_EDIT, RenameBody(FREE_X, FREE_Y, "Mine"), false},
               {"rename an unlisted place", ServerBoundId::MAP_MARKER_EDIT, RenameBody(DOOR_X + 1, ROW, "Mine"), false},
               {"a 10 KB name", ServerBoundId::MAP_MARKER_EDIT, RenameBody(DOOR_X, ROW, tenKb), true},
               {"a 20-byte name", ServerBoundId::MAP_MARKER_EDIT, RenameBody(DOOR_X, ROW, std::string(20, 'n')), false},
               {"an empty name", ServerBoundId::MAP_MARKER_EDIT, RenameBody(DOOR_X, ROW, ""), false},
               {"a name with a NUL", ServerBoundId::MAP_MARKER_EDIT, RenameBody(DOOR_X, ROW, std::string("ab\0cd", 5)), false},
               {"a name that is not UTF-8", ServerBoundId::MAP_MARKER_EDIT, RenameBody(DOOR_X, ROW, "ab\xff\xfe"), false},
               {"a cut UTF-8 letter", ServerBoundId::MAP_MARKER_EDIT, RenameBody(DOOR_X, ROW, "ab\xe4\xbc"), false},
               {"a rename with bytes after it", ServerBoundId::MAP_MARKER_EDIT, [] {
                    Kelvane::ByteStream b = RenameBody(DOOR_X, ROW, "Mine");
                    b.Write<uint8_t>(1);
                    return b;
                }(), true}},
              *s, mallory);
    EXPECT_TRUE(MapOpen(*s)) << "a refused request leaves the map open";

    // A session without a player reaches nothing.
    refuseAll({{"travel from a session not in game", ServerBoundId::MAP_MARKER_TELEPORT, TravelBody(FREE_X, FREE_Y), false},
               {"rename from a session not in game", ServerBoundId::MAP_MARKER_EDIT, RenameBody(DOOR_X, ROW, "Mine"), false}},
              *e, early);

    // Someone else's portal: its owner's, not Mallory's, unless Mallory is an operator.
    Portals()[2].playerName = "ann";
    refuseAll({{"a foreign rename", ServerBoundId::MAP_MARKER_EDIT, RenameBody(DOOR_X, ROW, "Mine"), false}}, *s, mallory);
    Portals()[2].playerName = "MALLORY";
    KvTest::Logged([&] { Send(mallory, ServerBoundId::MAP_MARKER_EDIT, RenameBody(DOOR_X, ROW, "Gate", 0x12345678)); });
    EXPECT_EQ(Portals()[2].name, "Gate") << "the owner, letter case aside";
    EXPECT_EQ(static_cast<uint32_t>(Portals()[2].color), 0xC8969696u) << "the client does not choose the colour";
    EXPECT_FALSE(MapOpen(*s)) << "a rename closes the map";
    refuseAll({{"a second rename on the closed map", ServerBoundId::MAP_MARKER_EDIT, RenameBody(DOOR_X, ROW, "Again"), false}},
              *s, mallory);

    // An honest travel: to a listed portal, once.
    KvTest::Logged([&] { Send(mallory, ServerBoundId::CLICK_BLOCK, ClickBody(DOOR_X, ROW)); });
    ASSERT_TRUE(MapOpen(*s));
    KvTest::Logged([&] { Send(mallory, ServerBoundId::MAP_MARKER_TELEPORT, TravelBody(FREE_X, FREE_Y)); });
    EXPECT_EQ(me.x, FREE_X * 16.0);
    EXPECT_EQ(me.y, FREE_Y * 16.0);
    EXPECT_FALSE(MapOpen(*s)) << "the map stays behind";
    refuseAll({{"a second travel on the closed map", ServerBoundId::MAP_MARKER_TELEPORT, TravelBody(FAR_X, FAR_Y), false}},
              *s, mallory);
    EXPECT_EQ(Portals().size(), 3u);
    EXPECT_EQ(Pearls(me), 2);
}
