// The client's chunk sync under arbitrary server packets: chunk announcements and withdrawals,
// compressed sections (arbitrary bytes, and sound streams of arbitrary cells), section
// withdrawals, cells and liquid amounts, in any order. Nothing may crash or throw anything but the
// stream's overflow error for a short body; a sound section is applied exactly as it was sent; every
// chunk of the sync's table is held by the chunk manager; every acknowledgement answers a section
// that arrived; no section is listed twice.
//
// Input: records of {op byte, u16 length, body}. Ops 0-5 are client-bound 3, 10, 48, 49, 51, 52
// with the body as the packet's payload; 6 applies the inflated sections; 7 sends a sound section
// made of int32 sx, int32 sy and the rest of the body repeated as its cells; any other op is an id
// the sync does not read.
//
// A chunk takes 16 MiB, whose mapping dominates a run under the sanitizers. So the chunk manager
// lives across runs holding three chunks, (0, 0), (-1, -1) and (1, 0), which a run's sync finds
// there when the run announces them; a run may make one other chunk, and what a run removed or made
// is put back when the run ends. The sync never reads cell contents (it only writes them), so what earlier
// runs left in the cells does not change what a run does; the change marks are emptied before each
// run.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <stdexcept>
#include <utility>
#include <vector>

#include "gamefuzz.h"
#include "utils/kvbytestream.h"
#include "world/chunkmanager.h"
#include "world/clientchunksync.h"
#include "world/sectioncompressor.h"
#include "world/sectionpackets.h"
#include "kvfuzzreader.h"

using namespace WorldNS;

namespace {

const int32_t OPS[] = {ClientBound::CHUNK_LOAD,    ClientBound::CHUNK_UNLOAD, ClientBound::SECTION_DATA,
                       ClientBound::SECTION_CLEAR, ClientBound::UNIT,         ClientBound::UNIT_LIQUIDS};
const std::pair<int32_t, int32_t> BASE[] = {{0, 0}, {-1, -1}, {1, 0}};

ChunkManager& Chunks()
{
    static ChunkManager chunks;
    return chunks;
}

bool IsBase(int32_t cx, int32_t cy)
{
    for (const auto& b : BASE)
        if (b.first == cx && b.second == cy) return true;
    return false;
}

// The manager as every run finds it: the three base chunks, no others, no change marks.
void Restore()
{
    ChunkManager& m = Chunks();
    std::vector<std::pair<int32_t, int32_t>> others;
    for (Chunk* c = m.FirstChunk(); c; c = c->next)
        if (!IsBase(c->cx, c->cy)) others.emplace_back(c->cx, c->cy);
    for (const auto& o : others) m.RemoveChunk(o.first, o.second);
    for (const auto& b : BASE)
        if (!m.GetChunk(b.first, b.second)) m.AddChunk(b.first, b.second);
    m.ResetChangeLists();
}

struct Run {
    size_t acks = 0;
    size_t sectionsSent = 0;
    // Inflated as read, so that a run is the same every time.
    ClientChunkSync sync{Chunks(), [this](int32_t, int32_t) { ++acks; }, true};

    void Apply()
    {
        if (!sync.Compressor().AllFinished()) __builtin_trap();
        sync.ApplyReceivedSections();
    }

    void Packet(int32_t id, const uint8_t* body, size_t n)
    {
        Kelvane::ByteStream s;
        if (n) s.AddBatch(body, static_cast<unsigned>(n));
        if (id == ClientBound::SECTION_DATA) ++sectionsSent;
        try {
            const bool known = sync.ReadPacket(id, s);
            bool isOurs = false;
            for (int32_t op : OPS) isOurs |= op == id;
            if (known != isOurs) __builtin_trap();
        } catch (const std::overflow_error&) {
            // A short body: refused whole.
            if (s.GetReadPosition() != 0) __builtin_trap();
        } catch (const std::length_error&) {
            // A count no section holds: refused whole.
            if (s.GetReadPosition() != 0) __builtin_trap();
        }
    }

    void SoundSection(const uint8_t* body, size_t n)
    {
        if (n < 8) return;
        int32_t sx, sy;
        std::memcpy(&sx, body, 4);
        std::memcpy(&sy, body + 4, 4);
        std::vector<uint8_t> cells(SECTION_BYTES, 0);
        if (n > 8)
            for (size_t i = 0; i < cells.size(); ++i) cells[i] = body[8 + i % (n - 8)];
        Kelvane::ByteStream packed;
        if (!CompressSection(cells.data(), packed)) __builtin_trap();
        Kelvane::ByteStream packet;
        WriteSectionData(packet, sx, sy, packed.Data(), packed.Count());
        Packet(ClientBound::SECTION_DATA, packet.Data(), packet.Count());
        Apply();
        // Applied last, it lies in its chunk exactly as sent.
        if (!IsChunkInRange(ChunkOfSection(sx), ChunkOfSection(sy))) return;
        Chunk* c = Chunks().GetChunk(ChunkOfSection(sx), ChunkOfSection(sy));
        if (!c) return;
        for (int dx = 0; dx < SECTION_UNITS; ++dx)
            if (std::memcmp(&c->At(LocalOf(sx * 32 + dx), LocalOf(sy * 32)), cells.data() + dx * SECTION_UNITS * 16,
                            SECTION_UNITS * 16) != 0)
                __builtin_trap();
    }
};

// The chunk an announcement names, when its body holds one.
bool Announced(const uint8_t* body, size_t n, int32_t& cx, int32_t& cy)
{
    Kelvane::ByteStream s;
    if (n) s.AddBatch(body, static_cast<unsigned>(n));
    try {
        const CellPos p = ReadPosition(s);
        cx = p.x;
        cy = p.y;
        return true;
    } catch (const std::overflow_error&) {
        return false;
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("chunksync");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Restore();
    {
        Run run;
        int made = 0;
        KvFuzz::ForEachRecord(data, size, 0, [&](uint8_t op, const uint8_t* body, size_t n) {
            int32_t cx = 0, cy = 0;
            if (op == 0 && Announced(body, n, cx, cy) && !Chunks().GetChunk(cx, cy) && ++made > 1) return;
            if (op < 6) run.Packet(OPS[op], body, n);
            else if (op == 6) run.Apply();
            else if (op == 7) run.SoundSection(body, n);
            else run.Packet(op, body, n);
        });
        run.Apply();

        if (run.acks > run.sectionsSent) __builtin_trap();
        const std::vector<MapPos>& received = run.sync.ReceivedSections();
        std::set<std::pair<int32_t, int32_t>> unique;
        for (const MapPos& p : received) unique.insert({p.x, p.y});
        if (unique.size() != received.size()) __builtin_trap();
        for (SectionSyncNode* node = run.sync.Table().First(); node; node = node->next)
            if (!Chunks().GetChunk(node->cx, node->cy)) __builtin_trap();
        if (run.sync.Table().Count() > ClientChunkSync::MAX_CHUNKS) __builtin_trap();
    }
    // Put back at once, not at the next run: a run that ends holding a chunk it made looks to the
    // fuzzer like a leak, which it then runs again to look for, scanning every chunk.
    Restore();
    return 0;
}
