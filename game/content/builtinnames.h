#pragma once
// Names built into the program rather than defined by mods: game modes, permission levels,
// command parameter kinds, dye colours and the edition title; the completion tries beside the
// registries; and the binding of the well-known content names that native code refers to.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "content/nametrie.h"
#include "content/enumnametables.h"

// A name-to-value dictionary whose look-up failure reads "Cannot get value from key".
class NameDictionary : public EnumNameTable {
public:
    // The value of the name; a missing name throws "Cannot get value from key: \"%s\"\n".
    int32_t Get(const std::string& name) const;
};

extern NameDictionary GameModeNames;
extern NameDictionary PermissionLevelNames;
extern NameDictionary CommandParameterKindNames;

// The registries whose names feed a completion trie for command arguments.
enum class TrieKind : int {
    BUFFS, COMMANDS, GAME_MODES, PERMISSION_LEVELS, ITEMS, ADVANCEMENTS, NPCS, PROJECTILES, EFFECTS,
    ENCHANTMENTS, LIQUIDS, SOUNDS, SOUND_GROUPS, COUNT
};
NameTrie& CompletionTrie(TrieKind kind);

// Indexed by dye colour 0 to 15; "wool_" + a name names the wool item of that colour.
extern const std::array<const char*, 16> DyeColorNames;
// The current game edition.
extern const std::string EditionTitle;
// The id of the advancement "inventory", set while the well-known names are bound.
extern int32_t g_inventoryAdvancementId;

// Game modes and permission levels (each also into its trie), then the command parameter kinds.
void FillBuiltInNameTables();
// A step that binds the well-known names of one kind (GetID on its root registry).
using WellKnownStep = void (*)();
// Runs the steps in order: the content names native code refers to. A name no loaded mod
// registered throws "An error occurred while getting the hardcoded IDs:\n%s", and the steps
// after the failing one do not run.
void BindWellKnownNames(const std::vector<WellKnownStep>& steps);
// Empties the dictionaries and tries (the game data's release).
void ClearBuiltInNameTables();
