// The portal packets' bodies: what the writers make the readers take back whole, and bodies that
// cannot be -- counts past the bytes or the bound, names without their zero byte or far too long,
// bytes after the last field -- refused before anything is allocated by their lengths or applied.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "net/clientboundreader.h"
#include "net/clientboundshapes.h"
#include "net/packetids.h"
#include "net/portalpackets.h"
#include "netfixture.h"
#include "support/kvtestutil.h"
#include "world/mapmarkerlist.h"

using Kelvane::ByteStream;

namespace {

ByteStream PortalBytes(const std::vector<uint8_t>& bytes)
{
    ByteStream b;
    if (!bytes.empty()) b.AddBatch(bytes.data(), static_cast<unsigned>(bytes.size()));
    return b;
}

} // namespace

TEST(PortalPacketsTest, WrittenBodiesReadBackWhole)
{
    const std::vector<WorldNS::Portal> portals = {{"Home", "Ann", 0x11223344, -5, 9}, {"", "", -1, 0, INT32_MAX}};
    ByteStream list;
    PortalPackets::WritePortalList(list, -7, 12, portals);
    const PortalPackets::PortalList read = PortalPackets::ReadPortalList(list);
    EXPECT_EQ(read.x, -7);
    EXPECT_EQ(read.y, 12);
    ASSERT_EQ(read.portals.size(), 2u);
    EXPECT_EQ(read.portals[0].name, "Home");
    EXPECT_EQ(read.portals[0].playerName, "Ann");
    EXPECT_EQ(read.portals[0].color, 0x11223344);
    EXPECT_EQ(read.portals[0].xi, -5);
    EXPECT_EQ(read.portals[1].yi, INT32_MAX);
    EXPECT_EQ(read.portals[1].color, -1);

    ByteStream travel;
    PortalPackets::WriteTravel(travel, INT32_MIN, -1);
    const PortalPackets::Travel t = PortalPackets::ReadTravel(travel);
    EXPECT_EQ(t.xi, INT32_MIN);
    EXPECT_EQ(t.yi, -1);

    ByteStream rename;
    PortalPackets::WriteRename(rename, 3, 4, "Gate", 0x7F00FF00);
    const PortalPackets::Rename r = PortalPackets::ReadRename(rename);
    EXPECT_EQ(r.x, 3);
    EXPECT_EQ(r.y, 4);
    EXPECT_EQ(r.name, "Gate");
    EXPECT_EQ(r.color, 0x7F00FF00);

    // A list longer than the bound is sent up to it, and read back.
    std::vector<WorldNS::Portal> many(WorldNS::MapMarkerList::MAX_PORTALS + 3);
    ByteStream big;
    PortalPackets::WritePortalList(big, 0, 0, many);
    EXPECT_EQ(PortalPackets::ReadPortalList(big).portals.size(), WorldNS::MapMarkerList::MAX_PORTALS);
}

TEST(PortalPacketsTest, ARenameKeepsEmbeddedZeroBytesForTheServersCheck)
{
    // The length counts the bytes sent; a zero byte inside them is part of the name, so the
    // server sees it and refuses the name rather than a shortened one.
    ByteStream b;
    b.WriteVarInt(1);
    b.WriteVarInt(2);
    b.WriteVarUInt(5);
    b.AddBatch("ab\0cd\0", 6);
    b.WriteInt32(0);
    const PortalPackets::Rename r = PortalPackets::ReadRename(b);
    EXPECT_EQ(r.name, std::string("ab\0cd", 5));
    EXPECT_FALSE(WorldNS::MapMarkerList::IsValidName(r.name));
}

TEST(PortalPacketsTest, BodiesThatCannotBeAreRefused)
{
    ByteStream tenKb;
    tenKb.WriteVarInt(1);
    tenKb.WriteVarInt(2);
    tenKb.WriteVarUInt(10 * 1024);
    const std::string huge(10 * 1024 + 1, 'a');
    tenKb.AddBatch(huge.data(), static_cast<unsigned>(huge.size()));
    tenKb.WriteInt32(0);
    ByteStream noZero;
    noZero.WriteVarInt(1);
    noZero.WriteVarInt(2);
    noZero.WriteVarUInt(2);
    noZero.AddBatch("abc", 3);
    noZero.WriteInt32(0);
    ByteStream countPastBytes;
    countPastBytes.WriteVarInt(0);
    countPastBytes.WriteVarInt(0);
    countPastBytes.WriteVarUInt(0xFFFFFFFFu);
    ByteStream countPastBound;
    countPastBound.WriteVarInt(0);
    countPastBound.WriteVarInt(0);
    countPastBound.WriteVarUInt(static_cast<uint32_t>(WorldNS::MapMarkerList::MAX_PORTALS + 1));
    for (size_t i = 0; i <= WorldNS::MapMarkerList::MAX_PORTALS; ++i) PortalPackets::WritePortalList(countPastBound, 0, 0, {});
    ByteStream listTail;
    PortalPackets::WritePortalList(listTail, 1, 1, {});
    listTail.Write<uint8_t>(0);
    ByteStream travelTail;
    PortalPackets::WriteTravel(travelTail, 1, 1);
    travelTail.Write<uint8_t>(0);

    const struct {
        const char* what;
        ByteStream body;
        int kind; // 0 list, 1 travel, 2 rename
    } cases[] = {
        {"a 10 KB name", tenKb, 2},
        {"a name without its zero byte", noZero, 2},
        {"a rename cut short", PortalBytes({1, 2, 3, 'a'}), 2},
        {"a portal count past the bytes", countPastBytes, 0},
        {"a portal count past the bound", countPastBound, 0},
        {"bytes after the list", listTail, 0},
        {"a list cut inside a portal", PortalBytes({0, 0, 1, 1, 1, 0}), 0},
        {"bytes after a travel", travelTail, 1},
        {"an empty travel", PortalBytes({}), 1},
    };
    for (const auto& c : cases) {
        ByteStream body = c.body;
        switch (c.kind) {
        case 0: EXPECT_THROW(PortalPackets::ReadPortalList(body), std::exception) << c.what; break;
        case 1: EXPECT_THROW(PortalPackets::ReadTravel(body), std::exception) << c.what; break;
        default: EXPECT_THROW(PortalPackets::ReadRename(body), std::exception) << c.what; break;
        }
    }
}

// Client-bound 69 through the client's reader: a good list reaches the events, a bad one nothing.
TEST(PortalPacketsTest, TheClientsReaderOffersOnlyAWholeList)
{
    NetTest::RecordingEvents events;
    ClientBoundPacketReader::Context context;
    context.events = &events;
    ClientBoundPacketReader reader(context);
    Kelvane::Session engine;
    Kelvane::SessionEntity entity{&engine};
    ByteStream good;
    PortalPackets::WritePortalList(good, 40, 50, {{"Gate", "", 5, 40, 50}});
    reader.ReadPacket(ClientBoundId::PORTAL_LIST, entity, good);
    ASSERT_EQ(events.portalOffers.size(), 1u);
    EXPECT_EQ(events.portalOffers[0], std::make_pair(40, 50));
    ASSERT_EQ(events.portals.size(), 1u);
    EXPECT_EQ(events.portals[0].name, "Gate");
    ByteStream bad;
    PortalPackets::WritePortalList(bad, 1, 2, {{"Gate", "", 5, 40, 50}});
    bad.Write<uint8_t>(9);
    KvTest::Logged([&] { EXPECT_THROW(reader.ReadPacket(ClientBoundId::PORTAL_LIST, entity, bad), std::exception); });
    EXPECT_EQ(events.portalOffers.size(), 1u);
}
