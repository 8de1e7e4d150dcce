#pragma once
// ChunkFiles: the chunk files of one world, "<data>/worlds/<world>/chunks/<cx>.<cy>.dat", read and
// written on the chunk thread.
//
// A file is written in the record form, where every part stands on its own, so that damage costs
// the part it hits and no more (all numbers little-endian):
//   the head: int32 -3 (the form's mark; files of the earlier form begin with a positive byte
//   count), int32 cx, int32 cy, uint32 n (records), uint32 t (the table's packed bytes), uint32
//   crc (CRC-32 of the mark, cx, cy, n and t, then of the packed table);
//   the table: t bytes, one zlib stream of n entries of 4 uint32 -- tag, key, packed bytes,
//   inflated bytes;
//   the records' packed bytes, each one whole zlib stream (its own check covering what it
//   inflates to), back to back in table order: the four palette records first, then the cell
//   sections in key order, the block-entity groups and the entities;
//   the table's copy (t bytes) and the trailer: int32 cx, int32 cy, uint32 n, uint32 t, uint32
//   crc, int32 -3, read when the head or its table is damaged.
// The records:
//   3 Units         key = section (x / 32 * 32 + y / 32): its 32 x 32 saved cells (16 bytes each,
//                   column by column); a section with no record is empty
//   8 BlockNames    the block name palette (fronts and walls), twice (keys 0 and 1)
//   9 LiquidNames   the liquid name palette, twice (keys 0 and 1)
//   6 BlockTags     key = section: the section's stored block entities (sx, sy, count, records)
//   7 Entities      key = kind << 24 | index (0 NPCs, 1 drops, 2 orbs): one NPC, drop or orb, as
//                   the entities object {"npcs"|"drops"|"exps": [record]}
// A file whose cx, cy are not its name's, that goes on past its trailer or ends before it, is
// damaged; a whole head is read even so (a file cut short keeps the records before the cut).
// Files of the earlier form (an int32 byte count and one zlib stream of int32 version (2 or
// lower), cx, cy, then sections of int32 tag, int32 length and bytes -- tags 3, 8, 9, 6 and 7 as
// above for the whole chunk, 1 and 2 the cells of two older forms) are read whole or not at all.
// Cells store small palette indices, and the palettes the registry names, so a world survives
// mods that come and go: a name no longer registered reads back as nothing.
//
// Every record is checked (its CRC, its inflation, everything it says). A damaged block-entity or
// entity record is lost alone; a damaged cell section is taken, with its block entities, from the
// chunk's last-good copy "<file>.bak" (the file as the save before wrote it, which every save
// keeps by renaming the old file), else made again alone by the chunk's generator (MendLost). A
// file nothing of which can be used is replaced by its last-good copy, else the chunk is generated
// afresh. Whatever was damaged, the file's bytes are copied aside to "<file>.damaged"
// (".damaged.1", ... when taken), the players are told, and the damaged file is not made the
// next backup. A damaged file that could not be copied aside is never written over while the
// server runs. Chunks of row FIRST_UNSAVED_CHUNK_ROW and deeper are never written, and their
// files never read.
#include <array>
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvbytestream.h"
#include "world/chunkjobs.h"

class BlockDataTable;
class NameIdMapper;
class OldIdTable;

namespace WorldNS {

// What the names and old numbers of a chunk file resolve through.
struct ChunkFileRegistries {
    const NameIdMapper* blocks = nullptr;
    const NameIdMapper* liquids = nullptr;
    const NameIdMapper* blockEntities = nullptr;
    const OldIdTable* oldIds = nullptr;
    // The block records: a falling block's front tag is the running server's tracking mark, never
    // written (null: every tag is written as it is).
    const BlockDataTable* blockData = nullptr;
    // The game's root registries of blocks, liquids and block-entity kinds, its old-id table and
    // its block records.
    static ChunkFileRegistries Game();
};

// NamePalette: the names of the registry ids a saved chunk uses, by palette index. Index 0 means
// none; the first id met gets index 1, the next new one 2, and so on, so the indices of one save
// are stable and as small as the chunk's variety allows.
class NamePalette {
public:
    NamePalette(int32_t tag, const NameIdMapper& registry, uint32_t maxId);

