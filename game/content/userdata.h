#pragma once
// Mod user data: the typed fields a mod declares for its block entities, effects, NPCs,
// projectiles, item kinds, recipe kinds and mod UIs ("modData" / "exData") and the registry of
// those types. The value every object of such a kind carries is items/userdata.h (its item slots
// are the items' legacy slots).
#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/builtinnames.h"

namespace Kelvane {
class ByteStream;
class Json;
} // namespace Kelvane

namespace UserDataKind {
enum : int {
    INT = 0, DOUBLE = 1, BOOL = 2, ITEM_SLOT = 3, STRING = 4, BLOCK_ENTITY_REF = 5, NPC_REF = 6, PROJECTILE_REF = 7,
    PLAYER_REF = 8, COUNT = 9
};
}

struct UserDataField {
    int32_t kind = 0;
    std::string name;
    int32_t index = 0; // first slot of the field within its kind
    int32_t count = 1; // slots
    bool isArray = false;
};

struct UserDataType {
    std::array<int32_t, UserDataKind::COUNT> counts{};
    std::string fullName; // "UserData__" + mod id + "__" + kind word + "__" + type name
    std::string modId;
    std::string typeName;
    std::unordered_set<std::string> names;      // its own name and those of the types it copies
    std::unordered_set<std::string> fieldNames; // inherited ones included
    std::vector<UserDataField> fields;          // the base type's first, then in declaration order
};

class UserDataTypes {
public:
    // A type may hold at most this many slots of one kind, so no definition can make every object
    // of its kind allocate without bound.
    static constexpr int32_t MAX_SLOTS_PER_KIND = 4096;

    UserDataTypes();

    // Defines a type from a JSON array of [type, field name] entries ("int", "double[4]",
    // ...), as a copy of type base when base > 0; returns its index (1, 2, ... in definition
    // order; 0 is the empty type). Failures throw std::runtime_error; the type appended so far
    // stays.
    int DefineFromJson(const Kelvane::Json& fields, int base, const std::string& modId, const std::string& kindWord,
                       const std::string& typeName);
    // The type of an index; an index that names no type throws std::out_of_range.
    const UserDataType& Get(int index) const;
    int Count() const { return static_cast<int>(m_types.size()); }

    // Field kind names: "int" 0, "double" 1, "bool" 2, "ItemSlot" 3, "string" 4,
    // "BlockEntityRef" 5, "NpcRef" 6, "ProjectileRef" 7, "PlayerRef" 8.
    NameDictionary kinds;

private:
    // A deque: defining a type never moves the others.
    std::deque<UserDataType> m_types;
};

// The registry of the loaded game data; created by the loading thread before the mods load.
extern UserDataTypes* g_userDataTypes;
