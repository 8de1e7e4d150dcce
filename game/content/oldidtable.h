#pragma once
// OldIdTable: the conversion of numeric ids of earlier editions to current ids, read once from
// the asset "assets/data/oldIDs.json" after every mod's names are registered.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace Kelvane {
class Json;
}

class OldIdTable {
public:
    enum Kind : int {
        BLOCKS = 0,           // entry number -> current block id
        BLOCK_ENTRY_START = 1, // old block id -> entry number of its variant 0, -1 where none
        ITEMS = 2,
        NPCS = 3,
        BUFFS = 4,
        ADVANCEMENTS = 5,
        ENCHANTMENTS = 6,
        SKINS = 7,
        LIQUIDS = 8,
        KIND_COUNT = 9,
    };
    // Old ids of earlier editions were small; a larger one in the file is refused rather than
    // grow a table to its size.
    static constexpr int MAX_OLD_ID = 65535;
    static constexpr const char* ASSET_PATH = "assets/data/oldIDs.json";

    // Reads the asset; a missing file gives empty tables. A name that is not registered, or an
    // old id outside 0 to MAX_OLD_ID, throws std::runtime_error naming the file.
    void Load();
    void LoadFromJson(const Kelvane::Json& document, const std::string& fileName);

    // The current id of an old id; 0 for an old id outside the table or a slot without an id.
    int Convert(Kind kind, int oldId) const;
    // A legacy block: the block ids entry at (entry start of the old id) + variant, 0 when any
    // index is out of range.
    int ConvertBlock(int oldId, int variant) const;
    const std::vector<int32_t>& Table(Kind kind) const { return m_tables[kind]; }
    void Clear();

private:
    std::array<std::vector<int32_t>, KIND_COUNT> m_tables;
};

extern OldIdTable g_oldIdTable;