    // Forgets every index: names = ["StuckHere"] (the placeholder of index 0, never written).
    void Reset();
    // The index of a registry id, giving it the next index at its first use; 0 for id 0 and for
    // an id the registry does not hold (counted in UnknownIds).
    uint32_t IndexOf(uint32_t id)
    {
        if (id < m_indexOfId.size() && m_indexOfId[id] != 0) return m_indexOfId[id];
        return NewIndex(id);
    }
    // The index an id was given, without giving one (0 for an id not met since the last Reset).
    uint32_t KnownIndex(uint32_t id) const { return id < m_indexOfId.size() ? m_indexOfId[id] : 0; }
    // Appends the palette's section: the tag, the length and a stream string of the JSON array of
    // the names from index 1 on.
    void Write(Kelvane::ByteStream& out) const;
    // Reset, then the ids of the names of a palette section's content; false, with the reason,
    // when the content is not one stream string of a JSON array of at most maxIndex strings.
    bool Read(const uint8_t* content, uint32_t size, std::string& problem);
    // The id of a palette index: 0 for index 0, an index past the palette or a name no longer
    // registered.
    uint32_t IdOf(uint32_t index) const { return index < m_idOfIndex.size() ? m_idOfIndex[index] : 0; }

    int32_t Tag() const { return m_tag; }
    const std::vector<std::string>& Names() const { return m_names; }
    const std::vector<uint32_t>& IdOfIndex() const { return m_idOfIndex; }
    // Ids met since the last Reset that the registry does not hold (cells saved without them).
    uint32_t UnknownIds() const { return m_unknownIds; }

private:
    uint32_t NewIndex(uint32_t id);

    int32_t m_tag;
    const NameIdMapper& m_registry;
    // The largest id a cell can hold, which is also the largest index.
    uint32_t m_maxId;
    std::vector<uint32_t> m_indexOfId;
    std::vector<std::string> m_names;
    std::vector<uint32_t> m_idOfIndex;
    uint32_t m_unknownIds = 0;
};

// The cells of a cell section of the current form (liquids through the liquid palette) or of the
// second form (liquids through the old liquid numbers), decoded onto count cells: fields are
// written as the section gives them, a front's tag, slope, sub-unit link and entity mark only when
// the cell has a front, a wall's slope and placed mark only when it has a wall.
void DecodeSavedCells(const uint8_t* saved, Unit* cells, size_t count, const NamePalette& blocks,
                      const NamePalette* liquids, const OldIdTable* oldLiquids);
// The cells of a first-form section (old block and liquid numbers), likewise.
void DecodeCellsForm1(const uint8_t* saved, Unit* cells, size_t count, const OldIdTable& oldIds);
// As DecodeSavedCells for cells whose content does not count: every field of every cell is
// written, as if the cells were empty.
void DecodeFreshCells(const uint8_t* saved, Unit* cells, size_t count, const NamePalette& blocks,
                      const NamePalette* liquids);

// Whether a NPC, drop or orb record is written: an object a reader takes back (not nested too
// deeply).
bool EntityRecordWritable(const Kelvane::Json& record);

// What a read of a chunk file found damaged and could not take.
struct ChunkDamage {
    // Nothing of the file could be used (no file, no readable entries, a damaged file of the
    // earlier form).
    bool unreadable = false;
    // Cell sections whose record is damaged (their cells are left empty).
    std::vector<int> cellSections;
    // Sections whose block-entity record is damaged (their stored block entities are lost).
    std::vector<int> blockTagSections;
    // Entity records lost.
    unsigned entities = 0;
    // Bytes past the file's end (nothing of the chunk lost); the file cut short (what lay past the
    // cut is told apart).
    bool pastEnd = false, cutShort = false;
    // The first reason found.
    std::string problem;

