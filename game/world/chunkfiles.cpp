/*
 * Turns a chunk's cells, block entities and entity records into the bytes of a chunk file and
 * back, and keeps a damaged file from costing more than its damaged parts. Writing names the
 * cells' blocks and liquids in two palettes first, then encodes cells as palette indexes, then
 * writes the palettes, so these steps share the palette members and must keep that order. Reading
 * parses and checks a stream before it touches the buffer, and maps the names back to the ids
 * registered now. Load tries the file, then its last-good copy, and merges them section by
 * section. What was damaged is remembered per chunk, so that the next save does not turn a damaged
 * file into the last-good copy.
 */
#include "world/chunkfiles.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <exception>
#include <filesystem>
#include <iterator>
#include <new>
#include <stdexcept>
#include <system_error>

#include <zlib.h>

#include "blocks/blockdatatable.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/oldidtable.h"
#include "platform/kvclock.h"
#include "utils/kvcompressor.h"
#include "utils/kvfile.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"
#include "world/encodedfile.h"
#include "world/savefiles.h"
#include "world/savejournal.h"
#include "world/saveunit.h"
#include "world/worlddata.h"

using Kelvane::ByteStream;
using Kelvane::IString;
using Kelvane::Json;
using Kelvane::Log;

#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "chunk files are read and written as the memory image of little-endian words"
#endif

