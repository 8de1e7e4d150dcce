// The join's packets through the game's packet classes against a hand-written encoder and
// decoder of the same fields, and against copying their framed bytes: server-bound 1
// (handshake), 2 (login) and 5 (join, an account), client-bound 2 (login accepted), 4 (joined)
// and 5 (the local player's data). Each iteration writes a batch of one packet, frames it and
// reads every field back.
//
// The classes' path: the game's writer (ServerBoundPacketWriter over a connected in-process
// client, ClientBoundPacketWriter over a session), the engine's framing, the engine's frame
// reader and dispatch, and a PacketReader whose handlers read the fields with the functions the
// game's handlers use (the game's handlers go on to act on sessions and screens, which is not
// measured). The peer writes the same bytes into a plain buffer and parses them with pointers.
//
// Ratios: BM_Classes / BM_HandWritten and BM_Classes / BM_Memcpy of the same packet.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "entities/packetfields.h"
#include "kvprivatedatafolder.h"
#include "net/clientboundwriter.h"
#include "net/packetids.h"
#include "net/packetlayer.h"
#include "net/serverboundwriter.h"
#include "network/kvnetworkclient.h"
#include "network/kvnetworkserver.h"
#include "players/account.h"
#include "players/playerpackets.h"
#include "protocol/kvprotocolcollection.h"
#include "utils/kvflatjson.h"

using Kelvane::ByteStream;

namespace {

// Packets written, framed and read back per iteration. The benchmarks multiply their iteration
// count by it in SetItemsProcessed, so the item rates are per packet and not per batch.
constexpr int BATCH = 256;

// The order matters in three places: the value indexes NAMES, packet <= SB_JOIN decides that a
// packet is server-bound, and the registrations at the end run from the first to the last
// enumerator. A new server-bound packet therefore belongs before SB_JOIN or the tests need
// changing with it.
enum Packet : int { SB_HANDSHAKE, SB_LOGIN, SB_JOIN, CB_LOGIN_SUCCESS, CB_JOINED, CB_LOCAL_PLAYER };
// One label per Packet value, in the same order: CB_JOINED is 4 and picks "ClientBound4Joined".
const char* const NAMES[] = {"ServerBound1Handshake", "ServerBound2Login",  "ServerBound5Join",
                             "ClientBound2LoginSuccess", "ClientBound4Joined", "ClientBound5LocalPlayerData"};

const std::string MOD_LIST = "{\n  \"Grovanthel\": [0, \"0f1e2d3c4b5a69788796a5b4c3d2e1f0\"]\n}";
const std::string PLAYER = "Wanderer";

// What a read gives back, so that nothing is optimised away.
struct Sink {
    uint64_t sum = 0;
    // Adds the length and the first byte, so both the size and the contents of the string have to
    // be produced: "Wanderer" adds 8 + 87 = 95, an empty string adds 0.
    void Add(const std::string& s) { sum += s.size() + (s.empty() ? 0 : static_cast<uint8_t>(s[0])); }
    void Add(uint64_t v) { sum += v; }
};

// The skins of a loaded game, so that an account's skin reads as valid.
void RegisterSkins()
{
    // A local static runs its initialiser once, so the skins are registered a single time although
    // TheAccount calls this on every use.
    static const bool done = [] {
        NameIdMapper& skins = RootRegistry(ModKind::SKIN);
        for (int i = 1; i <= 22; ++i) skins.Register("skin_" + std::to_string(i));
        return true;
    }();
    (void)done;
}

Account TheAccount()
{
    RegisterSkins();
    Account a;
    a.name = PLAYER;
    a.skinId = 3;
    return a;
}

// Fields not set here, such as op, keep their defaults, and HandEncode sends them from an equal
// copy, so both encoders start from the same values.
PlayerNS::LocalPlayerData TheLocalPlayer()
{
    PlayerNS::LocalPlayerData d;
    d.entityID = 1;
    d.uniqueID = 17;
    d.account = TheAccount();
    d.x = 8192.0;
    d.y = 6336.0;
    d.gameMode = 1;
    d.commandGameMode = 1;
    return d;
}

// Reads the six packets' fields as the game's handlers do.
class FieldReader : public PacketReader {
public:
    explicit FieldReader(bool serverBound) : PacketReader(serverBound ? 53 : 97, "bench"), m_serverBound(serverBound) {}