    bool Any() const
    {
        return unreadable || pastEnd || cutShort || !cellSections.empty() || !blockTagSections.empty() || entities > 0;
    }
    void Note(const std::string& reason)
    {
        if (problem.empty()) problem = reason;
    }
};

// One entry of a record-form file: where its record lies in the file and what it holds.
struct ChunkRecordEntry {
    uint32_t tag = 0, key = 0, packed = 0, raw = 0;
    // From the file's start.
    size_t offset = 0;
    // The file ends before the record does.
    bool cut = false;
};

// The table of a record-form file, as its head (or its trailer) gives it.
struct ChunkRecordTable {
    int32_t cx = 0, cy = 0;
    std::vector<ChunkRecordEntry> entries;
    // Where the last record ends.
    size_t recordsEnd = 0;
    // The file goes on past its trailer, or ends before it.
    bool pastEnd = false, cutShort = false;
};

class ChunkFiles final : public ChunkSerializer {
public:
    enum SectionTag : int32_t {
        UNITS_FORM1 = 1,
        UNITS_FORM2 = 2,
        UNITS = 3,
        BLOCK_TAGS = 6,
        ENTITIES = 7,
        BLOCK_NAMES = 8,
        LIQUID_NAMES = 9,
    };
    // The version of the record form, and the last of the earlier form's streams.
    static constexpr int32_t WRITE_VERSION = 3;
    static constexpr int32_t EARLIER_FORM_VERSION = 2;
    // The first int32 of a record-form file (a file of the earlier form begins with its byte count).
    static constexpr int32_t RECORD_FORM_MARK = -3;
    // The head (and the trailer): the mark, cx, cy, the record count, the table's packed size and
    // the CRC. Each entry of the table: four uint32.
    static constexpr uint32_t RECORD_HEAD_BYTES = 24;
    static constexpr uint32_t RECORD_ENTRY_BYTES = 16;
    // A cell section's record: its 32 x 32 saved cells.
    static constexpr uint32_t SECTION_CELL_BYTES = SECTION_UNITS * SECTION_UNITS * 16;
    // A file lists at most a record for each section's cells and block entities, the two copies of
    // each palette and MAX_ENTITY_RECORDS entities.
    static constexpr uint32_t MAX_ENTITY_RECORDS = 1u << 16;
    static constexpr uint32_t MAX_RECORDS = 2 * SECTION_COUNT + 4 + MAX_ENTITY_RECORDS;
    // The most one palette, block-entity or entity record inflates to.
    static constexpr uint32_t MAX_PALETTE_BYTES = 4u << 20;
    static constexpr uint32_t MAX_BLOCK_TAG_BYTES = 16u << 20;
    static constexpr uint32_t MAX_ENTITY_BYTES = 1u << 20;
    static constexpr const char* BACKUP_SUFFIX = ".bak";
    static constexpr uint32_t CELL_BYTES = 16;
    static constexpr uint32_t UNITS_BYTES = UNITS_PER_CHUNK * CELL_BYTES;
    // The most an inflated chunk stream may take.
    static constexpr uint32_t MAX_STREAM_BYTES = 32u << 20;
    static constexpr const char* PALETTE_PLACEHOLDER = "StuckHere";

    // The chunk files of the world of that name.
    explicit ChunkFiles(const std::string& worldName, const ChunkFileRegistries& registries = ChunkFileRegistries::Game());
    // The chunk files in a folder of their own.
    static ChunkFiles InFolder(const std::string& folder, const ChunkFileRegistries& registries);

