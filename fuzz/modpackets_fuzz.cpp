// The mods' own packets under arbitrary bytes: client-bound 95 through the client-bound reader
// (two loaded mods), server-bound 52's body through the shared body reader, and a session's
// per-tick share. Nothing may crash or throw anything but a standard exception; a message handed
// on names a loaded mod and holds at most the limit, exactly the bytes its length says, and
// writing it again reads back the same; no tick hands on more than the share.
//
// Input: records of {selector byte, u16 length, body}: selector bit 0 clear reads the body as
// client-bound 95, set as the body of 52; bit 1 set ends the tick of the share first.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>

#include "content/loadedmods.h"
#include "content/mod.h"
#include "gamefuzz.h"
#include "kvfuzzreader.h"
#include "net/clientboundreader.h"
#include "net/modpackets.h"
#include "net/packetids.h"
#include "network/kvnetworkclient.h"
#include "utils/kvbytestream.h"

namespace {

class Receiver : public ModPacketReceiver {
public:
    void OnServerBound(Mod&, PlayerNS::Entity&, Kelvane::ByteStream&) override { __builtin_trap(); }
    void OnClientBound(Mod& mod, Kelvane::ByteStream& payload) override
    {
        if (mod.index < 0 || mod.index >= g_modList->Count()) __builtin_trap();
        if (payload.Count() > ModPackets::MAX_MOD_PACKET_BYTES || payload.GetReadPosition() != 0) __builtin_trap();
        ++heard;
    }
    int heard = 0;
};

struct Client {
    Client()
    {
        g_modList = std::make_unique<ModList>();
        for (const char* id : {"base", "other"}) {
            auto m = std::make_unique<Mod>();
            m->modId = id;
            g_modList->Append(std::move(m));
        }
        ClientBoundPacketReader::Context c;
        c.modPackets = &receiver;
        reader = std::make_unique<ClientBoundPacketReader>(c);
    }
    Kelvane::NetworkClient network;
    Receiver receiver;
    std::unique_ptr<ClientBoundPacketReader> reader;
    ModPackets::Budget budget;
    uint64_t tick = 0;
    uint32_t packetsThisTick = 0;
    uint64_t bytesThisTick = 0;
};

Client& TheClient()
{
    static Client client;
    return client;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("modpackets");
    TheClient();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Client& client = TheClient();
    KvFuzz::ForEachRecord(data, size, 256, [&client](uint8_t selector, const uint8_t* bytes, size_t n) {
        Kelvane::ByteStream body;
        body.Borrow(bytes, static_cast<unsigned>(n));
        if (selector & 2) {
            ++client.tick;
            client.packetsThisTick = 0;
            client.bytesThisTick = 0;
        }
        if ((selector & 1) == 0) {
            const int before = client.receiver.heard;
            try {
                client.reader->ReadPacket(ClientBoundId::MOD_CLIENT_BOUND_PACKET, *client.network.GetSessionEntity(), body);
            } catch (const std::exception&) {
                // The engine drops the packet.
            }
            if (client.reader->HeldStream() != nullptr || client.receiver.heard - before > 1) __builtin_trap();
            return;
        }
        ModPackets::Body read;
        try {
            read = ModPackets::ReadBody(body);
        } catch (const std::exception&) {
            return;
        }
        if (read.payload.Count() > ModPackets::MAX_MOD_PACKET_BYTES) __builtin_trap();
        Kelvane::ByteStream again;
        ModPackets::WriteBody(again, read.modIndex, read.payload);
        const ModPackets::Body reread = ModPackets::ReadBody(again);
        if (reread.modIndex != read.modIndex || reread.payload.Count() != read.payload.Count() ||
            std::memcmp(reread.payload.Data(), read.payload.Data(), read.payload.Count()) != 0 || again.ReadableCount() != 0)
            __builtin_trap();
        if (client.budget.Take(client.tick, read.payload.Count())) {
            ++client.packetsThisTick;
            client.bytesThisTick += read.payload.Count();
            if (client.packetsThisTick > ModPackets::MOD_PACKETS_PER_TICK ||
                client.bytesThisTick > ModPackets::MOD_PACKET_BYTES_PER_TICK)
                __builtin_trap();
        }
    });
    return 0;
}
