// The client's drop readers under arbitrary packets: client-bound 29 (create), 30 (motion), 31
// (remove) and 80 (state) through the client-bound reader of a client world that has drops, with
// client ticks of the drops between them. Nothing may crash or throw anything but a
// standard exception (which the engine drops with the packet); every copy keeps a stack of 1 to
// its maximum items and a finite place and speed; every copy is the one its server index maps to.
//
// Input: records of {selector byte, u16 length, body}; the selector picks the packet (29, 30, 31
// or 80 by its value modulo 4). The drops tick after every 32nd packet and at the end, in a world
// with no chunk loaded: the sweeps (which the collider's own tests and targets cover) refuse at
// once and leave the runs to the readers and the step.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "blocks/blockdatatable.h"
#include "drops/dropclient.h"
#include "dropfuzz.h"
#include "entities/entitycollider.h"
#include "gamefuzz.h"
#include "items/itemstack.h"
#include "kvfuzzreader.h"
#include "net/clientboundreader.h"
#include "net/clientworldsink.h"
#include "net/packetids.h"
#include "network/kvnetworkclient.h"
#include "players/playerclient.h"
#include "world/chunkmanager.h"
#include "world/clientchunksync.h"
#include "world/worlddata.h"

namespace {

constexpr int32_t IDS[] = {ClientBoundId::DROP_CREATE, ClientBoundId::DROP_MOTION, ClientBoundId::DROP_REMOVE,
                           ClientBoundId::DROP_SYNC};

struct Client : ClientWorldSink {
    DropFuzz::Items items;
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{false, chunks, &table};
    PlayerNS::PlayerClient players;
    DropNS::DropClient drops{chunks, &collider, players};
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
    DropNS::DropClient* Drops() override { return &drops; }
};

Client& TheClient()
{
    static Client client;
    return client;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("droppackets");
    TheClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Client& client = TheClient();
    client.drops.Clear();
    int records = 0;
    const auto check = [&client] {
        int copies = 0;
        client.drops.ForEachLive([&](DropNS::Entity& d) {
            ++copies;
            if (!d.itemStack || d.itemStack->GetStackSize() < 1 || d.itemStack->GetStackSize() > d.itemStack->MaxStackSize())
                __builtin_trap();
            if (!std::isfinite(d.x) || !std::isfinite(d.y) || !std::isfinite(d.spx) || !std::isfinite(d.spy)) __builtin_trap();
            if (client.drops.FindCopy(d.serverID) != &d) __builtin_trap();
        });
        if (copies > client.drops.IdMap().Count()) __builtin_trap();
    };
    KvFuzz::ForEachRecord(data, size, 256, [&](uint8_t selector, const uint8_t* bytes, size_t n) {
        Kelvane::ByteStream body;
        body.Borrow(bytes, static_cast<unsigned>(n));
        try {
            client.reader.ReadPacket(static_cast<unsigned>(IDS[selector % 4]), *client.network.GetSessionEntity(), body);
        } catch (const std::exception&) {
            // The engine drops the packet.
        }
        if (++records % 32 == 0) client.drops.Tick();
        check();
    });
    client.drops.Tick();
    check();
    return 0;
}
