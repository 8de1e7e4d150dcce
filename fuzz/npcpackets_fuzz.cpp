// The client's NPC rows under arbitrary packets: client-bound 37-41, 43, 44, 46, 47, 75-78 and
// 92-94 through the client-bound reader of a client world that has NPCs, with client ticks of
// the NPCs between them. Nothing may crash or throw anything but a standard exception (which the
// engine drops with the packet); every copy has a type the registry holds and a finite place and
// speed, and is the one its server id maps to.
//
// Input: records of {selector byte, u16 length, body}; the selector picks the row (its value
// modulo 16 in the order above). The NPCs tick after every 32nd packet and at the end, in a world
// with no chunk loaded.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "gamefuzz.h"
#include "kvfuzzreader.h"
#include "net/clientboundreader.h"
#include "net/clientworldsink.h"
#include "network/kvnetworkclient.h"
#include "npcfuzz.h"
#include "npcs/npcclient.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"

namespace {

constexpr int32_t IDS[] = {37, 38, 39, 40, 41, 43, 44, 46, 47, 75, 76, 77, 78, 92, 93, 94};

struct Client : ClientWorldSink {
    NpcRegistry& types = NpcFuzz::Types("npcpackets");
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{false, chunks, &table};
    NpcNS::NpcClient npcs{&collider, &types};
    WorldNS::Data world;
    Kelvane::NetworkClient network;
    ClientBoundPacketReader reader{Context()};

    Client() { table.blocks.resize(2); }
    ClientBoundPacketReader::Context Context()
    {
        ClientBoundPacketReader::Context c;
        c.sink = this;
        return c;
    }
    WorldNS::Data& WorldData() override { return world; }
    WorldNS::ClientChunkSync& ChunkSync() override { __builtin_trap(); }
    EnvirmentNS::EnvirmentClient& Environment() override { __builtin_trap(); }
    int32_t SoundCount() const override { return 0; }
    void PlaySound(int32_t) override {}
    void PlayThunder() override {}
    void AddBlockAnimation(const BlockAnimationRecord&) override {}
    void SetCrackStage(int32_t, int32_t, bool, int32_t) override {}
    NpcNS::NpcClient* Npcs() override { return &npcs; }
};

Client& TheClient()
{
    static Client client;
    return client;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    TheClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Client& client = TheClient();
    client.npcs.Clear();
    int records = 0;
    const auto check = [&client] {
        int copies = 0;
        client.npcs.ForEachLive([&](NpcNS::Entity& npc) {
            ++copies;
            if (!client.types.IsType(npc.id)) __builtin_trap();
            if (!std::isfinite(npc.x) || !std::isfinite(npc.y) || !std::isfinite(npc.spx) || !std::isfinite(npc.spy))
                __builtin_trap();
            if (client.npcs.FindCopy(npc.serverID) != &npc) __builtin_trap();
        });
        if (copies > client.npcs.IdMap().Count()) __builtin_trap();
    };
    KvFuzz::ForEachRecord(data, size, 256, [&](uint8_t selector, const uint8_t* bytes, size_t n) {
        Kelvane::ByteStream body;
        body.Borrow(bytes, static_cast<unsigned>(n));
        try {
            client.reader.ReadPacket(static_cast<unsigned>(IDS[selector % 16]), *client.network.GetSessionEntity(), body);
        } catch (const std::exception&) {
            // The engine drops the packet.
        }
        if (++records % 32 == 0) client.npcs.Tick();
        check();
    });
    client.npcs.Tick();
    check();
    return 0;
}
