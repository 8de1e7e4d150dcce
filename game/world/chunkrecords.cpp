// The record form of a chunk file: writing it, reading every record that is whole, and making
// again the cell sections that were not.
#include <algorithm>
#include <array>
#include <cstring>
#include <memory>
#include <stdexcept>

#include <zlib.h>

#include "blocks/blockdatatable.h"
#include "platform/kvclock.h"
#include "utils/kvflatjson.h"
#include "utils/kvlog.h"
#include "world/chunkfiles.h"

using Kelvane::ByteStream;
using Kelvane::Json;
using Kelvane::Log;

namespace WorldNS {

namespace {

// Records are small (a section's cells are 16 KiB): a 16 KiB window and a small hash table keep
// the reset between two records cheap.
constexpr int kRecordWindowBits = 14;
constexpr int kRecordMemLevel = 6;

inline uint32_t RecordWord(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}
inline void PutRecordWord(uint8_t* p, uint32_t v) { std::memcpy(p, &v, 4); }

uint32_t Crc(uint32_t crc, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const uInt n = size > (1u << 30) ? (1u << 30) : static_cast<uInt>(size);
        crc = static_cast<uint32_t>(crc32(crc, data, n));
        data += n;
        size -= n;
    }
    return crc;
}

// The CRC the head and the trailer carry: of the mark, cx, cy, n and the table's packed size, then
// of the packed table.
uint32_t TableCrc(int32_t cx, int32_t cy, uint32_t n, uint32_t tableBytes, const uint8_t* table)
{
    uint8_t head[20];
    PutRecordWord(head, static_cast<uint32_t>(ChunkFiles::RECORD_FORM_MARK));
    PutRecordWord(head + 4, static_cast<uint32_t>(cx));
    PutRecordWord(head + 8, static_cast<uint32_t>(cy));
    PutRecordWord(head + 12, n);
    PutRecordWord(head + 16, tableBytes);
    return Crc(Crc(static_cast<uint32_t>(crc32(0, nullptr, 0)), head, sizeof head), table, tableBytes);
}

// Whether the packed bytes are one zlib stream, all of them, that inflates to exactly size bytes
// (its own check passing).
bool InflateExactly(const uint8_t* packed, uint32_t packedSize, uint8_t* out, size_t size)
{
    uint8_t none = 0;
    uLongf length = static_cast<uLongf>(size);
    uLong used = packedSize;
    return uncompress2(size == 0 ? &none : out, &length, packed, &used) == Z_OK && length == size && used == packedSize;
}

// The most n entries deflate to (a larger table is damage).
uint64_t TableBound(uint32_t n) { return compressBound(static_cast<uLong>(n) * ChunkFiles::RECORD_ENTRY_BYTES); }

// One place's table: the mark, cx, cy, n, the table's packed size and the CRC, whichever order the
// place keeps them in.
struct TableHead {
    int32_t mark, cx, cy;
    uint32_t n, tableBytes, crc;
};

// The entries of the table at tableAt (in a file of size bytes) whose records lie from recordsAt
// on, before limit; false when the head is not whole, the CRC differs, the table does not inflate
// to n entries or the records run past limit -- unless keepCut, which keeps the entries of records
// past limit marked as cut (a file cut short).
bool TakeTable(const uint8_t* data, size_t size, const TableHead& head, size_t tableAt, size_t recordsAt, size_t limit,
               bool keepCut, ChunkRecordTable& out)
{
    if (head.mark != ChunkFiles::RECORD_FORM_MARK || head.n > ChunkFiles::MAX_RECORDS || head.tableBytes == 0 ||
        head.tableBytes > TableBound(head.n))
        return false;
    if (tableAt > size || head.tableBytes > size - tableAt || recordsAt > limit) return false;
    const uint8_t* table = data + tableAt;
    if (TableCrc(head.cx, head.cy, head.n, head.tableBytes, table) != head.crc) return false;
    std::vector<uint8_t> raw(static_cast<size_t>(head.n) * ChunkFiles::RECORD_ENTRY_BYTES);
    if (!InflateExactly(table, head.tableBytes, raw.data(), raw.size())) return false;
    out.cx = head.cx;
    out.cy = head.cy;
    out.entries.clear();
    out.entries.reserve(head.n);
    size_t at = recordsAt;
    for (uint32_t i = 0; i < head.n; ++i) {
        const uint8_t* e = raw.data() + static_cast<size_t>(i) * ChunkFiles::RECORD_ENTRY_BYTES;
        ChunkRecordEntry entry;
        entry.tag = RecordWord(e);
        entry.key = RecordWord(e + 4);
        entry.packed = RecordWord(e + 8);
        entry.raw = RecordWord(e + 12);
        entry.offset = at;
        if (at > limit || entry.packed > limit - at) {
            if (!keepCut) return false;
            entry.cut = true;
        }
        at += entry.packed;
        out.entries.push_back(entry);
    }
    out.recordsEnd = at;
    return true;
}

// A record's bytes inflated into out, which must come to exactly entry.raw bytes, at most limit.
// The record's own zlib check covers what it inflates to.
bool InflateRecord(const uint8_t* file, const ChunkRecordEntry& entry, uint32_t limit, std::vector<uint8_t>& out,
                   std::string& problem)
{
    if (entry.cut) {
        problem = "the file ends before a record";
        return false;
    }
    if (entry.raw > limit) {
        problem = "a record says it inflates to " + std::to_string(entry.raw) + " bytes, more than its kind holds";
        return false;
    }
    out.resize(entry.raw);
    if (!InflateExactly(file + entry.offset, entry.packed, out.data(), out.size())) {
        problem = "a record does not inflate to its size";
        return false;
    }
    return true;
}

void AddUnique(std::vector<int>& list, int value)
{
    if (std::find(list.begin(), list.end(), value) == list.end()) list.push_back(value);
}

// The first cell of section s in cell order, and a column's step.
inline size_t SectionFirstCell(int s)
{
    const int sx = s / SECTIONS_PER_SIDE, sy = s % SECTIONS_PER_SIDE;
    return static_cast<size_t>(CellIndex(sx * SECTION_UNITS, sy * SECTION_UNITS));
}

} // namespace

