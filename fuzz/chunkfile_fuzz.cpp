// The chunk file reader under arbitrary bytes. Nothing may crash or throw; a refused input leaves
// the buffer as it was; what the reader takes, the writer writes back, and that reads to the same
// cells and writes the same bytes again (a fixed point after one round).
//
// The first byte chooses what the rest is:
//   0-4  an inflated chunk stream (header and sections), read as is;
//   5    a file's bytes (int32 count, zlib stream);
//   6    saved cells, decoded in all three forms onto as many cells;
//   7    u16 n, n bytes of saved cells, then a chunk stream (header and sections) into which a cell
//        section of 16 MiB is put, first, its first n bytes those given: the only way a run reaches
//        a stream that reads, so it is the one that checks the round trip. (Runs of this kind cost
//        milliseconds: 16 MiB of cells each way.)
// Chunk buffers take 16 MiB each: the two the target uses live across runs.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/oldidtable.h"
#include "gamefuzz.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"
#include "world/chunkfiles.h"

using namespace WorldNS;

namespace {

OldIdTable& OldIds()
{
    static OldIdTable table;
    return table;
}

ChunkFiles& Files()
{
    static ChunkFiles files = ChunkFiles::InFolder((GameFuzz::Folder() / "chunks").string(), ChunkFileRegistries::Game());
    return files;
}

ChunkBuffer& Buffer(int i)
{
    static ChunkBuffer buffers[2] = {ChunkBuffer(ChunkBuffer::LOAD, 0, 0), ChunkBuffer(ChunkBuffer::LOAD, 0, 0)};
    return buffers[i];
}

// A cell as the reader may leave it: a front's marks only with a front, a wall's only with a wall,
// ids a cell can hold.
void CheckCell(const Unit& u)
{
    if (!u.HasFront() && (u.frontTag != 0 || u.FrontSlope() || u.IsSubUnit() || u.EntityMark())) __builtin_trap();
    if (!u.HasWall() && (u.WallSlope() || u.PlacedWall())) __builtin_trap();
    if (u.AnimationIndex() != 0 || u.WireWalkMark() || u.LiquidQueued() || u.TrackSkip()) __builtin_trap();
    if (u.FrontID() > static_cast<uint32_t>(RootRegistry(ModKind::BLOCK).Count())) __builtin_trap();
    if (u.WallID() > static_cast<uint32_t>(RootRegistry(ModKind::BLOCK).Count())) __builtin_trap();
    if (u.RawLiquidID() > static_cast<uint32_t>(RootRegistry(ModKind::LIQUID).Count())) __builtin_trap();
}

// A refused read leaves the buffer alone: a mark in a cell and in the lists survives it.
void Mark(ChunkBuffer& b)
{
    b.At(1000, 1000).frontTag = 0x5EED;
    b.savedNpcs.assign(1, Kelvane::Json(7));
}
void CheckMark(const ChunkBuffer& b)
{
    if (b.At(1000, 1000).frontTag != 0x5EED || b.savedNpcs.size() != 1) __builtin_trap();
}

void ReadStream(const uint8_t* data, size_t size)
{
    ChunkBuffer& b = Buffer(0);
    Mark(b);
    std::string problem;
    if (!Files().ReadChunkStream(data, size, b, problem)) {
        if (problem.empty()) __builtin_trap();
        CheckMark(b);
    }
}

void ReadFile(const uint8_t* data, size_t size)
{
    ChunkBuffer& b = Buffer(0);
    Mark(b);
    std::string problem;
    if (!Files().ReadFileBytes(data, size, b, problem)) {
        if (problem.empty()) __builtin_trap();
        CheckMark(b);
    }
}

void DecodeCells(const uint8_t* data, size_t size)
{
    const size_t count = size / ChunkFiles::CELL_BYTES;
    if (count == 0) return;
    std::vector<uint8_t> cells(data, data + count * ChunkFiles::CELL_BYTES);
    std::vector<Unit> out(count);
    // The palettes of the stream read last, whatever they hold.
    DecodeSavedCells(cells.data(), out.data(), count, Files().BlockNames(), &Files().LiquidNames(), nullptr);
    for (const Unit& u : out) CheckCell(u);
    std::vector<Unit> form2(count);
    DecodeSavedCells(cells.data(), form2.data(), count, Files().BlockNames(), nullptr, &OldIds());
    for (const Unit& u : form2) CheckCell(u);
    std::vector<Unit> form1(count);
    DecodeCellsForm1(cells.data(), form1.data(), count, OldIds());
    for (const Unit& u : form1) CheckCell(u);
}

void RoundTrip(const uint8_t* data, size_t size)
{
    if (size < 2) return;
    size_t n = size_t(data[0]) | (size_t(data[1]) << 8);
    data += 2;
    size -= 2;
    if (n > size) n = size;
    const uint8_t* cells = data;
    const uint8_t* rest = data + n;
    const size_t restSize = size - n;

    // The stream: the given header, the cell section, then the given sections. The cell section's
    // 16 MiB stay across runs; only the bytes a run wrote there are zeroed again.
    constexpr size_t UNITS_AT = 12 + 8;
    static std::vector<uint8_t> stream;
    static size_t written = 0;
    if (stream.empty()) {
        stream.assign(UNITS_AT + ChunkFiles::UNITS_BYTES, 0);
        const int32_t tag = ChunkFiles::UNITS, length = static_cast<int32_t>(ChunkFiles::UNITS_BYTES);
        std::memcpy(stream.data() + 12, &tag, 4);
        std::memcpy(stream.data() + 16, &length, 4);
    }
    std::memset(stream.data() + UNITS_AT, 0, written);
    if (n > 0) std::memcpy(stream.data() + UNITS_AT, cells, n);
    written = n;
    std::memset(stream.data(), 0, 12);
    std::memcpy(stream.data(), rest, restSize < 12 ? restSize : 12);
    stream.resize(UNITS_AT + ChunkFiles::UNITS_BYTES);
    if (restSize > 12) stream.insert(stream.end(), rest + 12, rest + restSize);

    ChunkBuffer& first = Buffer(0);
    Mark(first);
    std::string problem;
    if (!Files().ReadChunkStream(stream.data(), stream.size(), first, problem)) {
        if (problem.empty()) __builtin_trap();
        CheckMark(first);
        return;
    }
    for (size_t i = 0; i < n / ChunkFiles::CELL_BYTES + 1 && i < size_t(UNITS_PER_CHUNK); ++i) CheckCell(first.Units()[i]);

    // Written back, read again, written again: the same cells and the same bytes.
    static Kelvane::ByteStream once, twice;
    Files().WriteChunkStream(first, once);
    ChunkBuffer& second = Buffer(1);
    if (!Files().ReadChunkStream(once.Data(), once.Count(), second, problem)) __builtin_trap();
    if (std::memcmp(first.Units(), second.Units(), sizeof(Unit) * UNITS_PER_CHUNK) != 0) __builtin_trap();
    Files().WriteChunkStream(second, twice);
    if (once.Count() != twice.Count() || std::memcmp(once.Data(), twice.Data(), once.Count()) != 0) __builtin_trap();
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("chunkfile");
    for (const char* b : {"stone", "dirt", "grass", "wood_wall"}) RootRegistry(ModKind::BLOCK).Register(b);
    for (const char* l : {"water", "lava"}) RootRegistry(ModKind::LIQUID).Register(l);
    RootRegistry(ModKind::BLOCK_ENTITY).Register("chest");
    OldIds().LoadFromJson(Kelvane::Json::Load(R"({"blocks": [["stone", 1], ["dirt", 2], ["grass", 2], ["wood_wall", 7]],
                                                  "liquids": [["lava", 1], ["water", 3]]})"),
                          "oldIDs.json");
    Files();
    Buffer(0);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0) return 0;
    const uint8_t mode = data[0] & 7;
    ++data;
    --size;
    switch (mode) {
    case 5: ReadFile(data, size); break;
    case 6: DecodeCells(data, size); break;
    case 7: RoundTrip(data, size); break;
    default: ReadStream(data, size); break;
    }
    return 0;
}
