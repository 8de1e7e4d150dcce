// Frame reader and protocol dispatch under arbitrary bytes: the bytes arrive in pieces of varied
// size, packets are read and handled after each piece, and the receive stream is flushed as the
// server and client do. Readers read their payloads in several ways (and fail in several ways).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

#include "network/kvsession.h"
#include "protocol/kvframe.h"
#include "protocol/kvprotocolcollection.h"

using namespace Kelvane;

namespace {
class FuzzReader : public Protocols {
public:
    explicit FuzzReader(unsigned modulus) : m_modulus(modulus) {}

    Result ReadPacket(unsigned packetId, SessionEntity& entity, ByteStream& body) override
    {
        if (packetId % m_modulus != 0 && packetId % 7 != 1) return NotHandled;
        switch (packetId % 9) {
        case 0: {
            std::string s;
            body.ReadString(s);
            break;
        }
        case 1:
            body.ReadInt();
            body.ReadDouble();
            break;
        case 2:
            while (body.ReadableCount() > 0) body.ReadVarUInt();
            break;
        case 3:
            throw std::runtime_error("reader failed");
        case 4:
            entity.RequestClose();
            break;
        case 5:
            return static_cast<Result>(2 + packetId % 3);
        case 6: {
            const unsigned n = body.ReadVarUInt();
            body.EnsureReadable(n);
            body.Skip(n);
            break;
        }
        default:
            break;
        }
        return Handled;
    }

private:
    unsigned m_modulus;
};
} // namespace

namespace {
std::filesystem::path g_dataFolder;

void RemoveDataFolder()
{
    std::error_code ec;
    std::filesystem::remove_all(g_dataFolder, ec);
}
} // namespace

// A broken frame is logged; the log goes to a private data folder, never the user's.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    std::random_device random;
    g_dataFolder = std::filesystem::temp_directory_path() / ("kvfuzz-framing-" + std::to_string(random()));
    std::filesystem::create_directories(g_dataFolder);
    setenv("XDG_DATA_HOME", g_dataFolder.c_str(), 1);
    std::atexit(RemoveDataFolder);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    uint32_t state = data[0] * 2654435761u + 1u;
    ++data;
    --size;

    Session session;
    SessionEntity entity(&session);
    ProtocolCollection protocols;
    protocols.RegisterProtocols(std::make_shared<FuzzReader>(2));
    protocols.RegisterProtocols(std::make_shared<FuzzReader>(3));

    size_t offset = 0;
    while (offset < size) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        size_t piece = 1 + state % 64;
        if (piece > size - offset) piece = size - offset;
        // Receivers never hold more than the bound; the rest waits for room.
        const unsigned room = session.RecvRoom();
        if (piece > room) piece = room;
        if (piece > 0) session.AppendReceived(data + offset, static_cast<unsigned>(piece));
        offset += piece;
        protocols.TryReadPackets(entity);
        session.FlushRecvBuffer();
        if (session.recvStream.Count() > Session::kMaxBufferedRecvBytes) std::abort();
        if (session.closeRequested.load() && session.recvStream.Count() != 0) std::abort();
        if (entity.IsRequestClose()) break;
        if (piece == 0 && room == 0 && session.RecvRoom() == 0) {
            // A full buffer always holds a whole frame at its front, so reading makes room.
            protocols.TryReadPackets(entity);
            session.FlushRecvBuffer();
            if (session.RecvRoom() == 0 && !entity.IsRequestClose()) std::abort();
        }
    }
    return 0;
}
