/*
 * Copies fixed name and number rows into global dictionaries and, for game modes and permission
 * levels, into completion tries as well. Look-ups through Get throw until FillBuiltInNameTables
 * has run. BindWellKnownNames runs the caller's steps and rewords a failure, and
 * ClearBuiltInNameTables undoes the filling.
 */
#include "content/builtinnames.h"

#include <exception>
#include <stdexcept>

#include "type/kvstring.h"

NameDictionary GameModeNames;
NameDictionary PermissionLevelNames;
NameDictionary CommandParameterKindNames;

// The position is the colour number, so the order must stay: index 3 gives "light_blue", hence
// "wool_light_blue".
const std::array<const char*, 16> DyeColorNames = {"white", "orange", "magenta", "light_blue",
                                                   "yellow", "lime", "pink", "gray",
                                                   "light_gray", "cyan", "purple", "blue",
                                                   "brown", "green", "red", "black"};
const std::string EditionTitle = "Vorrelite Edition";
int32_t g_inventoryAdvancementId = 0;

int32_t NameDictionary::Get(const std::string& name) const
{
    // Find returns a pointer, so a stored 0, as for "survival", is told apart from a missing name.
    const int32_t* value = Find(name);
    if (!value) throw std::runtime_error(Kelvane::IString("Cannot get value from key: \"%s\"\n", name.c_str()).Str());
    return *value;
}

NameTrie& CompletionTrie(TrieKind kind)
{
    // Built on the first call, so no start-up order matters; at() throws std::out_of_range if
    // COUNT itself is passed.
    static std::array<NameTrie, static_cast<size_t>(TrieKind::COUNT)> tries;
    return tries.at(static_cast<size_t>(kind));
}

namespace {

using Row = EnumNameTable::Row;

const Row kGameModes[] = {{"survival", 0}, {"creative", 1}, {"adventure", 2}};
const Row kPermissionLevels[] = {{"any", 0}, {"admin", 1}, {"master", 2}, {"developer", 3}};
const Row kCommandParameterKinds[] = {
    {"CP_NO_PARAMETER", 0}, {"CP_STRING", 1},      {"CP_INTEGER", 2},      {"CP_DOUBLE", 3},
    {"CP_POSITION_CELL_X", 4}, {"CP_POSITION_CELL_Y", 5}, {"CP_PLAYER", 6}, {"CP_BUFF", 7},
    {"CP_ITEM", 8},         {"CP_NPC", 9},         {"CP_PROJECTILE", 10},  {"CP_EFFECT", 11},
    {"CP_ADVANCE", 12},     {"CP_SOUND", 13},      {"CP_MUSIC", 14},       {"CP_ENCHANTMENT", 15},
    {"CP_GAME_MODE", 16}};

template <size_t N>
void FillWithTrie(NameDictionary& dictionary, const Row (&rows)[N], TrieKind trie)
{
    for (const Row& row : rows) {
        dictionary.Insert(row.name, row.value);
        CompletionTrie(trie).Insert(row.name);
    }
}

} // namespace

void FillBuiltInNameTables()
{
    FillWithTrie(GameModeNames, kGameModes, TrieKind::GAME_MODES);
    FillWithTrie(PermissionLevelNames, kPermissionLevels, TrieKind::PERMISSION_LEVELS);
    // Dictionary only: TrieKind has no entry for parameter kinds.
    CommandParameterKindNames.Fill(kCommandParameterKinds);
}

void BindWellKnownNames(const std::vector<WellKnownStep>& steps)
{
    try {
        // Nothing is rolled back on a throw: what earlier steps bound stays bound.
        for (WellKnownStep step : steps) step();
    } catch (const std::exception& e) {
        throw std::runtime_error(Kelvane::IString("An error occurred while getting the hardcoded IDs:\n%s", e.what()).Str());
    }
}

void ClearBuiltInNameTables()
{
    GameModeNames.Clear();
    PermissionLevelNames.Clear();
    CommandParameterKindNames.Clear();
    // Covers every kind below COUNT, not just the two tries filled above.
    for (int i = 0; i < static_cast<int>(TrieKind::COUNT); ++i) CompletionTrie(static_cast<TrieKind>(i)).Clear();
    g_inventoryAdvancementId = 0;
}