namespace WorldNS {

namespace {

// Version, cx and cy, four bytes each; the sections follow directly.
constexpr size_t HEADER_BYTES = 12;
// A section starts with its tag and the length of its content, four bytes each. The length does
// not count these eight bytes.
constexpr size_t SECTION_HEADER_BYTES = 8;
// The highest tag ReadChunkStream looks up. A section with a tag outside 1 to 9 is stepped over by
// its length and otherwise ignored.
constexpr int MAX_TAG = 9;

// Cells are looked at in runs: a run of empty saved cells over empty cells (the sky, caves, the
// empty rows of a chunk) is passed over at once.
constexpr size_t RUN_CELLS = 256;
// 256 cells of 16 bytes, so 4096 zero bytes. The same run is compared with saved cells and with
// live Units, which works only while both take 16 bytes a cell and an empty cell is all zero bits.
alignas(16) const uint8_t ZERO_RUN[RUN_CELLS * 16] = {};
inline bool EmptyRun(const void* p) { return std::memcmp(p, ZERO_RUN, sizeof ZERO_RUN) == 0; }

// Declared ahead of its definition near the end because ReadChunkStream calls it with FRESH set.
template <bool FRESH>
void DecodeSaved(const uint8_t* saved, Unit* cells, size_t count, const NamePalette& blocks, const NamePalette* liquids,
                 const OldIdTable* oldLiquids);

// Saved-cell bits that differ from the live cell's.
constexpr uint32_t SAVED_SUB_UNIT = 1u << 28;
// The front state takes the top three bits, 29 to 31, so the decoder gets it back with a plain
// shift and no mask. A state above 7 would lose its high bits here.
constexpr int SAVED_FRONT_STATE_SHIFT = 29;
constexpr uint32_t SAVED_PLACED_WALL = 1u << 22;
constexpr uint32_t SAVED_ENTITY_MARK = 1u << 23;

// Copies the bytes instead of casting the pointer, because a section's content can start at an
// offset that is not aligned for a 32-bit read.
inline uint32_t LoadU32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline int32_t LoadI32(const uint8_t* p) { return static_cast<int32_t>(LoadU32(p)); }
inline void StoreU32(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

// Both numbers are passed as long long, so a format may use only %lld. Text past 159 characters is
// cut off, and a format with a single %lld simply ignores b.
std::string Format(const char* format, long long a, long long b = 0)
{
    char text[160];
    std::snprintf(text, sizeof text, format, a, b);
    return text;
}

// Appends a section's tag and a length to be filled in by EndSection; returns where the length is.
unsigned BeginSection(ByteStream& out, int32_t tag)
{
    out.WriteInt32(tag);
    // An offset is returned and not a pointer, because the stream's storage may move while the
    // section's content is appended.
    const unsigned at = out.Count();
    out.WriteInt32(0);
    return at;
}

// Fills in the length once the content is written. With the length at offset 24 and the stream now
// 40 bytes long, 40 - 24 - 4 gives 12 bytes of content. Nothing that belongs to another section
// may be appended between BeginSection and this call.
void EndSection(ByteStream& out, unsigned lengthAt)
{
    StoreU32(out.Data() + lengthAt, out.Count() - lengthAt - 4);
}

// How many containers deep a value nests (0 for a scalar, 1 for an empty array), counted up to limit.
int Levels(const Json& v, int limit)
{
    // For {"a": [1]} the object counts one level and the array another, which gives 2.
    if (!v.IsArray() && !v.IsObject()) return 0;
    // Stops the recursion at the limit, so a very deep value cannot use up the stack. The result
    // is then limit + 1 at most, which is still enough for callers that only ask whether a value
    // is over a bound below the limit.
    if (limit <= 0) return 1;
    int deepest = 0;
    if (v.IsArray()) {
        for (const Json& e : v.Elements()) deepest = std::max(deepest, Levels(e, limit - 1));
    } else {
        for (const auto& m : v.Members()) deepest = std::max(deepest, Levels(m.second, limit - 1));
    }
    return deepest + 1;
}

// What a reader takes back. FlatJson reads containers less than Json::MaxDepth levels below a
// document's root: an entity record sits two levels down ({"npcs": [record]}), a block entity's
// tagData one.
bool TagDataWritable(const Json& tagData) { return Levels(tagData, Json::MaxDepth) <= Json::MaxDepth - 1; }

// Inflates a zlib stream of at most MAX_STREAM_BYTES into storage of its own. The first 64 KiB go to a
// small buffer: only a stream that goes on past them takes the 32 MiB, left uninitialised, so that
// a short or broken payload costs nothing and the pages a real chunk's stream does not reach are
// never touched.
bool InflateStream(const uint8_t* in, uint32_t count, std::unique_ptr<uint8_t[]>& out, uint32_t& length,
                   std::string& problem)
{
    // Zeroed because inflateInit reads the allocator fields and the input fields, and null
    // allocators select zlib's own.
    z_stream z{};
    if (inflateInit(&z) != Z_OK) {
        problem = "the payload cannot be inflated (no memory)";
        return false;
    }
    // Declared only after inflateInit succeeded, so that inflateEnd runs on each return below, and
    // also when an allocation throws.
    struct End {
        z_stream* z;
        ~End() { inflateEnd(z); }
    } end{&z};
    z.next_in = const_cast<Bytef*>(in);
    z.avail_in = count;
    constexpr uInt FIRST = 64u << 10;
    std::unique_ptr<uint8_t[]> first(new uint8_t[FIRST]);
    z.next_out = first.get();
    z.avail_out = FIRST;
    int rc = inflate(&z, Z_FINISH);
    // A full output buffer without the stream's end means there is more to come. If room is left
    // over instead, the input ran out or is damaged, and the large buffer is not taken. zlib keeps
    // its state between the two calls, so the second one goes on at byte 65536 as soon as the
    // first 64 KiB are copied over.
    if (rc != Z_STREAM_END && z.avail_out == 0 && (rc == Z_OK || rc == Z_BUF_ERROR)) {
        out.reset(new uint8_t[ChunkFiles::MAX_STREAM_BYTES]);
        std::memcpy(out.get(), first.get(), FIRST);
        first.reset();
        z.next_out = out.get() + FIRST;
        z.avail_out = ChunkFiles::MAX_STREAM_BYTES - FIRST;
        rc = inflate(&z, Z_FINISH);
    }
    if (rc == Z_STREAM_END) {
        length = static_cast<uint32_t>(z.total_out);
        // first is still set only when the stream ended within the small buffer. The caller then
        // owns a 64 KiB block, of which length bytes are filled.
        if (first) out = std::move(first);
        return true;
    }
    // Sorts the failure for the log: bad data first, then memory, then a full 32 MiB buffer, and
    // last a stream that ended early. z.msg has to be read here, before inflateEnd runs on return.
    if (rc == Z_DATA_ERROR || rc == Z_NEED_DICT || rc == Z_STREAM_ERROR)
        problem = std::string("the payload does not inflate (") + (z.msg ? z.msg : "damaged") + ")";
    else if (rc == Z_MEM_ERROR)
        problem = "the payload cannot be inflated (no memory)";
    else if (z.avail_out == 0)
        problem = "the payload inflates past 32 MiB";
    else
        problem = "the payload does not inflate (it is cut short)";
    return false;
}

} // namespace

bool EntityRecordWritable(const Json& record)
{
    // Non-objects are refused on the writing side because ParseEntities rejects the section as a
    // whole when a single element is not an object. One bad record would otherwise cost the
    // chunk's other entities.
    return record.IsObject() && Levels(record, Json::MaxDepth) <= Json::MaxDepth - 2;
}

// ---- registries ------------------------------------------------------------------------------------

ChunkFileRegistries ChunkFileRegistries::Game()
{
    // blocks and liquids must not be null, since the ChunkFiles constructor dereferences them.
    // blockData may be null, and then no front loses its tag on saving.
    ChunkFileRegistries r;
    r.blocks = &RootRegistry(ModKind::BLOCK);
    r.liquids = &RootRegistry(ModKind::LIQUID);
    r.blockEntities = &RootRegistry(ModKind::BLOCK_ENTITY);
    r.oldIds = &g_oldIdTable;
    r.blockData = g_blockDataTable;
    return r;
}

// ---- palettes --------------------------------------------------------------------------------------

NamePalette::NamePalette(int32_t tag, const NameIdMapper& registry, uint32_t maxId)
    : m_tag(tag), m_registry(registry), m_maxId(maxId)
{
    Reset();
}

// Empties the palette for a new chunk. Index 0 is taken by the placeholder and means nothing, so
// real names start at 1.
void NamePalette::Reset()
{
    const int count = m_registry.Count();
    const uint32_t ids = static_cast<uint32_t>(count < 0 ? 0 : count) + 1;
    // One entry per registered id plus one for id 0, but no more than a cell can hold. With 300
    // registered ids and a large enough m_maxId the table has 301 entries, for ids 0 to 300.
    m_indexOfId.assign(ids < m_maxId + 1 ? ids : m_maxId + 1, 0);
    m_names.assign(1, ChunkFiles::PALETTE_PLACEHOLDER);
    m_idOfIndex.assign(1, 0);
    m_unknownIds = 0;
}

// Gives an id its index, in the order in which ids are first met: after Reset the first gets 1,
// the second 2. m_names and m_idOfIndex grow together, so an index is valid in both.
uint32_t NamePalette::NewIndex(uint32_t id)
{
    if (id == 0) return 0;
    // An id outside the registry has no name to save. It is counted for NameCells' warning and
    // gets index 0, which saves the cell without it.
    if (id >= m_indexOfId.size()) {
        ++m_unknownIds;
        return 0;
    }
    m_names.push_back(m_registry.GetName(static_cast<int>(id)));
    m_idOfIndex.push_back(id);
    return m_indexOfId[id] = static_cast<uint32_t>(m_names.size() - 1);
}

// Writes the names as a JSON array inside a section of its own. The placeholder is left out, so
// element 0 of the array is index 1; Read restores the shift by starting from the single entry
// that Reset leaves.
void NamePalette::Write(ByteStream& out) const
{
    Json names = Json::MakeArray(m_names.size() - 1);
    for (size_t i = 1; i < m_names.size(); ++i) names.Append(Json(m_names[i]));
    const unsigned at = BeginSection(out, m_tag);
    out.WriteString(names.Dump(1, "  "));
    EndSection(out, at);
}

// Prepares the palette for decoding only: it fills m_idOfIndex, while m_names and m_indexOfId stay
// as Reset left them. NameCells resets the palette again before anything is encoded with it. After
// a failure the palette may be partly filled and must not be used.
bool NamePalette::Read(const uint8_t* content, uint32_t size, std::string& problem)
{
    Reset();
    ByteStream s;
    if (size > 0) s.AddBatch(content, size);
    std::string text;
    try {
        s.ReadString(text);
    } catch (const std::exception& e) {
        problem = std::string("a name palette is cut short: ") + e.what();
        return false;
    }
    if (s.ReadableCount() != 0) {
        problem = "a name palette has bytes past its names";
        return false;
    }
    std::vector<std::string> diagnostics;
    const Json names = Json::Load(text, &diagnostics);
    if (!diagnostics.empty() || !names.IsArray()) {
        problem = "a name palette is not a JSON array";
        return false;
    }
    // A cell has room only for indexes up to m_maxId, so a longer list cannot belong to its cells.
    if (static_cast<uint32_t>(names.Size()) > m_maxId) {
        problem = Format("a name palette holds %lld names, more than the %lld its cells can tell apart", names.Size(), m_maxId);
        return false;
    }
    m_idOfIndex.reserve(static_cast<size_t>(names.Size()) + 1);
    for (const Json& name : names.Elements()) {
        if (!name.IsString()) {
            problem = "a name palette holds something other than a name";
            return false;
        }
        // A name no longer registered still takes its place in the list, with id 0. If the second
        // of three names is unknown, the ids become {0, a, 0, c}, and cells with index 3 still
        // find the third name.
        const int id = m_registry.FindID(name.StringView());
        // An id a cell cannot hold cannot have been saved from one.
        m_idOfIndex.push_back(id > 0 && static_cast<uint32_t>(id) <= m_maxId ? static_cast<uint32_t>(id) : 0);
    }
    return true;
}

// ---- the serializer --------------------------------------------------------------------------------

ChunkFiles::ChunkFiles(const std::string& worldName, const ChunkFileRegistries& registries)
    : ChunkFiles(Data::WorldFolder(worldName).Str() + "/chunks", registries, 0)
{
}

// The unused int tells this constructor, which takes the chunk folder itself, from the one that
// takes a world's name. InFolder uses it for folders that do not belong to a named world.
ChunkFiles::ChunkFiles(std::string folder, const ChunkFileRegistries& registries, int)
    : m_folder(std::move(folder)), m_registries(registries),
      m_blockNames(BLOCK_NAMES, *registries.blocks, MAX_BLOCK_ID),
      m_liquidNames(LIQUID_NAMES, *registries.liquids, MAX_LIQUID_ID)
{
    // Notes for each block id whether gravity moves it, so that EncodeCell needs one lookup per
    // cell. Without a block table the list stays empty and EncodeCell keeps the front tags.
    if (const BlockDataTable* blocks = registries.blockData) {
        m_untaggedFronts.resize(blocks->blocks.size());
        for (size_t id = 0; id < blocks->blocks.size(); ++id) m_untaggedFronts[id] = blocks->blocks[id].gravity;
    }
}

ChunkFiles ChunkFiles::InFolder(const std::string& folder, const ChunkFileRegistries& registries)
{
    return ChunkFiles(folder, registries, 0);
}

IString ChunkFiles::ChunkPath(int32_t cx, int32_t cy) const
{
    // Chunk (-3, 7) is kept in "-3.7.dat".
    return IString(m_folder + "/" + std::to_string(cx) + "." + std::to_string(cy) + ".dat");
}

IString ChunkFiles::BackupPath(int32_t cx, int32_t cy) const
{
    return IString(ChunkPath(cx, cy).Str() + BACKUP_SUFFIX);
}

bool ChunkFiles::HasFile(int32_t cx, int32_t cy)
{
    // A last-good copy alone counts as a file, because Load can read the chunk from it.
    return cy < FIRST_UNSAVED_CHUNK_ROW && (PathExists(ChunkPath(cx, cy)) || PathExists(BackupPath(cx, cy)));
}

// ---- writing -----------------------------------------------------------------------------------

void ChunkFiles::NameCells(const Chunk& chunk)
{
    // Fills both palettes from the cells and must run before any EncodeCell for this chunk, as
    // that only looks up indexes given here. Expanded and compact sections are visited in the same
    // order, column by column and downwards in y, so the same cells give the same palettes in
    // whichever form the sections are held.
    if (!chunk.HasCells()) throw std::logic_error("the chunk's cells were taken away");
    m_blockNames.Reset();
    m_liquidNames.Reset();
    const auto name = [this](const Unit& u) {
        if (const uint32_t front = u.FrontID()) m_blockNames.IndexOf(front);
        if (const uint32_t wall = u.WallID()) m_blockNames.IndexOf(wall);
        if (const uint32_t liquid = u.LiquidID()) m_liquidNames.IndexOf(liquid);
    };
    for (int lx = 0; lx < CHUNK_UNITS; ++lx) {
        for (int sy = 0; sy < SECTIONS_PER_SIDE; ++sy) {
            const int ly = sy * SECTION_UNITS;
            const int s = SectionIndex(lx, ly);
            if (chunk.IsSectionExpanded(s)) {
                const Unit* column = chunk.ReadAt(static_cast<uint32_t>(lx), static_cast<uint32_t>(ly));
                for (int dy = 0; dy < SECTION_UNITS; ++dy) name(column[dy]);
                continue;
            }
            const SectionCells& cells = chunk.Cells(s);
            const Unit& single = cells.Get(0);
            // Air names nothing; any other cell is named once a cell, as unknown ids count so.
            if (cells.IsUniform() && single.FrontID() == 0 && single.WallID() == 0 && single.LiquidID() == 0) continue;
            for (int dy = 0; dy < SECTION_UNITS; ++dy) name(cells.Get(SectionCells::Index(lx, dy)));
        }
    }
    // Counted per cell and not per id: a wall of one unknown id over 40 cells counts 40.
    const uint32_t unknown = m_blockNames.UnknownIds() + m_liquidNames.UnknownIds();
    if (unknown > 0)
        Log::ServerWarn("Chunk(%d,%d): %u fronts, walls or liquids of ids no mod registered are saved without them.",
                        chunk.cx, chunk.cy, unknown);
}

// Packs a live cell into four little-endian words: front tag, front with wires and state, wall
// with flags and liquid, and liquid amount. Blocks and liquids are written as palette indexes,
// since ids may differ in the next run.
void ChunkFiles::EncodeCell(const Unit& u, uint8_t* saved) const
{
    const uint32_t front = u.FrontID(), wall = u.WallID(), liquid = u.LiquidID();
    // A sub unit with front index 5, state 2 and no wires becomes 5 | 1 << 28 | 2 << 29, which is
    // 0x50000005.
    const uint32_t w1 = (front ? m_blockNames.KnownIndex(front) : 0) | (u.Wires() << Unit::WIRES_SHIFT) |
                        (u.WiresActive() << Unit::WIRES_ACTIVE_SHIFT) | (u.IsSubUnit() ? SAVED_SUB_UNIT : 0) |
                        (u.FrontState() << SAVED_FRONT_STATE_SHIFT);
    // The slope bits and NO_LIQUID sit at the same place in the saved word and the live one and
    // are copied as they are. The placed-wall and entity marks live in word3 of a Unit and move to
    // bits 22 and 23 here. The liquid index goes on top, where the decoder reads it with a shift
    // alone.
    const uint32_t w2 = (wall ? m_blockNames.KnownIndex(wall) : 0) | (u.word2 & (Unit::FRONT_SLOPE | Unit::WALL_SLOPE)) |
                        (u.PlacedWall() ? SAVED_PLACED_WALL : 0) | (u.EntityMark() ? SAVED_ENTITY_MARK : 0) |
                        (u.word2 & Unit::NO_LIQUID) |
                        (liquid ? m_liquidNames.KnownIndex(liquid) << Unit::LIQUID_ID_SHIFT : 0);
    // A falling block's tag only marks it tracked by the running server: a file that kept it
    // would keep the block from ever being tracked (and falling) after a reload.
    const bool untagged = front < m_untaggedFronts.size() && m_untaggedFronts[front] && !u.IsSubUnit();
    StoreU32(saved, untagged ? 0 : u.frontTag);
    StoreU32(saved + 4, w1);
    StoreU32(saved + 8, w2);
    StoreU32(saved + 12, u.RawLiquidAmount());
}

// Encodes one section into SECTION_CELL_BYTES at saved and tells whether it holds anything. On
// false the section is empty and saved must not be used: for a uniform section only its first cell
// has been written.
bool ChunkFiles::EncodeSection(const Chunk& chunk, int s, uint8_t* saved) const
{
    // Sections are numbered column by column, s = sx * SECTIONS_PER_SIDE + sy, the numbering used
    // for block entity groups and lost sections too.
    const int sx = s / SECTIONS_PER_SIDE, sy = s % SECTIONS_PER_SIDE;
    const bool expanded = chunk.IsSectionExpanded(s);
    const SectionCells& cells = chunk.Cells(s);
    if (!expanded && cells.IsUniform()) {
        // One cell repeated: encoded once.
        EncodeCell(cells.Get(0), saved);
        if (std::memcmp(saved, ZERO_RUN, CELL_BYTES) == 0) return false;
        for (int i = 1; i < SectionCells::CELLS; ++i) std::memcpy(saved + static_cast<size_t>(i) * CELL_BYTES, saved, CELL_BYTES);
        return true;
    }
    uint8_t* out = saved;
    // Cells go out one x column after the other with y running fastest, which is also the order of
    // the plain cells.
    for (int dx = 0; dx < SECTION_UNITS; ++dx) {
        const uint32_t lx = static_cast<uint32_t>(sx * SECTION_UNITS + dx), ly = static_cast<uint32_t>(sy * SECTION_UNITS);
        if (expanded) {
            const Unit* column = chunk.ReadAt(lx, ly);
            for (int dy = 0; dy < SECTION_UNITS; ++dy, out += CELL_BYTES) EncodeCell(column[dy], out);
        } else {
            for (int dy = 0; dy < SECTION_UNITS; ++dy, out += CELL_BYTES) EncodeCell(cells.Get(dx * SECTION_UNITS + dy), out);
        }
    }
    static_assert(SECTION_CELL_BYTES % sizeof ZERO_RUN == 0, "whole runs");
    // The test is made on the encoded bytes and not on the live cells, so a section whose cells
    // all encode to zero counts as empty as well.
    for (uint32_t at = 0; at < SECTION_CELL_BYTES; at += sizeof ZERO_RUN)
        if (!EmptyRun(saved + at)) return true;
    return false;
}

// Names the chunk's cells and then encodes them, so the palettes match this chunk when it returns.
// WriteTail depends on that and has to come afterwards.
void ChunkFiles::EncodeCells(const ChunkBuffer& buffer, uint8_t* saved)
{
    const Unit* cells = buffer.PlainUnits();
    // The writers make the buffer plain first.
    if (!cells) throw std::logic_error("the chunk's cells are not in their plain form");
    NameCells(buffer);
    static_assert(UNITS_PER_CHUNK % RUN_CELLS == 0, "whole runs");
    for (int i = 0; i < UNITS_PER_CHUNK; ++i, saved += CELL_BYTES) {
        // The zeros are still written for an empty run, as the output must be complete. The loop's
        // own step adds the last cell: at i = 0, i becomes 255 and then 256, and saved moves on by
        // 255 cells and then one more.
        if (i % RUN_CELLS == 0 && EmptyRun(cells + i)) {
            std::memset(saved, 0, RUN_CELLS * CELL_BYTES);
            i += RUN_CELLS - 1;
            saved += (RUN_CELLS - 1) * CELL_BYTES;
            continue;
        }
        EncodeCell(cells[i], saved);
    }
}

void ChunkFiles::WriteHead(const ChunkBuffer& buffer, uint8_t (&head)[HEAD_BYTES])
{
    // The 12-byte header followed by the header of the cell section, 20 bytes in all. The cells
    // have to come directly after, since their length is already stated here.
    const int32_t words[5] = {EARLIER_FORM_VERSION, buffer.cx, buffer.cy, UNITS, static_cast<int32_t>(UNITS_BYTES)};
    std::memcpy(head, words, sizeof words);
}

// Writes the palettes as the last encoded cells left them, so no other chunk may be named between
// encoding this chunk's cells and this call. ReadChunkStream finds sections by tag and does not
// depend on their order.
void ChunkFiles::WriteTail(const ChunkBuffer& buffer, ByteStream& out)
{
    m_blockNames.Write(out);
    m_liquidNames.Write(out);
    WriteBlockTags(buffer, out);
    WriteEntities(buffer, out);
}

void ChunkFiles::WriteChunkStream(ChunkBuffer& buffer, ByteStream& out)
{
    // Called for its effect alone: it brings the cells into the plain form, without which
    // EncodeCells throws.
    buffer.Units();
    out.Clear();
    out.Reserve(HEAD_BYTES + UNITS_BYTES + (64u << 10));
    uint8_t head[HEAD_BYTES];
    WriteHead(buffer, head);
    out.AddBatch(head, HEAD_BYTES);
    // The pointer handed to EncodeCells is taken after the resize, because growing the stream may
    // move its bytes.
    out.Resize(HEAD_BYTES + UNITS_BYTES);
    EncodeCells(buffer, out.Data() + HEAD_BYTES);
    WriteTail(buffer, out);
}

// Writes the stored block entities as groups of section x, section y, record count and records.
// There is no count of groups; the reader goes on until the section's bytes are used up. If groups
// is given, it receives for each group the section number and the start and end offsets in out,
// the end being one past the last byte.
void ChunkFiles::WriteBlockTags(const ChunkBuffer& buffer, ByteStream& out, std::vector<std::array<unsigned, 3>>* groups)
{
    if (!buffer.HasSavedEntities()) return;
    const NameIdMapper& kinds = *m_registries.blockEntities;
    const unsigned at = BeginSection(out, BLOCK_TAGS);
    const unsigned start = out.Count();
    unsigned dropped = 0;
    std::vector<const BlockSaverEntity*> records;
    Kelvane::FlatJson codec;
    for (int sx = 0; sx < SECTIONS_PER_SIDE; ++sx) {
        for (int sy = 0; sy < SECTIONS_PER_SIDE; ++sy) {
            records.clear();
            // Records are written in the order they are held, because a record's position in its
            // section is the slot number that front tags refer to.
            for (const BlockSaverEntity& e : buffer.GetSection(sx * SECTIONS_PER_SIDE + sy).savedEntities) {
                // Only what a reader takes back: a record in its own section, of readable depth,
                // and no more than the front tag's slot numbers reach.
                const bool placed = e.xInChunk >= 0 && e.xInChunk < CHUNK_UNITS && e.yInChunk >= 0 &&
                                    e.yInChunk < CHUNK_UNITS && (e.xInChunk >> SECTION_SHIFT) == sx &&
                                    (e.yInChunk >> SECTION_SHIFT) == sy;
                if (placed && records.size() < static_cast<size_t>(BlockSaverEntity::MAX_PER_SECTION) &&
                    (!e.tagForm.Structure().Empty() || TagDataWritable(e.tagData)))
                    records.push_back(&e);
                else
                    ++dropped;
            }
            if (records.empty()) continue;
            const unsigned groupStart = out.Count();
            out.WriteInt32(sx);
            out.WriteInt32(sy);
            out.WriteInt32(static_cast<int32_t>(records.size()));
            // The file's chunk is the record's chunk.
            for (const BlockSaverEntity* e : records) e->WriteFlat(kinds, buffer.cx, buffer.cy, codec, out);
            if (groups)
                groups->push_back({static_cast<unsigned>(sx * SECTIONS_PER_SIDE + sy), groupStart, out.Count()});
        }
    }
    if (dropped > 0)
        Log::ServerWarn("Chunk(%d,%d): %u stored block entities outside their sections, past a section's %d or "
                        "nested too deeply are not saved.",
                        buffer.cx, buffer.cy, dropped, BlockSaverEntity::MAX_PER_SECTION);
    // at is the offset of the length field, so at - 4 is where the tag began. Cutting there
    // removes the tag and the length together.
    if (out.Count() == start) {
        // Every record was dropped: no section at all.
        out.Resize(at - 4);
        return;
    }
    EndSection(out, at);
}

// Writes the three lists as one object. The section is written even when all three are empty, with
// an empty array for each.
void ChunkFiles::WriteEntities(const ChunkBuffer& buffer, ByteStream& out)
{
    Json doc = Json::MakeObject();
    const std::pair<const char*, const std::vector<Json>*> lists[] = {
        {"npcs", &buffer.savedNpcs}, {"drops", &buffer.savedDrops}, {"exps", &buffer.savedExperience}};
    unsigned dropped = 0;
    for (const auto& list : lists) {
        Json& array = doc[list.first];
        array = Json::MakeArray(list.second->size());
        for (const Json& record : *list.second) {
            if (EntityRecordWritable(record)) array.Append(record);
            else ++dropped;
        }
    }
    if (dropped > 0)
        Log::ServerWarn("Chunk(%d,%d): %u entity records that are not JSON objects, or nest too deeply, are not saved.",
                        buffer.cx, buffer.cy, dropped);
    const unsigned at = BeginSection(out, ENTITIES);
    Kelvane::FlatJson::Write(doc, out);
    EndSection(out, at);
}

// Tells whether the file about to be replaced may become the last-good copy, and forgets the
// damage mark in doing so. For a chunk found damaged it answers false once and true from then on,
// because the file in place by then is a newly saved one. Call it once per save.
bool ChunkFiles::TakeKeepsBackup(int32_t cx, int32_t cy)
{
    return m_damagedFiles.erase({cx, cy}) == 0;
}

// Writes a single chunk outside any journal. Failures are logged and not reported to the caller.
// The folder is made before the old file is renamed, so a folder that cannot be made leaves the
// old file where it was.
void ChunkFiles::Save(ChunkBuffer& buffer)
{
    ByteStream file;
    if (!EncodeFile(buffer, file)) return;
    const IString path = ChunkPath(buffer.cx, buffer.cy);
    try {
        EnsureFolder(IString(m_folder));
    } catch (const std::exception& e) {
        Log::ServerError("Cannot make the chunk folder %s: %s", m_folder.c_str(), e.what());
        return;
    }
    // The file replaced stays as the last-good copy: renamed, not copied. A kill before the new
    // file is in place leaves the chunk its last-good copy, which a read then takes.
    if (TakeKeepsBackup(buffer.cx, buffer.cy)) KeepAsBackup(path.Str(), BackupPath(buffer.cx, buffer.cy).Str());
    if (!Kelvane::File::Save(path, file)) Log::Error("Bad file when saving : %s", path.c_str());
}

bool ChunkFiles::WriteUnit(SaveUnit& unit)
{
    // The journal works on the world folder, so the chunk folder has to be its direct child. With
    // m_folder "worlds/a/chunks" the unit's folder must be "worlds/a", and the files are staged
    // under "chunks".
    const size_t slash = m_folder.rfind('/');
    if (slash == std::string::npos || m_folder.substr(0, slash) != unit.worldFolder) {
        // Chunk files kept apart from the world's folder cannot share its journal.
        Log::ServerError("The chunks of %s are not in the world folder %s: they are saved one by one.", m_folder.c_str(),
                         unit.worldFolder.c_str());
        return ChunkSerializer::WriteUnit(unit);
    }
    const std::string chunkFolder = m_folder.substr(slash + 1);
    // The saved cells' scratch serves the unit's chunks, then goes.
    struct ReleaseSavedCells {
        // Frees the scratch memory on each way out, including an exception from encoding or
        // staging.
        std::unique_ptr<uint8_t[]>& section;
        ~ReleaseSavedCells() { section.reset(); }
    } release{m_sectionCells};
    SaveJournal journal(unit.worldFolder);
    ByteStream file;
    // One stream serves each chunk in turn. A chunk for which EncodeFile answers false is left out
    // of the unit, and the others are still staged.
    for (SaveUnitChunk& c : unit.chunks) {
        if (!EncodeFile(*c.buffer, file)) continue;
        const std::string name = std::to_string(c.buffer->cx) + "." + std::to_string(c.buffer->cy) + ".dat";
        // The file replaced stays as the last-good copy, unless it was found damaged.
        if (!journal.Stage(chunkFolder, name, file.Data(), file.Count(), TakeKeepsBackup(c.buffer->cx, c.buffer->cy)))
            break;
    }
    for (SaveUnitFile& f : unit.files)
        if (!journal.Stage(f.folder, f.name, f.bytes.Data(), f.bytes.Count())) break;
    // Reached after a failed Stage as well; what Commit returns is the answer for the whole unit.
    return journal.Commit();
}

void ChunkFiles::FinishInterruptedSave()
{
    // Finds the world folder with the same cut at the last slash as WriteUnit, so that it looks
    // for the journal where WriteUnit put it. A folder name without a slash has no parent, and
    // nothing is done.
    const size_t slash = m_folder.rfind('/');
    if (slash != std::string::npos) SaveJournal::Recover(m_folder.substr(0, slash));
}

// ---- reading -----------------------------------------------------------------------------------

bool ChunkFiles::Load(ChunkBuffer& buffer)
{
    // The lost sections and the mended flag describe the latest Load only, so a caller has to read
    // them before loading the next chunk.
    m_lostSections.clear();
    m_lastLoadMended = false;
    const int32_t cx = buffer.cx, cy = buffer.cy;
    if (cy >= FIRST_UNSAVED_CHUNK_ROW) return false;
    const IString path = ChunkPath(cx, cy);
    try {
        if (LoadMended(buffer, path, BackupPath(cx, cy))) return true;
    } catch (const std::exception& e) {
        // Memory for the cells, say: the file is not what failed, so it stays where it is.
        Log::ServerError("Chunk(%d,%d) could not be read from %s: %s", cx, cy, path.c_str(), e.what());
        // Marks the chunk as one whose file was left unread, since its content may be perfectly
        // good.
        m_keptUnread.insert({cx, cy});
        // LoadMended may have listed some sections before it threw. The whole chunk is generated
        // again now, so a partial list would mislead.
        m_lostSections.clear();
        AddRepair("Chunk (" + std::to_string(cx) + ", " + std::to_string(cy) +
                  ") could not be read; it is generated again for now, and its file is kept as it is.");
    }
    // A failed read may have filled part of the buffer. Cells, block entities and entity records
    // are emptied together, so that nothing of the old chunk is mixed into the one generated in
    // its place.
    std::memset(static_cast<void*>(buffer.Units()), 0, sizeof(Unit) * UNITS_PER_CHUNK);
    buffer.ClearSavedEntities();
    buffer.savedNpcs.clear();
    buffer.savedDrops.clear();
    buffer.savedExperience.clear();
    return false;
}

// Reads the chunk from its file and, if that is missing or damaged, completes it from the
// last-good copy. It returns false when neither could be read, and the buffer's content then does
// not count. Sections that neither could supply are listed in m_lostSections, and the result is
// still true.
bool ChunkFiles::LoadMended(ChunkBuffer& buffer, const IString& path, const IString& backup)
{
    const int32_t cx = buffer.cx, cy = buffer.cy;
    const std::string chunk = "Chunk (" + std::to_string(cx) + ", " + std::to_string(cy) + ")";
    ByteStream bytes;
    ChunkDamage damage;
    const bool exists = PathExists(path);
    bool read = false;
    if (exists) {
        std::string problem;
        if (ReadBounded(path, bytes, problem)) {
            read = ReadFileParts(bytes.Data(), bytes.Count(), buffer, damage);
        } else {
            damage.unreadable = true;
            damage.Note(problem);
        }
        // The usual way out: the file was whole, and the last-good copy is not even looked for.
        if (read && !damage.Any()) return true;
        Log::ServerError("Chunk(%d,%d) is damaged in %s: %s", cx, cy, path.c_str(), damage.problem.c_str());
    } else {
        damage.unreadable = true;
    }
    m_lastLoadMended = true;

    // The last-good copy: what the file could not give is taken from it.
    std::unique_ptr<ChunkBuffer> spare;
    ChunkDamage spareDamage;
    bool spareRead = false;
    if (PathExists(backup)) {
        ByteStream spareBytes;
        std::string problem;
        // The copy is read into a buffer of its own, so that it cannot overwrite the parts the
        // damaged file did give.
        spare = std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, cx, cy);
        if (ReadBounded(backup, spareBytes, problem)) {
            spareRead = ReadFileParts(spareBytes.Data(), spareBytes.Count(), *spare, spareDamage);
        } else {
            spareDamage.unreadable = true;
            spareDamage.Note(problem);
        }
        if (!spareRead) Log::ServerError("Chunk(%d,%d)'s last-good copy %s cannot be read either: %s", cx, cy,
                                         backup.c_str(), spareDamage.problem.c_str());
    }