// ---- writing -------------------------------------------------------------------------------------

bool ChunkFiles::EncodeFile(ChunkBuffer& buffer, ByteStream& file)
{
    const int32_t cx = buffer.cx, cy = buffer.cy;
    if (cy >= FIRST_UNSAVED_CHUNK_ROW) return false;
    if (m_keptUnread.count({cx, cy})) {
        Log::ServerError("Chunk(%d,%d) is not saved: %s could not be read nor copied aside, and is kept as it is.", cx,
                         cy, ChunkPath(cx, cy).c_str());
        return false;
    }
    const uint64_t start = Kelvane::Platform::TickCountMs();
    // The cells are written a section at a time from the form each section is in: neither the
    // buffer nor a whole chunk's saved cells are ever expanded.
    if (!m_sectionCells) m_sectionCells.reset(new uint8_t[SECTION_CELL_BYTES]);
    NameCells(buffer);

    // The records: the palettes (their contents are made first), the cell sections, the stored
    // block entities and the entities; each record's inflated bytes are packed as they are made.
    ByteStream records;
    records.Reserve(256u << 10);
    std::vector<uint8_t> table;
    z_stream z{};
    if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, kRecordWindowBits, kRecordMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
        throw std::bad_alloc();
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    uint64_t raw = 0;
    const auto pack = [&](uint32_t tag, uint32_t key, const uint8_t* data, uint32_t size) {
        deflateReset(&z);
        const uLong bound = deflateBound(&z, size);
        const unsigned at = records.Count();
        records.Resize(static_cast<unsigned>(at + bound));
        z.next_in = const_cast<Bytef*>(data);
        z.avail_in = size;
        z.next_out = records.Data() + at;
        z.avail_out = static_cast<uInt>(bound);
        if (deflate(&z, Z_FINISH) != Z_STREAM_END) throw std::runtime_error("cannot deflate a chunk record");
        const uint32_t packed = static_cast<uint32_t>(z.total_out);
        records.Resize(at + packed);
        const size_t e = table.size();
        table.resize(e + RECORD_ENTRY_BYTES);
        PutRecordWord(table.data() + e, tag);
        PutRecordWord(table.data() + e + 4, key);
        PutRecordWord(table.data() + e + 8, packed);
        PutRecordWord(table.data() + e + 12, size);
        raw += size;
    };
    ByteStream tail;
    // The palettes first: a file cut short keeps them, and with them the cells before the cut.
    for (NamePalette* palette : {&m_blockNames, &m_liquidNames}) {
        // Each palette twice: without one, no cell of the chunk reads.
        for (uint32_t copy = 0; copy < 2; ++copy) {
            const unsigned from = tail.Count();
            palette->Write(tail);
            // The record is the section's content, past the tag and the length.
            pack(static_cast<uint32_t>(palette->Tag()), copy, tail.Data() + from + 8, tail.Count() - from - 8);
        }
    }
    // The cells: a section whose saved cells are all zero has no record.
    uint64_t cellSections = 0;
    for (int s = 0; s < SECTION_COUNT; ++s) {
        if (!EncodeSection(buffer, s, m_sectionCells.get())) continue;
        pack(UNITS, static_cast<uint32_t>(s), m_sectionCells.get(), SECTION_CELL_BYTES);
        ++cellSections;
    }
    // What a read takes back: every record within its kind's bound, all of them within one
    // stream's 32 MiB. The cells and the palettes come first; what does not fit is not written.
    const uint64_t fixedBytes = cellSections * SECTION_CELL_BYTES + tail.Count();
    uint64_t budget = fixedBytes < MAX_STREAM_BYTES ? MAX_STREAM_BYTES - fixedBytes : 0;
    unsigned tooLarge = 0;
    if (buffer.HasSavedEntities()) {
        // One record per section's group.
        std::vector<std::array<unsigned, 3>> groups;
        ByteStream tags;
        WriteBlockTags(buffer, tags, &groups);
        for (const auto& g : groups) {
            const unsigned size = g[2] - g[1];
            if (size > MAX_BLOCK_TAG_BYTES || size > budget) {
                ++tooLarge;
                continue;
            }
            budget -= size;
            pack(BLOCK_TAGS, g[0], tags.Data() + g[1], size);
        }
    }
    if (tooLarge > 0)
        Log::ServerError("Chunk(%d,%d): the stored blocks of %u sections are not saved: they pass what a chunk file "
                         "holds.",
                         cx, cy, tooLarge);
    {
        const std::pair<const char*, const std::vector<Json>*> lists[] = {
            {"npcs", &buffer.savedNpcs}, {"drops", &buffer.savedDrops}, {"exps", &buffer.savedExperience}};
        uint32_t written = 0, dropped = 0;
        ByteStream doc;
        for (uint32_t kind = 0; kind < 3; ++kind) {
            uint32_t index = 0;
            for (const Json& record : *lists[kind].second) {
                if (!EntityRecordWritable(record) || written >= MAX_ENTITY_RECORDS) {
                    ++dropped;
                    continue;
                }
                Json one = Json::MakeObject();
                Json& array = one[lists[kind].first];
                array = Json::MakeArray(1);
                array.Append(record);
                doc.Clear();
                Kelvane::FlatJson::Write(one, doc);
                if (doc.Count() > MAX_ENTITY_BYTES || doc.Count() > budget) {
                    ++dropped;
                    continue;
                }
                budget -= doc.Count();
                pack(ENTITIES, kind << 24 | index++, doc.Data(), doc.Count());
                ++written;
            }
        }
        if (dropped > 0)
            Log::ServerWarn("Chunk(%d,%d): %u entity records that are not JSON objects, nest too deeply or are too "
                            "large are not saved.",
                            cx, cy, dropped);
    }
    const uint32_t n = static_cast<uint32_t>(table.size() / RECORD_ENTRY_BYTES);

    // The table deflated whole: its entries are alike from one to the next.
    std::vector<uint8_t> packedTable(compressBound(static_cast<uLong>(table.size())));
    uLongf tableBytes = static_cast<uLongf>(packedTable.size());
    uint8_t none = 0;
    if (compress2(packedTable.data(), &tableBytes, table.empty() ? &none : table.data(), static_cast<uLong>(table.size()),
                  Z_DEFAULT_COMPRESSION) != Z_OK)
        throw std::runtime_error("cannot deflate a chunk's record table");
    const uint32_t tableSize = static_cast<uint32_t>(tableBytes);
    const uint32_t crc = TableCrc(cx, cy, n, tableSize, packedTable.data());
    file.Clear();
    file.Resize(static_cast<unsigned>(2 * (RECORD_HEAD_BYTES + tableSize) + records.Count()));
    uint8_t* out = file.Data();
    const uint32_t head[6] = {static_cast<uint32_t>(RECORD_FORM_MARK), static_cast<uint32_t>(cx),
                              static_cast<uint32_t>(cy), n, tableSize, crc};
    for (uint32_t word : head) {
        PutRecordWord(out, word);
        out += 4;
    }
    std::memcpy(out, packedTable.data(), tableSize);
    out += tableSize;
    std::memcpy(out, records.Data(), records.Count());
    out += records.Count();
    std::memcpy(out, packedTable.data(), tableSize);
    out += tableSize;
    // The trailer: the head's words, the mark last, so that a file whose head was hit still ends
    // in its mark.
    const uint32_t trailer[6] = {static_cast<uint32_t>(cx), static_cast<uint32_t>(cy), n, tableSize, crc,
                                 static_cast<uint32_t>(RECORD_FORM_MARK)};
    for (uint32_t word : trailer) {
        PutRecordWord(out, word);
        out += 4;
    }
    if (ChunkLog()) {
        const float rawKb = static_cast<float>(raw), zipped = static_cast<float>(file.Count());
        Log::ServerInfo("Zip successfully. %.4fKB -> %.4fKB (%.4f%%) Time: %dms", rawKb / 1024.0f, zipped / 1024.0f,
                        zipped / rawKb * 100.0f, static_cast<int>(Kelvane::Platform::TickCountMs() - start));
    }
    return true;
}

