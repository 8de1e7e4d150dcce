// The client's orb and tip readers under arbitrary packets: client-bound 26 (orb create), 28
// (orb remove), 79 (orb state), 20 (text tip) and 21 (number tip) through the client-bound reader
// of a client world that has orbs and a tip display, with client ticks of both between them.
// Nothing may crash or throw anything but a standard exception (which the engine drops with the
// packet); every orb copy keeps a finite place and speed, a pull count within its cap and is the
// one its server index maps to; the tips stay within their slots and their cap.
//
// Input: records of {selector byte, u16 length, body}; the selector picks the packet by its value
// modulo 5. Orbs and tips tick after every 32nd packet and at the end, in a world with no chunk
// loaded (the sweeps refuse at once and leave the runs to the readers and the steps).
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <exception>

#include "blocks/blockdatatable.h"
#include "client/tipdisplay.h"
#include "dropfuzz.h"
#include "entities/entitycollider.h"
#include "gamefuzz.h"
#include "kvfuzzreader.h"
#include "net/clientboundreader.h"
#include "net/clientworldsink.h"
#include "net/packetids.h"
#include "network/kvnetworkclient.h"
#include "orbs/orbclient.h"
#include "players/playerclient.h"
#include "tips/tiprecord.h"
#include "world/chunkmanager.h"
#include "world/worlddata.h"

namespace {

constexpr int32_t ORB_FUZZ_IDS[] = {ClientBoundId::ORB_CREATE, ClientBoundId::ORB_REMOVE, ClientBoundId::ORB_SYNC,
                                    ClientBoundId::ITEM_TIP, ClientBoundId::DAMAGE_TIP};

struct OrbClient : ClientWorldSink {
    DropFuzz::Items items;
    BlockDataTable table;
    WorldNS::ChunkManager chunks;
    EntityNS::EntityCollider collider{false, chunks, &table};
    PlayerNS::PlayerClient players;
    ExperienceNS::ExperienceClient orbs{&collider, players};
    TipNS::TipDisplay tips;
    WorldNS::Data world;
    Kelvane::NetworkClient network;
    ClientBoundPacketReader reader{Context()};

    OrbClient() { table.blocks.resize(2); }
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
    ExperienceNS::ExperienceClient* Orbs() override { return &orbs; }
    void AddTipRecord(const TipNS::TipRecord& record, bool number) override
    {
        if (number) tips.AddNumberRecord(record);
        else tips.AddTextRecord(record);
    }
};

OrbClient& TheOrbClient()
{
    static OrbClient client;
    return client;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("orbpackets");
    TheOrbClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    OrbClient& client = TheOrbClient();
    client.orbs.Clear();
    client.tips.Clear();
    int records = 0;
    const auto check = [&client] {
        int copies = 0;
        client.orbs.ForEachLive([&](ExperienceNS::Entity& o) {
            ++copies;
            if (!std::isfinite(o.x) || !std::isfinite(o.y) || !std::isfinite(o.spx) || !std::isfinite(o.spy)) __builtin_trap();
            if (o.pullTicks < 0 || o.pullTicks > ExperienceNS::Experience::MAX_PULL_TICKS) __builtin_trap();
            if (client.orbs.FindCopy(o.serverID) != &o) __builtin_trap();
        });
        if (copies > client.orbs.IdMap().Count()) __builtin_trap();
        if (client.tips.Numbers().Count() > NumberTips::MAX_NUMBERS) __builtin_trap();
        if (client.tips.Texts().ActiveCount() > FloatingTexts::SLOTS) __builtin_trap();
    };
    KvFuzz::ForEachRecord(data, size, 256, [&](uint8_t selector, const uint8_t* bytes, size_t n) {
        Kelvane::ByteStream body;
        body.Borrow(bytes, static_cast<unsigned>(n));
        try {
            client.reader.ReadPacket(static_cast<unsigned>(ORB_FUZZ_IDS[selector % 5]), *client.network.GetSessionEntity(),
                                     body);
        } catch (const std::exception&) {
            // The engine drops the packet.
        }
        if (++records % 32 == 0) {
            client.orbs.Tick();
            client.tips.Update();
        }
        check();
    });
    client.orbs.Tick();
    client.tips.Update();
    check();
    return 0;
}