    Result ReadPacket(unsigned id, Kelvane::SessionEntity&, ByteStream& body) override
    {
        // The lambda returns true for an id it has a case for, after reading that packet's fields
        // in the order they were written, and false for any other id or for one of the other
        // direction.
        return Dispatch(id, body, [&] {
            ByteStream& in = Stream();
            if (m_serverBound) {
                switch (id) {
                case 1:
                    sink.Add(EntityNS::ReadPacketString(in));
                    // The cast sign-extends a negative number. DecodeFields makes the same cast,
                    // so both paths do the same work on this field.
                    sink.Add(static_cast<uint64_t>(in.ReadInt32()));
                    sink.Add(EntityNS::ReadPacketString(in));
                    return true;
                case 2: sink.Add(EntityNS::ReadPacketString(in)); return true;
                case 5: {
                    Account account;
                    account.ReadFromPacket(in);
                    sink.Add(account.name.Str());
                    return true;
                }
                }
            } else {
                switch (id) {
                // This packet carries an id and no fields, so a constant stands for the read.
                case 2: sink.Add(1); return true;
                case 4: sink.Add(in.ReadBoolean()); return true;
                case 5: {
                    const PlayerNS::LocalPlayerData d = PlayerNS::ReadLocalPlayerData(in);
                    sink.Add(d.account.name.Str());
                    sink.Add(static_cast<uint64_t>(d.x));
                    return true;
                }
                }
            }
            return false;
        });
    }
    Sink sink;

private:
    bool m_serverBound;
};

// ---- the hand-written peer ----------------------------------------------------------------------

// A buffer written through a cursor: room is made ahead, then bytes are stored in place.
struct Out {
    std::vector<uint8_t> bytes;
    // The bytes written so far. The vector's own size is only the room available, which is why
    // readers of the buffer go by this count.
    size_t size = 0;
    // Makes room for n more bytes and returns where they go, without advancing size; the caller
    // does that after storing. The pointer holds only until the next call, which may reallocate.
    uint8_t* Room(size_t n)
    {
        // Growing to twice the need keeps reallocations rare: with 8 bytes written and 5 wanted in
        // a buffer of 10, it becomes 26.
        if (bytes.size() < size + n) bytes.resize((size + n) * 2);
        return bytes.data() + size;
    }
    // Keeps the memory, so once the buffer has grown to the size of a batch, later iterations
    // write without allocating.
    void Clear() { size = 0; }
    void VarInt(uint32_t v)
    {
        // A 32-bit value takes at most five groups of seven bits.
        uint8_t* p = Room(5);
        uint8_t* start = p;
        // Low seven bits first, with the top bit set on every byte but the last: 300 becomes 0xAC
        // 0x02.
        while (v >= 0x80) {
            *p++ = static_cast<uint8_t>(v | 0x80);
            v >>= 7;
        }
        *p++ = static_cast<uint8_t>(v);
        size += static_cast<size_t>(p - start);
    }
    void Byte(uint8_t b) { *Room(1) = b, ++size; }
    void Raw(const void* p, size_t n)
    {
        if (n == 0) return;
        std::memcpy(Room(n), p, n);
        size += n;
    }
    // Length, bytes, then a zero byte that the length does not count: "Wanderer" takes 1 + 8 + 1 =
    // 10 bytes. An empty string is the single length byte 0, with no terminator, and In::String
    // relies on the same rule.
    void String(const std::string& s)
    {
        VarInt(static_cast<uint32_t>(s.size()));
        if (s.empty()) return;
        Raw(s.data(), s.size());
        Byte(0);
    }
    const uint8_t* Data() const { return bytes.data(); }
};

// A cursor over bytes owned by someone else, which must outlive it unmoved. A failed read clears
// ok and nothing sets it again, so one check after several reads covers them all.
struct In {
    const uint8_t* p;
    const uint8_t* end;
    bool ok = true;
    uint32_t VarInt()
    {
        uint32_t v = 0;
        // Five bytes at most, at shifts 0 to 28. 0xAC 0x02 gives 44 + (2 << 7) = 300. A fifth byte
        // that still has its top bit set ends the loop and counts as a failure.
        for (int shift = 0; shift < 35; shift += 7) {
            if (p >= end) {
                ok = false;
                return 0;
            }
            const uint8_t b = *p++;
            v |= uint32_t(b & 0x7F) << shift;
            if (!(b & 0x80)) return v;
        }
        ok = false;
        return v;
    }
    template <class T>
    T Fixed()
    {
        T v{};
        // A value that does not fit in the remaining bytes reads as zero and leaves the cursor
        // where it was.
        if (size_t(end - p) < sizeof(T)) {
            ok = false;
            return v;
        }
        // Copied because the cursor can stand at any alignment. The bytes are taken in the
        // machine's own order, as Out::Raw stored them.
        std::memcpy(&v, p, sizeof(T));
        p += sizeof(T);
        return v;
    }
    std::string String()
    {
        const uint32_t n = VarInt();
        if (n == 0) return std::string();
        // The sum is made in 64 bits so that the largest length cannot wrap to 0 when the
        // terminator is added.
        if (uint64_t(end - p) < uint64_t(n) + 1) {
            ok = false;
            return std::string();
        }
        // The string ends at the first zero inside its length, if there is one, but the cursor
        // still passes all n bytes and the terminator, so the next field is found either way.
        const void* zero = std::memchr(p, 0, n);
        std::string s(reinterpret_cast<const char*>(p), zero ? static_cast<const uint8_t*>(zero) - p : n);
        p += n + 1;
        return s;
    }
    // Steps over a length and that many bytes without looking at them.
    void Block()
    {
        const uint32_t n = VarInt();
        if (uint64_t(end - p) < n) {
            ok = false;
            return;
        }
        p += n;
    }
    // The account's data: its two flat-JSON blocks, decoded as the account's reader decodes them.
    Kelvane::Json FlatJsonValue(ByteStream& scratch)
    {
        // The two blocks are skipped only to find where the data ends; the whole span, length
        // prefixes included, is then copied to scratch for the JSON reader. An earlier failure on
        // this cursor also yields an empty value.
        const uint8_t* start = p;
        Block();
        Block();
        if (!ok) return Kelvane::Json();
        scratch.Clear();
        scratch.AddBatch(start, static_cast<unsigned>(p - start));
        return Kelvane::FlatJson::Read(scratch);
    }
};


// The values the peer writes, prepared once as a hand-written sender keeps them.
struct Values {
    std::string version = PROTOCOL_VERSION_NAME;
    std::string accountName = TheAccount().name.Str();
    int32_t skinId = TheAccount().skinId;
    Kelvane::Json data = TheAccount().data;
    PlayerNS::LocalPlayerData local = TheLocalPlayer();
    // Where the account's data is encoded for each packet.
    mutable ByteStream flat;
};

// The account's data in its flat-JSON form, encoded as the account's writer encodes it.
void FlatJsonField(const Values& v, Out& body)
{
    // The stream is reused from packet to packet, so the previous encoding has to go first.
    v.flat.Clear();
    Kelvane::FlatJson::Write(v.data, v.flat);
    body.Raw(v.flat.Data(), v.flat.Count());
}

// Clears body but appends to frame, so repeated calls gather a batch, and the caller clears frame
// between batches. The order of the fields is the wire format: DecodeFields and the classes'
// readers take them in the same order.
void HandEncode(Packet packet, const Values& v, Out& frame, Out& body)
{
    body.Clear();
    switch (packet) {
    case SB_HANDSHAKE:
        body.VarInt(1);
        body.String(v.version);
        body.Raw(&PROTOCOL_NUMBER, 4);
        body.String(MOD_LIST);
        break;
    case SB_LOGIN:
        body.VarInt(2);
        body.String(PLAYER);
        break;
    case SB_JOIN:
        body.VarInt(5);
        body.String(v.accountName);
        body.VarInt(static_cast<uint32_t>(v.skinId));
        FlatJsonField(v, body);
        break;
    case CB_LOGIN_SUCCESS: body.VarInt(2); break;
    case CB_JOINED:
        body.VarInt(4);
        body.Byte(1);
        break;
    case CB_LOCAL_PLAYER: {
        const PlayerNS::LocalPlayerData& local = v.local;
        body.VarInt(5);
        body.VarInt(static_cast<uint32_t>(local.entityID));
        body.VarInt(local.uniqueID);
        body.String(v.accountName);
        body.VarInt(static_cast<uint32_t>(v.skinId));
        FlatJsonField(v, body);
        body.Raw(&local.x, 8);
        body.Raw(&local.y, 8);
        // These two 4-byte zeros must be present for the bytes to match the classes'; DecodeFields
        // reads and drops them.
        const int32_t none = 0;
        body.Raw(&none, 4);
        body.Raw(&none, 4);
        body.VarInt(static_cast<uint32_t>(local.gameMode));
        body.VarInt(static_cast<uint32_t>(local.commandGameMode));
        body.VarInt(static_cast<uint32_t>(local.op));
        break;
    }
    }
    // The length comes first and its own width varies, so the body is finished in a separate
    // buffer before it is framed. It counts the packet id but not itself: a login has a body of 1
    // + 10 = 11 bytes and a frame of 12.
    frame.VarInt(static_cast<uint32_t>(body.size));
    frame.Raw(body.Data(), body.size);
}

// Expects the cursor just after the packet id, which the caller has already read.
void DecodeFields(Packet packet, In& body, Sink& sink, ByteStream& scratch)
{
    switch (packet) {
    case SB_HANDSHAKE:
        sink.Add(body.String());
        sink.Add(static_cast<uint64_t>(body.Fixed<int32_t>()));
        sink.Add(body.String());
        break;
    case SB_LOGIN: sink.Add(body.String()); break;
    case SB_JOIN:
        sink.Add(body.String());
        sink.Add(body.VarInt());
        sink.Add(static_cast<uint64_t>(body.FlatJsonValue(scratch).GetType()));
        break;
    case CB_LOGIN_SUCCESS: sink.Add(1); break;
    case CB_JOINED: sink.Add(body.Fixed<uint8_t>() != 0); break;
    case CB_LOCAL_PLAYER:
        sink.Add(body.VarInt());
        sink.Add(body.VarInt());
        sink.Add(body.String());
        sink.Add(body.VarInt());
        sink.Add(static_cast<uint64_t>(body.FlatJsonValue(scratch).GetType()));
        sink.Add(static_cast<uint64_t>(body.Fixed<double>()));
        sink.Add(static_cast<uint64_t>(body.Fixed<double>()));
        // The values are unused, but the cursor has to pass them to reach the game mode.
        body.Fixed<int32_t>();
        body.Fixed<int32_t>();
        sink.Add(body.VarInt());
        sink.Add(body.VarInt());
        sink.Add(body.VarInt());
        break;
    }
}

// ---- the classes' path ------------------------------------------------------------------------------

// A connected in-process client, so that the server-bound writer has its session.
struct Connection {
    // Declared before the server, which keeps a pointer to it: members are built in this order and
    // destroyed in reverse.
    Kelvane::SessionEntityCollection collection;
    Kelvane::NetworkServer server{&collection};
    Kelvane::NetworkClient client;
    bool ok = false;
    Connection()
    {
        unsigned short port = 0;
        // The client connects only if the server started; ok is true only when both succeeded.
        ok = server.StartFake(port, 4) && client.StartConnectionFake(Kelvane::IString("127.0.0.1"), port);
    }
};

Connection& TheConnection()
{
    // Built on first use and shared by every benchmark of the run, so bytes left in the client's
    // send stream would be seen by the next one. The users clear it for that reason.
    static Connection connection;
    return connection;
}

// Writes one packet through the game's writers.
struct ClassWriters {
    ServerBoundPacketWriter sbWriter{&TheConnection().client};
    ClientBoundPacketWriter cbWriter;
    Kelvane::Session writeSession;
    // Takes the address of writeSession, so it has to stay below it.
    Kelvane::SessionEntity writeEntity{&writeSession};
    const Account account = TheAccount();
    const PlayerNS::LocalPlayerData local = TheLocalPlayer();