void ChunkFiles::WriteFileBytes(ChunkBuffer& buffer, ByteStream& out)
{
    if (!EncodeFile(buffer, out)) out.Clear();
}

// ---- reading ---------------------------------------------------------------------------------------

bool ChunkFiles::ReadTable(const uint8_t* data, size_t size, ChunkRecordTable& table, std::string& problem)
{
    if (size < 2 * RECORD_HEAD_BYTES) {
        problem = "the file is shorter than its head and trailer";
        return false;
    }
    table.pastEnd = table.cutShort = false;
    // The head's own table: the records follow it, and its copy and the trailer follow them. A
    // whole head tells where everything lies: a file cut short keeps the records before the cut,
    // and bytes past the trailer are no part of the file.
    const TableHead head{static_cast<int32_t>(RecordWord(data)), static_cast<int32_t>(RecordWord(data + 4)),
                         static_cast<int32_t>(RecordWord(data + 8)), RecordWord(data + 12), RecordWord(data + 16),
                         RecordWord(data + 20)};
    const size_t recordsAt = static_cast<size_t>(RECORD_HEAD_BYTES) + head.tableBytes;
    if (TakeTable(data, size, head, RECORD_HEAD_BYTES, recordsAt, size, true, table)) {
        const uint64_t end = static_cast<uint64_t>(table.recordsEnd) + head.tableBytes + RECORD_HEAD_BYTES;
        table.pastEnd = end < size;
        table.cutShort = end > size;
        return true;
    }
    // The copy at the end, the trailer last: the records end where the copy begins.
    const uint8_t* t = data + size - RECORD_HEAD_BYTES;
    const TableHead tail{static_cast<int32_t>(RecordWord(t + 20)), static_cast<int32_t>(RecordWord(t)),
                         static_cast<int32_t>(RecordWord(t + 4)), RecordWord(t + 8), RecordWord(t + 12),
                         RecordWord(t + 16)};
    if (2 * (static_cast<uint64_t>(RECORD_HEAD_BYTES) + tail.tableBytes) <= size) {
        const size_t copyAt = size - RECORD_HEAD_BYTES - tail.tableBytes;
        if (TakeTable(data, size, tail, copyAt, RECORD_HEAD_BYTES + tail.tableBytes, copyAt, false, table) &&
            table.recordsEnd == copyAt)
            return true;
    }
    problem = "neither the head nor the trailer lists the records whole";
    return false;
}