    // ---- the chunk thread's jobs -----------------------------------------------------------
    // Whether chunk (cx, cy) has a file (or a last-good copy) to read: never for rows
    // FIRST_UNSAVED_CHUNK_ROW and deeper.
    bool HasFile(int32_t cx, int32_t cy) override;
    // Reads the chunk's file into the buffer's cells, stored block entities and saved entity
    // lists, mending what is damaged from the last-good copy. False when neither holds anything
    // that can be used: the buffer is then emptied. Cell sections lost in both are left to
    // MendLost.
    bool Load(ChunkBuffer& buffer) override;
    // The cell sections the last Load could take from neither copy, made by the generator with
    // their block entities; furniture cut at their edges is removed whole.
    void MendLost(ChunkBuffer& buffer, ChunkGenerator& generator) override;
    // Whether the last Load found the file damaged or missing (and read what it could around it).
    bool LastLoadMended() const override { return m_lastLoadMended; }
    // Writes the buffer to the chunk's file (atomically: a kill leaves the old file or the new
    // one). Rows FIRST_UNSAVED_CHUNK_ROW and deeper, and a file that could not be read nor moved
    // aside, are not written.
    void Save(ChunkBuffer& buffer) override;
    // Writes the unit's chunk files and its other files (player files) through one SaveJournal in
    // the world folder: a kill leaves every file of the unit old or every one new. False (logged)
    // when the unit did not commit; the old files then stand. The saved cells' buffer goes with
    // the unit, committed or not.
    bool WriteUnit(SaveUnit& unit) override;
    // Whether the saved cells' scratch (one section's) is held: after single saves, never after a
    // unit.
    bool HoldsSavedCells() const { return m_sectionCells != nullptr; }
    // Finishes a unit whose commit a kill interrupted, or throws its staged files away.
    void FinishInterruptedSave() override;
    // The "Zip successfully" and "Unzip successfully" lines are logged while this is on.
    void SetChunkLog(bool on) override { m_chunkLog.store(on, std::memory_order_relaxed); }
    // The chunks whose damaged files were moved aside (or left unread) and generated again.
    std::vector<std::string> TakeRepairs() override;