    // The session whose send stream receives the packet: the shared client's for server-bound
    // packets, this object's own for client-bound ones.
    Kelvane::Session& SendSession(Packet packet) { return packet <= SB_JOIN ? TheConnection().client.GetSession() : writeSession; }
    void Write(Packet packet)
    {
        switch (packet) {
        case SB_HANDSHAKE: sbWriter.WriteHandshakePacket(PROTOCOL_VERSION_NAME, PROTOCOL_NUMBER, MOD_LIST); break;
        case SB_LOGIN: sbWriter.WriteLoginPacket(PLAYER); break;
        case SB_JOIN: sbWriter.WriteJoinPacket(account); break;
        case CB_LOGIN_SUCCESS: cbWriter.WriteLoginSuccessPacket(writeEntity); break;
        case CB_JOINED: cbWriter.WriteJoinedPacket(writeEntity, true); break;
        case CB_LOCAL_PLAYER: cbWriter.WriteLocalPlayerDataPacket(writeEntity, local); break;
        }
    }
};

void BM_Classes(benchmark::State& state)
{
    const Packet packet = static_cast<Packet>(state.range(0));
    const bool serverBound = packet <= SB_JOIN;
    if (!TheConnection().ok) {
        state.SkipWithError("cannot connect");
        return;
    }
    ClassWriters writers;
    Kelvane::Session& sendSession = writers.SendSession(packet);
    // For server-bound packets this is the shared client's session, which may still hold bytes
    // from earlier use.
    sendSession.sendStream.Clear();

    auto reader = std::make_shared<FieldReader>(serverBound);
    Kelvane::ProtocolCollection protocols;
    protocols.RegisterProtocols(reader);
    Kelvane::Session readSession;
    Kelvane::SessionEntity readEntity(&readSession);

    uint64_t bytes = 0;
    for (auto _ : state) {
        for (int i = 0; i < BATCH; ++i) writers.Write(packet);
        // Counted before the swap, which takes the bytes out of the send stream.
        bytes += sendSession.sendStream.Count();
        // Cleared first because the swap hands this stream's contents to the sender, where they
        // would be mixed into the next batch.
        readSession.recvStream.Clear();
        readSession.recvStream.Swap(sendSession.sendStream);
        protocols.TryReadPackets(readEntity);
        sendSession.sendStream.Clear();
    }
    benchmark::DoNotOptimize(reader->sink.sum);
    state.SetItemsProcessed(state.iterations() * BATCH);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetLabel(NAMES[packet]);
}

void BM_HandWritten(benchmark::State& state)
{
    const Packet packet = static_cast<Packet>(state.range(0));
    const Values values;
    Out frame, body;
    Sink sink;
    ByteStream scratch;
    // The peer must write exactly the bytes the classes write.
    {
        ClassWriters writers;
        Kelvane::Session& session = writers.SendSession(packet);
        session.sendStream.Clear();
        writers.Write(packet);
        HandEncode(packet, values, frame, body);
        // The sizes are compared before the bytes, so memcmp stays within both buffers.
        const bool same = TheConnection().ok && session.sendStream.Count() == frame.size &&
                          std::memcmp(session.sendStream.Data(), frame.Data(), frame.size) == 0;
        session.sendStream.Clear();
        if (!same) {
            state.SkipWithError("the hand-written encoder writes other bytes than the classes");
            return;
        }
    }
    uint64_t bytes = 0;
    for (auto _ : state) {
        // Also drops the packet that the comparison above left in the frame on the first pass.
        frame.Clear();
        for (int i = 0; i < BATCH; ++i) HandEncode(packet, values, frame, body);
        bytes += frame.size;
        In in{frame.Data(), frame.Data() + frame.size};
        while (in.p < in.end) {
            const uint32_t length = in.VarInt();
            // Each packet gets a cursor bounded by its own length, and the outer one moves on by
            // that length whatever the fields consumed.
            In b{in.p, in.p + length};
            in.p += length;
            sink.Add(b.VarInt());
            DecodeFields(packet, b, sink, scratch);
        }
    }
    benchmark::DoNotOptimize(sink.sum);
    state.SetItemsProcessed(state.iterations() * BATCH);
    state.SetBytesProcessed(static_cast<int64_t>(bytes));
    state.SetLabel(NAMES[packet]);
}

void BM_Memcpy(benchmark::State& state)
{
    const Packet packet = static_cast<Packet>(state.range(0));
    const Values values;
    Out frame, body;
    // The batch is encoded once, outside the timed loop, so only the copying is measured: for the
    // login packet, 256 frames of 12 bytes, or 3072 bytes an iteration.
    for (int i = 0; i < BATCH; ++i) HandEncode(packet, values, frame, body);
    std::vector<uint8_t> copy(frame.size);
    for (auto _ : state) {
        std::memcpy(copy.data(), frame.Data(), frame.size);
        benchmark::DoNotOptimize(copy.data());
        // Together with the line above, makes the compiler treat the copied bytes as read, so the
        // copy cannot be dropped.
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(state.iterations() * BATCH);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * frame.size));
    state.SetLabel(NAMES[packet]);
}

} // namespace

// The range includes both ends, giving one run for each of the six packets; each benchmark casts
// its argument back to Packet.
BENCHMARK(BM_Classes)->DenseRange(SB_HANDSHAKE, CB_LOCAL_PLAYER);
BENCHMARK(BM_HandWritten)->DenseRange(SB_HANDSHAKE, CB_LOCAL_PLAYER);
BENCHMARK(BM_Memcpy)->DenseRange(SB_HANDSHAKE, CB_LOCAL_PLAYER);