bool ChunkFiles::ReadEntries(const uint8_t* data, size_t size, std::vector<ChunkRecordEntry>& entries,
                             std::string& problem)
{
    ChunkRecordTable table;
    if (!ReadTable(data, size, table, problem)) return false;
    entries = std::move(table.entries);
    return true;
}

bool ChunkFiles::ReadRecords(const uint8_t* data, size_t size, ChunkBuffer& buffer, ChunkDamage& damage)
{
    ChunkRecordTable table;
    std::string problem;
    if (!ReadTable(data, size, table, problem)) {
        damage.unreadable = true;
        damage.Note(problem);
        return false;
    }
    // A file whose table names another chunk is that chunk's, not this one's.
    if (table.cx != buffer.cx || table.cy != buffer.cy) {
        damage.unreadable = true;
        damage.Note("the file holds chunk (" + std::to_string(table.cx) + ", " + std::to_string(table.cy) + ")");
        return false;
    }
    if (table.pastEnd) {
        damage.pastEnd = true;
        damage.Note("bytes past the file's end");
    }
    if (table.cutShort) {
        damage.cutShort = true;
        damage.Note("the file is cut short");
    }
    const std::vector<ChunkRecordEntry>& entries = table.entries;
    // Every record's claim on memory counts against one chunk stream's.
    uint64_t rawTotal = 0;
    for (const ChunkRecordEntry& e : entries) rawTotal += e.raw;
    if (rawTotal > MAX_STREAM_BYTES) {
        damage.unreadable = true;
        damage.Note("the records inflate past 32 MiB");
        return false;
    }
    const uint64_t start = Kelvane::Platform::TickCountMs();
    std::vector<uint8_t> raw;
    // The palettes: the first whole copy of each.
    m_blockNames.Reset();
    m_liquidNames.Reset();
    bool palettesWhole = true;
    for (NamePalette* palette : {&m_blockNames, &m_liquidNames}) {
        bool found = false, read = false;
        for (const ChunkRecordEntry& e : entries) {
            if (e.tag != static_cast<uint32_t>(palette->Tag()) || read) continue;
            found = true;
            read = InflateRecord(data, e, MAX_PALETTE_BYTES, raw, problem) &&
                   palette->Read(raw.data(), static_cast<uint32_t>(raw.size()), problem);
            if (!read) damage.Note(problem);
        }
        if (found && !read) {
            palette->Reset();
            palettesWhole = false;
        }
    }

    // The cells, section by section; a section without a record is empty.
    std::array<bool, SECTION_COUNT> decoded{};
    Unit* cells = buffer.Units();
    const auto clearSection = [cells](int s) {
        Unit* first = cells + SectionFirstCell(s);
        for (int col = 0; col < SECTION_UNITS; ++col)
            std::memset(static_cast<void*>(first + static_cast<size_t>(col) * CHUNK_UNITS), 0, SECTION_UNITS * sizeof(Unit));
    };
    for (const ChunkRecordEntry& e : entries) {
        if (e.tag != UNITS) continue;
        if (e.key >= static_cast<uint32_t>(SECTION_COUNT) || decoded[e.key]) {
            damage.Note("a cell record names no section, or one named before");
            continue;
        }
        const int s = static_cast<int>(e.key);
        if (!palettesWhole) {
            AddUnique(damage.cellSections, s);
            continue;
        }
        if (e.raw != SECTION_CELL_BYTES || !InflateRecord(data, e, SECTION_CELL_BYTES, raw, problem)) {
            damage.Note(e.raw != SECTION_CELL_BYTES ? "a cell record is not one section's cells" : problem);
            AddUnique(damage.cellSections, s);
            continue;
        }
        decoded[e.key] = true;
        Unit* first = cells + SectionFirstCell(s);
        for (int col = 0; col < SECTION_UNITS; ++col)
            DecodeFreshCells(raw.data() + static_cast<size_t>(col) * SECTION_UNITS * CELL_BYTES,
                             first + static_cast<size_t>(col) * CHUNK_UNITS, SECTION_UNITS, m_blockNames, &m_liquidNames);
    }
    for (int s = 0; s < SECTION_COUNT; ++s)
        if (!decoded[static_cast<size_t>(s)]) clearSection(s);
    if (!palettesWhole) damage.Note("both copies of a name palette are damaged");

    // The stored block entities, a section's group at a time.
    Parsed parsed;
    std::array<bool, SECTION_COUNT> grouped{};
    for (const ChunkRecordEntry& e : entries) {
        if (e.tag != BLOCK_TAGS) continue;
        if (e.key >= static_cast<uint32_t>(SECTION_COUNT) || grouped[e.key]) {
            damage.Note("a block entity record names no section, or one named before");
            continue;
        }
        grouped[e.key] = true;
        Parsed one;
        const int s = static_cast<int>(e.key);
        bool whole = InflateRecord(data, e, MAX_BLOCK_TAG_BYTES, raw, problem) &&
                     ParseBlockTags(raw.data(), static_cast<uint32_t>(raw.size()), buffer, one, problem);
        if (whole && std::any_of(one.blockEntities.begin(), one.blockEntities.end(),
                                 [s](const std::pair<int, BlockSaverEntity>& b) { return b.first != s; })) {
            problem = "a block entity record holds another section's";
            whole = false;
        }
        if (!whole) {
            damage.Note(problem);
            AddUnique(damage.blockTagSections, s);
            continue;
        }
        parsed.unknownKinds += one.unknownKinds;
        for (auto& b : one.blockEntities) parsed.blockEntities.push_back(std::move(b));
    }

    // The entities, one record each.
    for (const ChunkRecordEntry& e : entries) {
        if (e.tag != ENTITIES) continue;
        Parsed one;
        if (!InflateRecord(data, e, MAX_ENTITY_BYTES, raw, problem) ||
            !ParseEntities(raw.data(), static_cast<uint32_t>(raw.size()), WRITE_VERSION, one, problem)) {
            damage.Note(problem);
            ++damage.entities;
            continue;
        }
        for (Json& j : one.npcs) parsed.npcs.push_back(std::move(j));
        for (Json& j : one.drops) parsed.drops.push_back(std::move(j));
        for (Json& j : one.exps) parsed.exps.push_back(std::move(j));
    }

    m_readVersion = WRITE_VERSION;
    if (ChunkLog()) {
        const float zipped = static_cast<float>(size), inflated = static_cast<float>(rawTotal);
        Log::ServerInfo("Unzip successfully. %.4fKB -> %.4fKB (%.4f%%) Time: %dms", zipped / 1024.0f, inflated / 1024.0f,
                        inflated / zipped * 100.0f, static_cast<int>(Kelvane::Platform::TickCountMs() - start));
    }
    // A section whose cells are lost loses their block entities with them.
    TakeParsed(parsed, buffer, &damage.cellSections);
    return true;
}