    // Whatever was damaged is kept beside the file and never made its last-good copy.
    if (exists) {
        // Makes TakeKeepsBackup answer false at the next save. Without this mark the damaged file
        // would be renamed over the good copy.
        m_damagedFiles.insert({cx, cy});
        // If the bytes were read, they are copied aside, and a failed copy marks the chunk as kept
        // unread. If there are none, because the file was too large, unreadable or empty,
        // KeepDamagedAside deals with the file itself, and the mark is set only when that fails.
        if (bytes.Count() == 0 || !CopyDamagedAside(path, bytes)) {
            // Not even copied: the file itself stays as the only record of what it held.
            if (bytes.Count() > 0 || !KeepDamagedAside(path)) m_keptUnread.insert({cx, cy});
        }
    }

    if (!read) {
        // Without a file and without a readable copy this is simply a chunk not saved yet, so no
        // repair line is added unless a file exists.
        if (!spareRead) {
            if (exists)
                AddRepair(chunk + " was damaged and has been generated again; the damaged file is kept beside it.");
            return false;
        }
        // The last-good copy whole, in place of the file.
        std::memcpy(static_cast<void*>(buffer.Units()), spare->Units(), sizeof(Unit) * UNITS_PER_CHUNK);
        buffer.ClearSavedEntities();
        for (int s = 0; s < SECTION_COUNT; ++s) buffer.GetSection(s).savedEntities = std::move(spare->GetSection(s).savedEntities);
        buffer.savedNpcs = std::move(spare->savedNpcs);
        buffer.savedDrops = std::move(spare->savedDrops);
        buffer.savedExperience = std::move(spare->savedExperience);
        // The copy may have holes of its own; its damaged sections are the ones left to generate.
        m_lostSections = spareDamage.cellSections;
        if (exists)
            AddRepair(chunk + " was damaged; it was read from its copy of the save before, and the damaged file is "
                              "kept beside it.");
        else
            Log::ServerWarn("Chunk(%d,%d) has no file but its last-good copy %s, which was read.", cx, cy, backup.c_str());
        return true;
    }

