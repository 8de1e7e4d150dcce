#pragma once
// ChunkFiles: the chunk files of one world, "<data>/worlds/<world>/chunks/<cx>.<cy>.dat", read and
// written on the chunk thread.
//
// A file is an int32 byte count and one zlib stream. Inflated, it is int32 version (2 when
// written), int32 cx, int32 cy, then sections back to back, each an int32 tag, an int32 length
// and that many bytes; a reader takes the first section of each tag, in any order:
//   3 Units         1024 x 1024 saved cells (16 bytes each, cell order) -- always written, first
//   8 BlockNames    the block name palette (fronts and walls) -- second
//   9 LiquidNames   the liquid name palette -- third
//   6 BlockTags     the sections' stored block entities -- fourth, when there are any
//   7 Entities      the chunk's NPCs, drops and experience orbs -- last
//   1, 2            the cells of the two earlier forms, read only
// Cells store small palette indices, and the palettes the registry names, so a world survives
// mods that come and go: a name no longer registered reads back as nothing.
//
// A file is read whole or not at all. Everything it says is checked -- the sizes, every section
// length, the cell section's exact size, the palettes, every block entity group's section, count
// and records, the entities document -- and a payload that does not inflate or inflates past
// 32 MiB, like any other fault, counts the file as damaged: it is moved aside to
// "<file>.damaged" (".damaged.1", ... when taken), the reason logged, and Load returns false so
// that the chunk is generated afresh. A file that could not be moved aside is never written over
// while the server runs. Chunks of row FIRST_UNSAVED_CHUNK_ROW and deeper are never written, and
// their files never read.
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
    static constexpr int32_t WRITE_VERSION = 2;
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
    // Whether chunk (cx, cy) has a file to read: never for rows FIRST_UNSAVED_CHUNK_ROW and deeper.
    bool HasFile(int32_t cx, int32_t cy) override;
    // Reads the chunk's file into the buffer's cells, stored block entities and saved entity
    // lists. False when the file is missing or damaged (a damaged one is moved aside): the buffer
    // is then emptied.
    bool Load(ChunkBuffer& buffer) override;
    // Writes the buffer to the chunk's file (atomically: a kill leaves the old file or the new
    // one). Rows FIRST_UNSAVED_CHUNK_ROW and deeper, and a file that could not be read nor moved
    // aside, are not written.
    void Save(ChunkBuffer& buffer) override;
    // Writes the unit's chunk files and its other files (player files) through one SaveJournal in
    // the world folder: a kill leaves every file of the unit old or every one new. False (logged)
    // when the unit did not commit; the old files then stand. The saved cells' buffer goes with
    // the unit, committed or not.
    bool WriteUnit(SaveUnit& unit) override;
    // Whether the saved cells' buffer (16 MiB) is held: after single saves, never after a unit.
    bool HoldsSavedCells() const { return m_savedCells != nullptr; }
    // Finishes a unit whose commit a kill interrupted, or throws its staged files away.
    void FinishInterruptedSave() override;
    // The "Zip successfully" and "Unzip successfully" lines are logged while this is on.
    void SetChunkLog(bool on) override { m_chunkLog.store(on, std::memory_order_relaxed); }
    // The chunks whose damaged files were moved aside (or left unread) and generated again.
    std::vector<std::string> TakeRepairs() override;

    // ---- the format, for tools, tests and the fuzzer ---------------------------------------
    Kelvane::IString ChunkPath(int32_t cx, int32_t cy) const;
    const std::string& Folder() const { return m_folder; }
    // The inflated chunk stream of the buffer.
    void WriteChunkStream(const ChunkBuffer& buffer, Kelvane::ByteStream& out);
    // Reads an inflated chunk stream into the buffer. False, with the reason, when anything in
    // it is wrong; the buffer is then left as it was.
    bool ReadChunkStream(const uint8_t* data, size_t size, ChunkBuffer& buffer, std::string& problem);
    // Reads a file's bytes (the int32 count and the zlib stream) into the buffer; as
    // ReadChunkStream.
    bool ReadFileBytes(const uint8_t* data, size_t size, ChunkBuffer& buffer, std::string& problem);
    // The version of the stream read last.
    int32_t ReadVersion() const { return m_readVersion; }
    const NamePalette& BlockNames() const { return m_blockNames; }
    const NamePalette& LiquidNames() const { return m_liquidNames; }

private:
    struct Parsed;
    // The most repair lines kept between two takes.
    static constexpr size_t MAX_REPAIR_LINES = 16;
    void AddRepair(std::string line);
    // The version, cx, cy and the cell section's tag and length.
    static constexpr unsigned HEAD_BYTES = 20;
    ChunkFiles(std::string folder, const ChunkFileRegistries& registries, int);
    static void WriteHead(const ChunkBuffer& buffer, uint8_t (&head)[HEAD_BYTES]);
    // The saved cells (every byte written), the palettes filled as ids are met.
    void EncodeCells(const ChunkBuffer& buffer, uint8_t* saved);
    // The file's bytes (the count and the zlib stream); false, with nothing made, for a chunk
    // that is not written (a deep row, or a file kept unread).
    bool EncodeFile(ChunkBuffer& buffer, std::unique_ptr<uint8_t[]>& file, size_t& size);
    // The palettes, the block entities and the entities.
    void WriteTail(const ChunkBuffer& buffer, Kelvane::ByteStream& out);
    bool ReadFile(const Kelvane::IString& path, ChunkBuffer& buffer, std::string& problem);
    bool ParseBlockTags(const uint8_t* data, uint32_t size, const ChunkBuffer& buffer, Parsed& parsed,
                        std::string& problem);
    bool ParseEntities(const uint8_t* data, uint32_t size, int32_t version, Parsed& parsed, std::string& problem);
    void WriteBlockTags(const ChunkBuffer& buffer, Kelvane::ByteStream& out);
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
    // Chunks whose file failed to read and could not be moved aside: not written over.
    std::set<std::pair<int32_t, int32_t>> m_keptUnread;
    // Written by the chunk thread's reads, taken by the server thread.
    std::mutex m_repairsMutex;
    std::vector<std::string> m_repairs;
    // The saved form of the cells of the chunk being written; released when a unit is written.
    std::unique_ptr<uint8_t[]> m_savedCells;
};

} // namespace WorldNS