bool ChunkFiles::ReadFileParts(const uint8_t* data, size_t size, ChunkBuffer& buffer, ChunkDamage& damage)
{
    if (size >= 4 && static_cast<int32_t>(RecordWord(data)) == RECORD_FORM_MARK) return ReadRecords(data, size, buffer, damage);
    // The earlier form is whole or nothing; a record-form file whose mark was hit is read from its
    // trailer.
    if (size >= RECORD_HEAD_BYTES + 20 && static_cast<int32_t>(RecordWord(data + size - 4)) == RECORD_FORM_MARK)
        return ReadRecords(data, size, buffer, damage);
    std::string problem;
    if (ReadEarlierForm(data, size, buffer, problem)) return true;
    damage.unreadable = true;
    damage.Note(problem);
    return false;
}

bool ChunkFiles::ReadFileBytes(const uint8_t* data, size_t size, ChunkBuffer& buffer, std::string& problem)
{
    ChunkDamage damage;
    // A record-form file is read part by part: into a buffer of its own, so that a damaged one
    // leaves the caller's as it was.
    const bool recordForm = size >= 4 && (static_cast<int32_t>(RecordWord(data)) == RECORD_FORM_MARK ||
                                          (size >= RECORD_HEAD_BYTES + 20 &&
                                           static_cast<int32_t>(RecordWord(data + size - 4)) == RECORD_FORM_MARK));
    if (!recordForm) {
        if (ReadFileParts(data, size, buffer, damage)) return true;
    } else {
        auto scratch = std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, buffer.cx, buffer.cy);
        if (ReadFileParts(data, size, *scratch, damage) && !damage.Any()) {
            std::memcpy(static_cast<void*>(buffer.Units()), scratch->Units(), sizeof(Unit) * UNITS_PER_CHUNK);
            for (int s = 0; s < SECTION_COUNT; ++s)
                buffer.GetSection(s).savedEntities = std::move(scratch->GetSection(s).savedEntities);
            buffer.savedNpcs = std::move(scratch->savedNpcs);
            buffer.savedDrops = std::move(scratch->savedDrops);
            buffer.savedExperience = std::move(scratch->savedExperience);
            return true;
        }
    }
    problem = damage.problem.empty() ? "the file is damaged" : damage.problem;
    return false;
}