    // The file's whole records stand; its lost cell sections come from the last-good copy where
    // that has them, with their block entities, else they are made again.
    unsigned fromCopy = 0;
    for (int s : damage.cellSections) {
        // A section can be taken from the copy only if the copy was read and does not list that
        // same section as damaged.
        const bool inCopy = spareRead && std::find(spareDamage.cellSections.begin(), spareDamage.cellSections.end(), s) ==
                                             spareDamage.cellSections.end();
        if (!inCopy) {
            m_lostSections.push_back(s);
            // The cells of this section will be generated anew, and block entities from the file
            // would no longer match the fronts they belonged to.
            buffer.GetSection(s).savedEntities.clear();
            continue;
        }
        const int sx = s / SECTIONS_PER_SIDE, sy = s % SECTIONS_PER_SIDE;
        // One column at a time: SECTION_UNITS cells along y lie next to each other, while the next
        // x is a whole chunk column further on.
        for (int x = sx * SECTION_UNITS; x < (sx + 1) * SECTION_UNITS; ++x)
            std::memcpy(static_cast<void*>(&buffer.At(x, sy * SECTION_UNITS)), &spare->At(x, sy * SECTION_UNITS),
                        SECTION_UNITS * sizeof(Unit));
        buffer.GetSection(s).savedEntities = std::move(spare->GetSection(s).savedEntities);
        // Its block entities came with it: their group in the file is no loss.
        auto& groups = damage.blockTagSections;
        groups.erase(std::remove(groups.begin(), groups.end(), s), groups.end());
        ++fromCopy;
    }
    // One short line: it is shown across the window.
    std::string told = chunk + " was damaged:";
    // Adds one item to the line and skips counts of zero. A colon at the end of told means that no
    // item was added yet, so no comma is needed. Two sections and one block group give "Chunk (3,
    // -2) was damaged: 2 sections from the save before, 1 block group lost; the damaged file is
    // kept."
    const auto part = [&told](unsigned count, const char* one, const char* many, const char* rest) {
        if (count == 0) return;
        if (told.back() != ':') told += ",";
        told += " " + std::to_string(count) + " " + (count == 1 ? one : many) + " " + rest;
    };
    part(fromCopy, "section", "sections", "from the save before");
    part(static_cast<unsigned>(m_lostSections.size()), "section", "sections", "made again");
    part(static_cast<unsigned>(damage.blockTagSections.size()), "block group", "block groups", "lost");
    part(damage.entities, "creature or item", "creatures or items", "lost");
    if (damage.pastEnd) told += std::string(told.back() == ':' ? "" : ",") + " bytes past its end left out";
    if (damage.cutShort) told += std::string(told.back() == ':' ? "" : ",") + " its end cut off";
    // Still ending in the colon, the line has named nothing: the damage is of a kind that none of
    // the items above counts.
    if (told.back() == ':') told += " a part of it could not be read";
    AddRepair(told + "; the damaged file is kept.");
    return true;
}

bool ChunkFiles::CopyDamagedAside(const IString& path, const ByteStream& bytes)
{
    // A read again after a kill finds the same damage: its copy is there already.
    std::string target = path.Str() + DAMAGED_SUFFIX;
    // Tries the plain suffix first, then ".1", ".2" and so on up to MAX_DAMAGED_COPIES - 1, which
    // makes MAX_DAMAGED_COPIES copies in all. A name that exists with the very same bytes ends the
    // search with success, and an existing copy is not overwritten.
    for (int n = 1; PathExists(IString(target)); ++n) {
        if (Kelvane::OpenedFolder().Holds(target, bytes.Data(), bytes.Count())) return true;
        if (n == MAX_DAMAGED_COPIES) {
            Log::Error("Cannot keep the damaged file %s aside: %d damaged copies are kept already", path.c_str(), n);
            return false;
        }
        target = path.Str() + DAMAGED_SUFFIX + "." + std::to_string(n);
    }
    if (!Kelvane::File::Save(IString(target), bytes.Data(), 0, bytes.Count())) return false;
    Log::Error("The damaged file %s is kept as %s", path.c_str(), target.c_str());
    return true;
}

void ChunkFiles::AddRepair(std::string line)
{
    // The lock is needed because the lines may be taken by another thread than the one that loads
    // chunks.
    std::lock_guard<std::mutex> lock(m_repairsMutex);
    // A world of many damaged chunks tells of the first ones; the log has them all.
    if (m_repairs.size() < MAX_REPAIR_LINES) m_repairs.push_back(std::move(line));
}

std::vector<std::string> ChunkFiles::TakeRepairs()
{
    std::lock_guard<std::mutex> lock(m_repairsMutex);
    std::vector<std::string> taken;
    // The swap empties the list under the lock, so a line is handed out once and there is room
    // again for MAX_REPAIR_LINES new ones.
    taken.swap(m_repairs);
    return taken;
}

bool ChunkFiles::ReadBounded(const IString& path, ByteStream& file, std::string& problem)
{
    // A file larger than any chunk's is not read into memory at all: the records inflate to at
    // most one stream's 32 MiB, each deflated apart (a few bytes more each), with the table twice.
    const uint64_t table = Kelvane::Compressor::CompressBound(MAX_RECORDS * RECORD_ENTRY_BYTES);
    // The larger of two limits. The earlier form is a 4-byte size and one deflated stream; the
    // form made of records needs its deflated content, 16 bytes more for each possible record, and
    // two heads with their tables.
    const uint64_t bound = std::max<uint64_t>(4 + Kelvane::Compressor::CompressBound(MAX_STREAM_BYTES),
                                              Kelvane::Compressor::CompressBound(MAX_STREAM_BYTES) +
                                                  16ull * MAX_RECORDS + 2 * (RECORD_HEAD_BYTES + table));
    bool tooLarge = false;
    // The size of the file as opened: one that grows in between is bounded all the same.
    if (!Kelvane::File::OpenAtMost(path, file, bound, tooLarge)) {
        problem = tooLarge ? "the file is larger than any chunk's" : "the file is missing or cannot be read";
        return false;
    }
    return true;
}

// Reads the form made of a 4-byte size and one zlib stream. A file of 1000 bytes must state 996.
// On false the buffer is as it was before.
bool ChunkFiles::ReadEarlierForm(const uint8_t* data, size_t size, ChunkBuffer& buffer, std::string& problem)
{
    if (size < 4) {
        problem = "the file is shorter than its size field";
        return false;
    }
    const int32_t count = LoadI32(data);
    // The count is the file's size less its own four bytes: bytes past the stream are damage.
    if (count <= 0 || static_cast<uint64_t>(count) != size - 4) {
        problem = Format("the payload size %lld does not match the file's %lld bytes", count, static_cast<long long>(size));
        return false;
    }
    const uint64_t start = Kelvane::Platform::TickCountMs();
    std::unique_ptr<uint8_t[]> inflated;
    uint32_t length = 0;
    if (!InflateStream(data + 4, static_cast<uint32_t>(count), inflated, length, problem)) return false;
    if (ChunkLog()) {
        const float zipped = static_cast<float>(count), raw = static_cast<float>(length);
        Log::ServerInfo("Unzip successfully. %.4fKB -> %.4fKB (%.4f%%) Time: %dms", zipped / 1024.0f, raw / 1024.0f,
                        raw / zipped * 100.0f, static_cast<int>(Kelvane::Platform::TickCountMs() - start));
    }
    // A stream that names another chunk is that chunk's file, not this one's.
    if (length >= 12 && (LoadI32(inflated.get() + 4) != buffer.cx || LoadI32(inflated.get() + 8) != buffer.cy)) {
        problem = Format("the file holds chunk (%lld, %lld)", LoadI32(inflated.get() + 4), LoadI32(inflated.get() + 8));
        return false;
    }
    // A stream of less than 12 bytes skipped the check of the chunk's position above, and is
    // refused here for its short header. ReadChunkStream does not compare the position itself, so
    // that check has to stay in front of it.
    return ReadChunkStream(inflated.get(), length, buffer, problem);
}

// Reads the groups that WriteBlockTags writes, into parsed and not into the buffer. After a
// failure parsed may hold some of the records, and ReadChunkStream then gives it up with the rest.
bool ChunkFiles::ParseBlockTags(const uint8_t* data, uint32_t size, const ChunkBuffer& buffer, Parsed& parsed,
                                std::string& problem)
{
    ByteStream s;
    if (size > 0) s.AddBatch(data, size);
    // Records counted per section over the whole input. Several groups may name the same section,
    // so the limit is held against their sum and not against each group alone.
    std::array<uint16_t, SECTION_COUNT> counts{};
    const NameIdMapper& kinds = *m_registries.blockEntities;
    // Kept from record to record: reading a record reuses its streams.
    Kelvane::FlatJson codec;
    try {
        while (s.ReadableCount() > 0) {
            if (s.ReadableCount() < 12) {
                problem = "a block entity group is cut short";
                return false;
            }
            // The three declarators are evaluated from left to right, so the reads follow the
            // order in the file.
            const int32_t sx = s.ReadInt32(), sy = s.ReadInt32(), count = s.ReadInt32();
            if (sx < 0 || sx >= SECTIONS_PER_SIDE || sy < 0 || sy >= SECTIONS_PER_SIDE) {
                problem = Format("a block entity group names section (%lld,%lld), outside the chunk", sx, sy);
                return false;
            }
            const int section = sx * SECTIONS_PER_SIDE + sy;
            // Every record takes at least the two lengths of its document.
            if (count < 1 || count > BlockSaverEntity::MAX_PER_SECTION - counts[section] ||
                static_cast<uint64_t>(count) * 2 > s.ReadableCount()) {
                // The check against the bytes left stops an absurd count before any record is
                // read: 10 records need at least 20 bytes.
                problem = Format("a block entity group counts %lld records, more than its section or bytes hold", count);
                return false;
            }
            counts[section] = static_cast<uint16_t>(counts[section] + count);
            for (int32_t i = 0; i < count; ++i) {
                BlockSaverEntity record;
                bool unknown = false;
                codec.ReadStreams(s);
                if (!record.ReadFlat(codec, kinds, &problem, &unknown)) return false;
                if ((record.xInChunk >> SECTION_SHIFT) != sx || (record.yInChunk >> SECTION_SHIFT) != sy) {
                    problem = "a block entity lies outside the section it is stored with";
                    return false;
                }
                // A kind no mod registers any more becomes kind 0: the record keeps its slot, so
                // the slot numbers in the front tags still find the others.
                if (unknown) ++parsed.unknownKinds;
                record.chunkXi = buffer.cx;
                record.chunkYi = buffer.cy;
                // Appended in file order, which TakeParsed keeps, so that a record gets back the
                // slot it had when it was saved.
                parsed.blockEntities.emplace_back(section, std::move(record));
            }
        }
    } catch (const std::exception& e) {
        problem = std::string("a block entity record is damaged: ") + e.what();
        return false;
    }
    return true;
}

// Reads the entity lists in either encoding: FlatJson streams from version 2 on, JSON text before
// that. A list that is absent stays empty, but a list of the wrong type fails the section.
bool ChunkFiles::ParseEntities(const uint8_t* data, uint32_t size, int32_t version, Parsed& parsed,
                               std::string& problem)
{
    ByteStream s;
    if (size > 0) s.AddBatch(data, size);
    Json doc;
    try {
        if (version > 1) {
            doc = Kelvane::FlatJson::Read(s);
        } else {
            std::string text;
            s.ReadString(text);
            std::vector<std::string> diagnostics;
            doc = Json::Load(text, &diagnostics);
            if (!diagnostics.empty()) {
                problem = "the entities are not JSON";
                return false;
            }
        }
    } catch (const std::exception& e) {
        problem = std::string("the entities are damaged: ") + e.what();
        return false;
    }
    if (s.ReadableCount() != 0 || !doc.IsObject()) {
        problem = "the entities section holds more or other than one object";
        return false;
    }
    const std::pair<const char*, std::vector<Json>*> lists[] = {
        {"npcs", &parsed.npcs}, {"drops", &parsed.drops}, {"exps", &parsed.exps}};
    for (const auto& list : lists) {
        const Json* array = doc.TryGetMember(list.first);
        // Files of version 1 and lower keep their NPCs in a form no longer read.
        if (!array || (version <= 1 && list.second == &parsed.npcs)) continue;
        if (!array->IsArray()) {
            problem = std::string("the entities' \"") + list.first + "\" is not an array";
            return false;
        }
        for (const Json& record : array->Elements()) {
            if (!record.IsObject()) {
                problem = std::string("an element of the entities' \"") + list.first + "\" is not an object";
                return false;
            }
            list.second->push_back(record);
        }
    }
    return true;
}

// Checks the entire stream before writing to the buffer, so on false the buffer is unchanged. The
// palettes are overwritten either way. The parsed sections point into data, which has to stay
// alive during the call.
bool ChunkFiles::ReadChunkStream(const uint8_t* data, size_t size, ChunkBuffer& buffer, std::string& problem)
{
    if (size < HEADER_BYTES) {
        problem = "the chunk stream is shorter than its header";
        return false;
    }
    // A stream of a file is at most 32 MiB (its inflation stops there); a longer one from elsewhere
    // still has 32-bit section lengths.
    if (size > UINT32_MAX) {
        problem = "the chunk stream is longer than its lengths can tell";
        return false;
    }
    const int32_t version = LoadI32(data);
    if (version > EARLIER_FORM_VERSION) {
        problem = Format("the file's version %lld is newer than this game reads (%lld)", version, EARLIER_FORM_VERSION);
        return false;
    }

    // The section table, every length checked.
    Parsed parsed;
    // Walks the sections from header to header. at never passes size, so size - at cannot wrap
    // around, and the length check keeps it that way. Of two sections with the same tag the first
    // one counts.
    for (size_t at = HEADER_BYTES; at < size;) {
        if (size - at < SECTION_HEADER_BYTES) {
            problem = "a section header is cut short";
            return false;
        }
        const int32_t tag = LoadI32(data + at), length = LoadI32(data + at + 4);
        at += SECTION_HEADER_BYTES;
        if (length < 0 || static_cast<uint64_t>(length) > size - at) {
            problem = Format("section %lld's length %lld runs past the end of the stream", tag, length);
            return false;
        }
        if (tag >= 1 && tag <= MAX_TAG && !parsed.sections[static_cast<size_t>(tag)].found)
            parsed.sections[static_cast<size_t>(tag)] = {data + at, static_cast<uint32_t>(length), true};
        at += static_cast<size_t>(length);
    }
    const auto& sec = parsed.sections;
    if (sec[BLOCK_TAGS].found && !ParseBlockTags(sec[BLOCK_TAGS].data, sec[BLOCK_TAGS].size, buffer, parsed, problem))
        return false;
    if (sec[ENTITIES].found && !ParseEntities(sec[ENTITIES].data, sec[ENTITIES].size, version, parsed, problem))
        return false;
    // A palette that is absent is empty: every index reads as nothing.
    m_blockNames.Reset();
    m_liquidNames.Reset();
    if (sec[BLOCK_NAMES].found && !m_blockNames.Read(sec[BLOCK_NAMES].data, sec[BLOCK_NAMES].size, problem)) return false;
    if (sec[LIQUID_NAMES].found && !m_liquidNames.Read(sec[LIQUID_NAMES].data, sec[LIQUID_NAMES].size, problem))
        return false;
    bool hasCells = false;
    // Each form of cells that is present must have the full size, even one that is not decoded in
    // the end, because the decoders read UNITS_PER_CHUNK cells without looking at a length.
    for (int tag : {UNITS_FORM1, UNITS_FORM2, UNITS}) {
        if (!sec[tag].found) continue;
        if (sec[tag].size != UNITS_BYTES) {
            problem = Format("the cell section of form %lld holds %lld bytes, not 16 MiB", tag, sec[tag].size);
            return false;
        }
        hasCells = true;
    }
    if (!hasCells) {
        problem = "the file holds no cells";
        return false;
    }

    // Everything checked: the buffer takes the file.
    m_readVersion = version;
    Unit* cells = buffer.Units();
    // The first form, if present, is used alone. It is written onto the cells, hence the clearing;
    // the calls with FRESH set write each cell whole and need none.
    if (sec[UNITS_FORM1].found) {
        std::memset(static_cast<void*>(cells), 0, sizeof(Unit) * UNITS_PER_CHUNK);
        DecodeCellsForm1(sec[UNITS_FORM1].data, cells, UNITS_PER_CHUNK, *m_registries.oldIds);
    } else if (sec[UNITS_FORM2].found && sec[UNITS].found) {
        // Both: the current form's fields go onto the second form's.
        std::memset(static_cast<void*>(cells), 0, sizeof(Unit) * UNITS_PER_CHUNK);
        DecodeSavedCells(sec[UNITS_FORM2].data, cells, UNITS_PER_CHUNK, m_blockNames, nullptr, m_registries.oldIds);
        DecodeSavedCells(sec[UNITS].data, cells, UNITS_PER_CHUNK, m_blockNames, &m_liquidNames, nullptr);
    } else if (sec[UNITS_FORM2].found) {
        DecodeSaved<true>(sec[UNITS_FORM2].data, cells, UNITS_PER_CHUNK, m_blockNames, nullptr, m_registries.oldIds);
    } else {
        DecodeSaved<true>(sec[UNITS].data, cells, UNITS_PER_CHUNK, m_blockNames, &m_liquidNames, nullptr);
    }
    TakeParsed(parsed, buffer, nullptr);
    return true;
}

// Moves the parsed records into the buffer in place of what it held, and leaves parsed spent.
// Block entities of the sections in skipped are dropped; null means that none are skipped.
void ChunkFiles::TakeParsed(Parsed& parsed, ChunkBuffer& buffer, const std::vector<int>* skipped)
{
    buffer.ClearSavedEntities();
    for (auto& e : parsed.blockEntities) {
        if (skipped && std::find(skipped->begin(), skipped->end(), e.first) != skipped->end()) continue;
        buffer.GetSection(e.first).savedEntities.push_back(std::move(e.second));
    }
    buffer.savedNpcs = std::move(parsed.npcs);
    buffer.savedDrops = std::move(parsed.drops);
    buffer.savedExperience = std::move(parsed.exps);
    if (parsed.unknownKinds > 0)
        Log::ServerWarn("Chunk(%d,%d): %u stored block entities are of kinds no mod registers any more.", buffer.cx,
                        buffer.cy, parsed.unknownKinds);
}

// ---- cells ---------------------------------------------------------------------------------------

namespace {

// FRESH: the cells' content does not count (they are written whole, as if they were empty);
// otherwise the section's fields are written onto what the cells hold.
template <bool FRESH>
void DecodeSaved(const uint8_t* saved, Unit* cells, size_t count, const NamePalette& blocks, const NamePalette* liquids,
                 const OldIdTable* oldLiquids)
{
    for (size_t i = 0; i < count; ++i, saved += ChunkFiles::CELL_BYTES) {
        // A run may be passed over only at a multiple of RUN_CELLS with a full run left. When
        // fields are laid over existing cells, those must be empty as well, because an empty
        // record still clears flags, wires and liquid amount of a filled cell.
        if (i % RUN_CELLS == 0 && count - i >= RUN_CELLS && EmptyRun(saved) && (FRESH || EmptyRun(cells + i))) {
            if (FRESH) std::memset(static_cast<void*>(cells + i), 0, RUN_CELLS * sizeof(Unit));
            i += RUN_CELLS - 1;
            saved += (RUN_CELLS - 1) * ChunkFiles::CELL_BYTES;
            continue;
        }
        const uint32_t w0 = LoadU32(saved), w1 = LoadU32(saved + 4), w2 = LoadU32(saved + 8), w3 = LoadU32(saved + 12);
        Unit fresh;
        // Both modes share the code below through this reference: it is either a new cell, stored
        // at the end of the loop, or the cell in place.
        Unit& c = FRESH ? fresh : cells[i];
        if (!FRESH && (w0 | w1 | w2 | w3) == 0 && (c.word1 | c.word2 | c.word3 | c.frontTag) == 0) continue;
        // Index 0 leaves the front that the cell already has, which lets a later section be laid
        // over an earlier one. A nonzero index whose name is no longer known sets the front to 0.
        if (const uint32_t index = w1 & Unit::FRONT_ID_MASK) c.SetFrontIDBits(blocks.IdOf(index));
        if (const uint32_t index = w2 & Unit::WALL_ID_MASK) c.SetWallIDBits(blocks.IdOf(index));
        // A cell without its front (or wall) keeps nothing that belongs to it.
        if (c.FrontID() != 0) {
            // The test above looks at the cell and not at the record, so a front that came from an
            // earlier section also takes the tag and flags of this record.
            c.frontTag = w0;
            c.SetFlag2(Unit::FRONT_SLOPE, (w2 & Unit::FRONT_SLOPE) != 0);
            c.SetFlag2(Unit::SUB_UNIT, (w1 & SAVED_SUB_UNIT) != 0);
            c.SetFlag3(Unit::ENTITY_MARK, (w2 & SAVED_ENTITY_MARK) != 0);
        }
        if (c.WallID() != 0) {
            c.SetFlag2(Unit::WALL_SLOPE, (w2 & Unit::WALL_SLOPE) != 0);
            c.SetFlag3(Unit::PLACED_WALL, (w2 & SAVED_PLACED_WALL) != 0);
        }
        c.SetFrontState(w1 >> SAVED_FRONT_STATE_SHIFT);
        c.SetFlag2(Unit::NO_LIQUID, (w2 & Unit::NO_LIQUID) != 0);
        // Replaces only the amount bits, since word3 also holds the entity and placed-wall marks
        // set above. The wires are merged into word1 beside the front id in the same way.
        c.word3 = (c.word3 & ~Unit::LIQUID_AMOUNT_MASK) | (w3 & Unit::LIQUID_AMOUNT_MASK);
        c.word1 = (c.word1 & ~(0xFFu << Unit::WIRES_SHIFT)) | (w1 & (0xFFu << Unit::WIRES_SHIFT));
        const uint32_t liquidIndex = w2 >> Unit::LIQUID_ID_SHIFT;
        if (!(w2 & Unit::NO_LIQUID) && liquidIndex != 0) {
            uint32_t id = 0;
            // With a palette the index stands for a name. Without one it is an old liquid number,
            // which goes through the table, and a number that does not convert to an id in range
            // leaves the cell without liquid.
            if (liquids) {
                id = liquids->IdOf(liquidIndex);
            } else if (oldLiquids) {
                const int converted = oldLiquids->Convert(OldIdTable::LIQUIDS, static_cast<int>(liquidIndex));
                id = converted > 0 && converted <= MAX_LIQUID_ID ? static_cast<uint32_t>(converted) : 0;
            }
            c.word2 = (c.word2 & ~Unit::LIQUID_ID_MASK) | (id << Unit::LIQUID_ID_SHIFT);
        }
        if (FRESH) cells[i] = c;
    }
}

} // namespace

// Lays saved fields onto cells that already hold something, so the caller has to clear the cells
// first if nothing in them should remain.
void DecodeSavedCells(const uint8_t* saved, Unit* cells, size_t count, const NamePalette& blocks,
                      const NamePalette* liquids, const OldIdTable* oldLiquids)
{
    DecodeSaved<false>(saved, cells, count, blocks, liquids, oldLiquids);
}

// Writes the cells whole, whatever they held before, so memory that was not cleared will do.
void DecodeFreshCells(const uint8_t* saved, Unit* cells, size_t count, const NamePalette& blocks, const NamePalette* liquids)
{
    DecodeSaved<true>(saved, cells, count, blocks, liquids, nullptr);
}

// Decodes the first form, whose 16-byte cells hold numbers of the old id table and no palette
// indexes. It writes onto the cells, so they must be cleared beforehand for a plain load.
void DecodeCellsForm1(const uint8_t* saved, Unit* cells, size_t count, const OldIdTable& oldIds)
{
    // An old block is a number together with a variant. A pair that does not convert to an id a
    // cell can hold becomes 0, so the cell loses that front or wall and, through the tests below,
    // what belongs to it.
    const auto block = [&oldIds](uint32_t number, uint32_t variant) -> uint32_t {
        if (number == 0) return 0;
        const int id = oldIds.ConvertBlock(static_cast<int>(number), static_cast<int>(variant));
        return id > 0 && static_cast<uint32_t>(id) <= MAX_BLOCK_ID ? static_cast<uint32_t>(id) : 0;
    };
    for (size_t i = 0; i < count; ++i, saved += ChunkFiles::CELL_BYTES) {
        // An empty record leaves an empty cell as it is.
        if (i % RUN_CELLS == 0 && count - i >= RUN_CELLS && EmptyRun(saved) && EmptyRun(cells + i)) {
            i += RUN_CELLS - 1;
            saved += (RUN_CELLS - 1) * ChunkFiles::CELL_BYTES;
            continue;
        }
        const uint32_t tag = LoadU32(saved);
        uint16_t oldFront, oldWall;
        std::memcpy(&oldFront, saved + 4, 2);
        std::memcpy(&oldWall, saved + 6, 2);
        // Several fields share a byte. b8 = 0xA3 is front variant 3 with the front slope (0x20)
        // and sub unit (0x80) bits set. b9 holds the wall variant in its low five bits and the
        // front state in the top three. b10 = 6 is liquid 3 with liquids allowed, and 7 is the
        // same number with the no-liquid bit, so the liquid is ignored.
        const uint8_t b8 = saved[8], b9 = saved[9], b10 = saved[10], b11 = saved[11], b12 = saved[12];
        Unit& c = cells[i];
        if (oldFront) c.SetFrontIDBits(block(oldFront, b8 & 31u));
        if (oldWall) c.SetWallIDBits(block(oldWall, b9 & 31u));
        if (c.FrontID() != 0) {
            c.frontTag = tag;
            c.SetFlag2(Unit::FRONT_SLOPE, (b8 & 0x20) != 0);
            c.SetFlag2(Unit::SUB_UNIT, (b8 & 0x80) != 0);
            c.SetFlag3(Unit::ENTITY_MARK, (b11 & 0x80) != 0);
        }
        if (c.WallID() != 0) {
            c.SetFlag2(Unit::WALL_SLOPE, (b8 & 0x40) != 0);
            c.SetFlag3(Unit::PLACED_WALL, (b11 & 0x40) != 0);
        }
        c.SetFrontState(b9 >> 5);
        const bool noLiquid = (b10 & 1) != 0;
        c.SetFlag2(Unit::NO_LIQUID, noLiquid);
        c.word3 = (c.word3 & ~Unit::LIQUID_AMOUNT_MASK) | (b11 & Unit::LIQUID_AMOUNT_MASK);
        c.word1 = (c.word1 & ~(0xFFu << Unit::WIRES_SHIFT)) | (uint32_t(b12) << Unit::WIRES_SHIFT);
        const uint32_t oldLiquid = b10 >> 1;
        if (oldLiquid != 0 && !noLiquid) {
            const int converted = oldIds.Convert(OldIdTable::LIQUIDS, static_cast<int>(oldLiquid));
            const uint32_t id = converted > 0 && converted <= MAX_LIQUID_ID ? static_cast<uint32_t>(converted) : 0;
            c.word2 = (c.word2 & ~Unit::LIQUID_ID_MASK) | (id << Unit::LIQUID_ID_SHIFT);
        }
    }
}

} // namespace WorldNS
