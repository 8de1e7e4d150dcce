/*
 * Translates old numeric ids into the current ids of the root registries, using lists of name and
 * old id pairs read from a JSON asset. Loading resolves each name through its kind's root, so the
 * names must be registered before Load runs. Most kinds use one table indexed by old id. Blocks
 * use two: BLOCK_ENTRY_START gives the first entry of an old id, and the variant is added to it to
 * index BLOCKS. Look-ups answer 0 where there is no current id.
 */
#include "content/oldidtable.h"

#include <exception>
#include <stdexcept>

#include "content/modjson.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "type/kvstring.h"
#include "utils/kvassetmanager.h"
#include "utils/kvjson.h"

using Kelvane::IString;
using Kelvane::Json;

OldIdTable g_oldIdTable;

namespace {

struct KeyRow {
    const char* key;
    OldIdTable::Kind table;
    int modKind;
};

// "emchantments" is the file's own spelling.
const KeyRow kKeys[] = {
    {"blocks", OldIdTable::BLOCKS, ModKind::BLOCK},
    {"items", OldIdTable::ITEMS, ModKind::ITEM},
    {"npcs", OldIdTable::NPCS, ModKind::NPC},
    {"buffs", OldIdTable::BUFFS, ModKind::BUFF},
    {"advancements", OldIdTable::ADVANCEMENTS, ModKind::ADVANCEMENT},
    {"emchantments", OldIdTable::ENCHANTMENTS, ModKind::ENCHANTMENT},
    {"skins", OldIdTable::SKINS, ModKind::SKIN},
    {"liquids", OldIdTable::LIQUIDS, ModKind::LIQUID},
};

// A value that is not a number counts as 0. The range check also bounds memory, since GrowTo sizes
// a table by the largest id it is given.
int ReadOldId(const Json& value, const std::string& name, const char* key)
{
    const int oldId = value.IsNumber() ? value.ToInt() : 0;
    if (oldId < 0 || oldId > OldIdTable::MAX_OLD_ID)
        throw std::runtime_error(IString("Old id %d of \"%s\" in \"%s\" lies outside 0 to %d.\n", oldId, name.c_str(),
                                         key, OldIdTable::MAX_OLD_ID)
                                     .Str());
    return oldId;
}

// Grows the table to index + 1 with empty (-1) slots.
void GrowTo(std::vector<int32_t>& table, int index)
{
    // The filler is -1 because 0 is a real value in BLOCK_ENTRY_START: the first block entry.
    if (static_cast<size_t>(index) >= table.size()) table.resize(static_cast<size_t>(index) + 1, -1);
}

} // namespace

void OldIdTable::Load()
{
    const IString text = Kelvane::AssetManager::ReadAsString(ASSET_PATH);
    if (text.Empty()) return;
    LoadFromJson(ParseModJson(text.Str(), ASSET_PATH), ASSET_PATH);
}

void OldIdTable::LoadFromJson(const Json& document, const std::string& fileName)
{
    try {
        for (const KeyRow& row : kKeys) {
            const Json* list = document.TryGetMember(row.key);
            if (!list || !list->IsArray()) continue;
            const NameIdMapper& root = RootRegistry(row.modKind);
            std::vector<int32_t>& table = m_tables[row.table];
            // Starting from 0 means that old block id 0 gets no start, so ConvertBlock gives 0 for
            // it.
            int previousOldId = 0;
            for (const Json& entry : list->Elements()) {
                const std::string name = entry[0].ToString();
                const int currentId = root.GetID(name);
                const int oldId = ReadOldId(entry[1], name, row.key);
                if (row.table != BLOCKS) {
                    // An id is stored only when the table must grow to reach it, so of two entries
                    // with the same id the first one stays.
                    if (static_cast<size_t>(oldId) >= table.size()) {
                        GrowTo(table, oldId);
                        table[static_cast<size_t>(oldId)] = currentId;
                    }
                    continue;
                }
                // Consecutive entries of one old id are its variants 0, 1, 2 ... in order.
                const int entryNumber = static_cast<int>(table.size());
                // Old ids 1, 2, 2, 3 become entries 0 to 3, with starts 0, 1 and 3 for ids 1, 2
                // and 3; ConvertBlock(2, 1) then reads entry 1 + 1 = 2.
                table.push_back(currentId);
                if (oldId != previousOldId) {
                    previousOldId = oldId;
                    std::vector<int32_t>& start = m_tables[BLOCK_ENTRY_START];
                    if (static_cast<size_t>(oldId) >= start.size()) {
                        GrowTo(start, oldId);
                        start[static_cast<size_t>(oldId)] = entryNumber;
                    }
                }
            }
        }
    } catch (const std::exception& e) {
        throw std::runtime_error(fileName + " Register Error:\n" + e.what());
    }
}

// For BLOCKS the number is an entry index rather than an old id; ConvertBlock works it out.
int OldIdTable::Convert(Kind kind, int oldId) const
{
    const std::vector<int32_t>& table = m_tables[kind];
    if (oldId < 0 || static_cast<size_t>(oldId) >= table.size()) return 0;
    const int32_t id = table[static_cast<size_t>(oldId)];
    return id < 1 ? 0 : id;
}

int OldIdTable::ConvertBlock(int oldId, int variant) const
{
    const std::vector<int32_t>& start = m_tables[BLOCK_ENTRY_START];
    if (oldId < 0 || static_cast<size_t>(oldId) >= start.size() || variant < 0) return 0;
    const int64_t entry = static_cast<int64_t>(start[static_cast<size_t>(oldId)]) + variant;
    // The start is tested by itself because -1 plus variant 1 would otherwise point at entry 0.
    // The sum is 64 bits wide, so a huge variant cannot overflow it.
    if (start[static_cast<size_t>(oldId)] < 0 || entry > INT32_MAX) return 0;
    return Convert(BLOCKS, static_cast<int>(entry));
}

// Needed before loading again: block entries are appended, and ids already within a table are not
// overwritten.
void OldIdTable::Clear()
{
    for (std::vector<int32_t>& table : m_tables) table.clear();
}