    // ---- the format, for tools, tests and the fuzzer ---------------------------------------
    Kelvane::IString ChunkPath(int32_t cx, int32_t cy) const;
    const std::string& Folder() const { return m_folder; }
    Kelvane::IString BackupPath(int32_t cx, int32_t cy) const;
    // The file's bytes of the buffer, as Save writes them.
    void WriteFileBytes(ChunkBuffer& buffer, Kelvane::ByteStream& out);
    // The table of a record-form file (from its head, else from its copy at the end); false when
    // neither can be read.
    static bool ReadTable(const uint8_t* data, size_t size, ChunkRecordTable& table, std::string& problem);
    // Its entries alone.
    static bool ReadEntries(const uint8_t* data, size_t size, std::vector<ChunkRecordEntry>& entries,
                            std::string& problem);
    // Reads a file's bytes, either form, into the buffer: every record that is whole is taken,
    // and what is not is told in damage. False when nothing could be taken (damage.unreadable):
    // the buffer is then left as it was.
    bool ReadFileParts(const uint8_t* data, size_t size, ChunkBuffer& buffer, ChunkDamage& damage);
    // The inflated stream of the earlier form, for the tools and tests of old files.
    void WriteChunkStream(ChunkBuffer& buffer, Kelvane::ByteStream& out);
    // Reads an inflated chunk stream into the buffer. False, with the reason, when anything in
    // it is wrong; the buffer is then left as it was.
    bool ReadChunkStream(const uint8_t* data, size_t size, ChunkBuffer& buffer, std::string& problem);
    // Reads a file's bytes, either form, into the buffer; false, with the first reason, when
    // anything in it is damaged.
    bool ReadFileBytes(const uint8_t* data, size_t size, ChunkBuffer& buffer, std::string& problem);
    // The version of the stream read last.
    int32_t ReadVersion() const { return m_readVersion; }
    const NamePalette& BlockNames() const { return m_blockNames; }
    const NamePalette& LiquidNames() const { return m_liquidNames; }

private:
    // What a read takes before the buffer does.
    struct Parsed {
        struct Section {
            const uint8_t* data = nullptr;
            uint32_t size = 0;
            bool found = false;
        };
        std::array<Section, 10> sections{};
        std::vector<std::pair<int, BlockSaverEntity>> blockEntities;
        std::vector<Kelvane::Json> npcs, drops, exps;
        uint32_t unknownKinds = 0;
    };
    // The most repair lines kept between two takes.
    static constexpr size_t MAX_REPAIR_LINES = 16;
    void AddRepair(std::string line);
    // The version, cx, cy and the cell section's tag and length.
    static constexpr unsigned HEAD_BYTES = 20;
    ChunkFiles(std::string folder, const ChunkFileRegistries& registries, int);
    static void WriteHead(const ChunkBuffer& buffer, uint8_t (&head)[HEAD_BYTES]);
    // The palettes of the chunk's cells: ids given indices as they are met in cell order (column
    // by column over the whole chunk), whatever form each section is in; ids no registry holds
    // are logged.
    void NameCells(const Chunk& chunk);
    // One cell's saved form, through palettes that NameCells filled.
    void EncodeCell(const Unit& u, uint8_t* saved) const;
    // Section s's saved cells in section order (SECTION_CELL_BYTES), read from the form it is in;
    // false when every byte is zero (the section is not written).
    bool EncodeSection(const Chunk& chunk, int s, uint8_t* saved) const;
    // The saved cells of a plain buffer (every byte written), the palettes filled first.
    void EncodeCells(const ChunkBuffer& buffer, uint8_t* saved);
    // The file's bytes (the count and the zlib stream); false, with nothing made, for a chunk
    // that is not written (a deep row, or a file kept unread).
    bool EncodeFile(ChunkBuffer& buffer, Kelvane::ByteStream& file);
    // Whether the save of chunk (cx, cy) keeps the file it replaces as the last-good copy (not
    // when that file was found damaged); forgets the mark.
    bool TakeKeepsBackup(int32_t cx, int32_t cy);
    // The palettes, the block entities and the entities.
    void WriteTail(const ChunkBuffer& buffer, Kelvane::ByteStream& out);
    // The file's bytes, read only when no larger than a chunk's file can be; false with the reason.
    bool ReadBounded(const Kelvane::IString& path, Kelvane::ByteStream& file, std::string& problem);
    bool ReadEarlierForm(const uint8_t* data, size_t size, ChunkBuffer& buffer, std::string& problem);
    bool ReadRecords(const uint8_t* data, size_t size, ChunkBuffer& buffer, ChunkDamage& damage);
    // The file (or its last-good copy) into the buffer, mending one with the other.
    bool LoadMended(ChunkBuffer& buffer, const Kelvane::IString& path, const Kelvane::IString& backup);
    // The damaged file's bytes copied beside it; false when they could not be.
    bool CopyDamagedAside(const Kelvane::IString& path, const Kelvane::ByteStream& bytes);
    bool ParseBlockTags(const uint8_t* data, uint32_t size, const ChunkBuffer& buffer, Parsed& parsed,
                        std::string& problem);
    bool ParseEntities(const uint8_t* data, uint32_t size, int32_t version, Parsed& parsed, std::string& problem);
    // The parsed block entities (but those of the skipped sections) and entity lists into the
    // buffer, in place of what it held.
    void TakeParsed(Parsed& parsed, ChunkBuffer& buffer, const std::vector<int>* skipped);
    // With groups, each section's group as {section, first byte, end} in out.
    void WriteBlockTags(const ChunkBuffer& buffer, Kelvane::ByteStream& out,
                        std::vector<std::array<unsigned, 3>>* groups = nullptr);
    void WriteEntities(const ChunkBuffer& buffer, Kelvane::ByteStream& out);
    bool ChunkLog() const { return m_chunkLog.load(std::memory_order_relaxed); }

    std::string m_folder;
    ChunkFileRegistries m_registries;
    // Per block id: its fronts are written with tag 0 (blocks that fall).
    std::vector<uint8_t> m_untaggedFronts;
    NamePalette m_blockNames;
    NamePalette m_liquidNames;
    int32_t m_readVersion = 0;
    std::atomic<bool> m_chunkLog{false};
    // Chunks whose file failed to read and could not be copied aside: not written over.
    std::set<std::pair<int32_t, int32_t>> m_keptUnread;
    // Chunks whose file was found damaged: its next save does not make it the last-good copy.
    std::set<std::pair<int32_t, int32_t>> m_damagedFiles;
    // The cell sections the last Load took from neither copy.
    std::vector<int> m_lostSections;
    bool m_lastLoadMended = false;
    // Written by the chunk thread's reads, taken by the server thread.
    std::mutex m_repairsMutex;
    std::vector<std::string> m_repairs;
    // One section's saved cells, the chunk being written a section at a time; released when a
    // unit is written.
    std::unique_ptr<uint8_t[]> m_sectionCells;
};

} // namespace WorldNS
