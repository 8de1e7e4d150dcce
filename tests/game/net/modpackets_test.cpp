// The mods' own packets on the wire: the body of server-bound 52 and client-bound 95 (index,
// length, payload) read back as written, refused past its bytes or the limit; a session's share
// per tick; and client-bound 95 through the client's reader, handed on only for a loaded mod.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>

#include "content/loadedmods.h"
#include "content/mod.h"
#include "net/clientboundreader.h"
#include "net/modpackets.h"
#include "net/packetids.h"
#include "network/kvnetworkclient.h"
#include "support/kvtestutil.h"

namespace {

// Byte i is i * 7 cut to eight bits, so 0, 7, 14 and, at i = 37, 259 - 256 = 3. The pattern
// depends on n alone, so a second call gives the expected bytes to compare with.
Kelvane::ByteStream ModWireBytes(size_t n)
{
    Kelvane::ByteStream s;
    for (size_t i = 0; i < n; ++i) s.Write<uint8_t>(static_cast<uint8_t>(i * 7));
    return s;
}

TEST(ModPacketBody, ReadsBackWhatWasWrittenAndRefusesWhatCannotBe)
{
    // Index -1 and INT32_MAX must come back unchanged: ReadBody does not check the index against
    // the mod list. The sizes 127 and 128 sit on either side of the point where a varuint length
    // grows from one byte to two.
    for (int32_t index : {0, 1, 200, INT32_MAX, -1}) {
        for (size_t n : {size_t(0), size_t(1), size_t(127), size_t(128), size_t(ModPackets::MAX_MOD_PACKET_BYTES)}) {
            SCOPED_TRACE(std::to_string(index) + " " + std::to_string(n));
            Kelvane::ByteStream payload = ModWireBytes(n);
            // What was already read of the writer goes all the same.
            if (n > 0) payload.Read<uint8_t>();
            Kelvane::ByteStream body;
            ModPackets::WriteBody(body, index, payload);
            const ModPackets::Body read = ModPackets::ReadBody(body);
            EXPECT_EQ(read.modIndex, index);
            ASSERT_EQ(read.payload.Count(), n);
            // The source had been read up to position 1 when n > 0, yet the payload read back
            // starts at 0, so its receiver sees every byte.
            EXPECT_EQ(read.payload.GetReadPosition(), 0u);
            EXPECT_EQ(read.payload.Buffer(), ModWireBytes(n).Buffer());
            EXPECT_EQ(body.ReadableCount(), 0u);
        }
    }
    // Each row breaks one rule. The over-limit row has all its announced bytes present, so only
    // the limit can refuse it.
    struct Case {
        const char* what;
        uint32_t length;
        size_t present;
    } const refused[] = {
        {"length past the bytes", 10, 9},
        {"length over the limit", ModPackets::MAX_MOD_PACKET_BYTES + 1, ModPackets::MAX_MOD_PACKET_BYTES + 1},
        {"length 2^32-1", 0xFFFFFFFFu, 4},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // Built by hand, since the announced length has to differ from the bytes that follow or
        // exceed the limit.
        Kelvane::ByteStream body;
        body.WriteVarUInt(0);
        body.WriteVarUInt(c.length);
        Kelvane::ByteStream payload = ModWireBytes(c.present);
        body.AddBatch(payload.Data(), payload.Count());
        EXPECT_ANY_THROW(ModPackets::ReadBody(body));
    }
    // The body ends right after the index, with no length to read.
    Kelvane::ByteStream noLength;
    noLength.WriteVarUInt(3);
    EXPECT_ANY_THROW(ModPackets::ReadBody(noLength));
}

TEST(ModPacketBudget, ASessionsShareIsCountedPerTick)
{
    ModPackets::Budget budget;
    for (uint32_t i = 0; i < ModPackets::MOD_PACKETS_PER_TICK; ++i) EXPECT_TRUE(budget.Take(1, 10)) << i;
    // Even an empty packet is refused once the tick's count is used up.
    EXPECT_FALSE(budget.Take(1, 0));
    EXPECT_EQ(budget.Refused(), 1u);
    // A new tick, then the bytes run out before the count.
    const uint32_t big = 100000;
    EXPECT_TRUE(budget.Take(2, big));
    EXPECT_TRUE(budget.Take(2, big));
    EXPECT_FALSE(budget.Take(2, big));
    // Takes exactly what two big packets left. It passes only if the refused third one was not
    // charged, and the next single byte is then too much.
    EXPECT_TRUE(budget.Take(2, static_cast<uint32_t>(ModPackets::MOD_PACKET_BYTES_PER_TICK - 2 * big)));
    EXPECT_FALSE(budget.Take(2, 1));
    EXPECT_TRUE(budget.Take(3, big));
    // One refusal in tick 1 and two in tick 2: the total runs on across ticks while the share
    // starts afresh.
    EXPECT_EQ(budget.Refused(), 3u);
}

class ModWireReceiver : public ModPacketReceiver {
public:
    void OnServerBound(Mod&, PlayerNS::Entity&, Kelvane::ByteStream&) override { ADD_FAILURE() << "server-bound on the client"; }
    void OnClientBound(Mod& mod, Kelvane::ByteStream& payload) override
    {
        last = &mod;
        bytes = payload.Buffer();
        ++heard;
    }
    Mod* last = nullptr;
    std::vector<uint8_t> bytes;
    int heard = 0;
};

TEST(ModPacketClientBound, OnlyALoadedModsMessageIsHandedOn)
{
    // The client's reader finds mods through this global, so the test swaps in its own list and
    // must put the old one back at the end.
    std::unique_ptr<ModList> saved = std::move(g_modList);
    g_modList = std::make_unique<ModList>();
    // Append order gives the wire index: "base" is 0 and "other" is 1, so index 2 is the first
    // past the end.
    for (const char* id : {"base", "other"}) {
        auto m = std::make_unique<Mod>();
        m->modId = id;
        g_modList->Append(std::move(m));
    }
    ModWireReceiver receiver;
    ClientBoundPacketReader::Context context;
    context.modPackets = &receiver;
    ClientBoundPacketReader reader(context);
    // Never connected; it only supplies the session entity that ReadPacket takes.
    Kelvane::NetworkClient network;
    struct Case {
        const char* what;
        int32_t index;
        bool handed;
    } const cases[] = {{"the base mod", 0, true}, {"the second mod", 1, true}, {"past the list", 2, false}, {"index -1", -1, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The receiver's count runs on over all the cases, so each one is judged by the
        // difference.
        const int before = receiver.heard;
        Kelvane::ByteStream body;
        ModPackets::WriteBody(body, c.index, ModWireBytes(5));
        KvTest::Logged([&] { reader.ReadPacket(ClientBoundId::MOD_CLIENT_BOUND_PACKET, *network.GetSessionEntity(), body); });
        EXPECT_EQ(receiver.heard - before, c.handed ? 1 : 0);
        // After a dropped packet the receiver still holds the previous case's mod and bytes, so
        // they are compared only when handed on.
        if (c.handed) {
            EXPECT_EQ(receiver.last, g_modList->mods[static_cast<size_t>(c.index)]);
            EXPECT_EQ(receiver.bytes, ModWireBytes(5).Buffer());
        }
    }
    // A client without the mods' readers drops 95 whole.
    ClientBoundPacketReader bare{ClientBoundPacketReader::Context()};
    Kelvane::ByteStream body;
    // Index 0 is a loaded mod, so only the absent receiver can cause the drop.
    ModPackets::WriteBody(body, 0, ModWireBytes(5));
    KvTest::Logged([&] { bare.ReadPacket(ClientBoundId::MOD_CLIENT_BOUND_PACKET, *network.GetSessionEntity(), body); });
    EXPECT_EQ(bare.DroppedPackets(), 1u);
    g_modList = std::move(saved);
}

} // namespace