// ---- making lost sections again --------------------------------------------------------------------

void ChunkFiles::MendLost(ChunkBuffer& buffer, ChunkGenerator& generator)
{
    if (m_lostSections.empty()) return;
    std::vector<int> lost;
    lost.swap(m_lostSections);
    auto made = std::make_unique<ChunkBuffer>(ChunkBuffer::LOAD, buffer.cx, buffer.cy);
    generator.Generate(*made);
    std::array<bool, SECTION_COUNT> spliced{};
    for (int s : lost) {
        spliced[static_cast<size_t>(s)] = true;
        const size_t first = SectionFirstCell(s);
        for (int col = 0; col < SECTION_UNITS; ++col) {
            const size_t at = first + static_cast<size_t>(col) * CHUNK_UNITS;
            std::memcpy(static_cast<void*>(buffer.Units() + at), made->Units() + at, SECTION_UNITS * sizeof(Unit));
        }
        buffer.GetSection(s).savedEntities = made->GetSection(s).savedEntities;
    }
    // Furniture that crossed a made section's edge is cut: its pieces on either side go whole. A
    // piece names its origin; an origin's pieces lie where its block's size says.
    const BlockDataTable* blocks = m_registries.blockData;
    // The sections within a furniture's reach of a made one.
    constexpr int reach = (BlockDataTable::MAX_BLOCK_SIZE + SECTION_UNITS - 1) / SECTION_UNITS;
    std::array<bool, SECTION_COUNT> near{};
    for (int s : lost)
        for (int sx = std::max(0, s / SECTIONS_PER_SIDE - reach); sx <= std::min(SECTIONS_PER_SIDE - 1, s / SECTIONS_PER_SIDE + reach); ++sx)
            for (int sy = std::max(0, s % SECTIONS_PER_SIDE - reach); sy <= std::min(SECTIONS_PER_SIDE - 1, s % SECTIONS_PER_SIDE + reach); ++sy)
                near[static_cast<size_t>(sx * SECTIONS_PER_SIDE + sy)] = true;
    unsigned removed = 0;
    const auto clearFront = [&removed](Unit& u) {
        u.SetFrontIDBits(0);
        u.frontTag = 0;
        u.SetFlag2(Unit::SUB_UNIT, false);
        u.SetFlag2(Unit::FRONT_SLOPE, false);
        u.SetFlag3(Unit::ENTITY_MARK, false);
        ++removed;
    };
    const auto pieceOf = [&buffer](int px, int py, uint32_t id, int ox, int oy) {
        const Unit& p = buffer.At(px, py);
        return p.FrontID() == id && p.IsSubUnit() && px + LinkDx(p.frontTag) == ox && py + LinkDy(p.frontTag) == oy;
    };
    const auto inChunk = [](int x, int y) { return x >= 0 && x < CHUNK_UNITS && y >= 0 && y < CHUNK_UNITS; };
    // First the pieces whose origin is gone, then the origins missing a piece. Furniture reaching
    // into another chunk is left to that chunk.
    for (int pass = 0; pass < 2; ++pass) {
        for (int x = 0; x < CHUNK_UNITS; ++x) {
            for (int y = 0; y < CHUNK_UNITS; ++y) {
                if (!near[static_cast<size_t>(SectionIndex(x, y))]) {
                    y |= SECTION_UNITS - 1;
                    continue;
                }
                Unit& u = buffer.At(x, y);
                const uint32_t id = u.FrontID();
                if (id == 0) continue;
                if (pass == 0 && u.IsSubUnit()) {
                    const int ox = x + LinkDx(u.frontTag), oy = y + LinkDy(u.frontTag);
                    if (!inChunk(ox, oy)) continue;
                    const Unit& o = buffer.At(ox, oy);
                    if (o.FrontID() != id || o.IsSubUnit()) clearFront(u);
                } else if (pass == 1 && !u.IsSubUnit() && blocks) {
                    const BlockData& b = blocks->Get(static_cast<int>(id));
                    if (b.width <= 1 && b.height <= 1) continue;
                    const int left = FurnitureLeft(x, b.width), top = FurnitureTop(y, b.height);
                    bool whole = true;
                    for (int px = left; px < left + b.width && whole; ++px)
                        for (int py = top; py < top + b.height && whole; ++py)
                            if ((px != x || py != y) && inChunk(px, py)) whole = pieceOf(px, py, id, x, y);
                    if (whole) continue;
                    for (int px = left; px < left + b.width; ++px)
                        for (int py = top; py < top + b.height; ++py)
                            if ((px != x || py != y) && inChunk(px, py) && pieceOf(px, py, id, x, y)) clearFront(buffer.At(px, py));
                    clearFront(u);
                }
            }
        }
    }
    Log::ServerWarn("Chunk(%d,%d): %u cell sections were made again; %u furniture pieces cut at their edges were "
                    "removed.",
                    buffer.cx, buffer.cy, static_cast<unsigned>(lost.size()), removed);
}

} // namespace WorldNS
