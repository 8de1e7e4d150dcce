#pragma once
// The block-entity kinds: their numbers, names and the description a block record carries.
#include <cstdint>
#include <string>

namespace BlockNS {

enum EntityKind : int32_t {
    KIND_NONE = 0,
    KIND_STORAGE = 1,
    KIND_SHOOTER = 2,
    KIND_SMELT = 3,
    KIND_TOWER = 4,
    KIND_BREW = 5,
    KIND_MODDER = 6,
    KIND_MOD = 7,
    KIND_ELECTRIC_STORAGE = 19,
    KIND_LAST = 19
};

// The kind's name ("Storage" ... "ElectricStorage"); "" outside 1..19.
const char* EntityKindName(int32_t kind);
// The kind of a name, 0 when it names none.
int32_t EntityKindOfName(const std::string& name);
// Kinds whose entities carry a scripted type id that tells them apart (the modder and the
// scripted entity).
inline bool KindKeepsId(int32_t kind) { return kind == KIND_MODDER || kind == KIND_MOD; }
// Kinds that this build makes entities of.
inline bool KindBuilt(int32_t kind) { return kind >= KIND_STORAGE && kind <= KIND_LAST; }
// Native kinds: named by their kind name in records, saved in their own form (every built kind
// but the scripted entity, whose data come from its script).
inline bool KindIsNative(int32_t kind) { return KindBuilt(kind) && kind != KIND_MOD; }

// What a block record says of its entity: the kind, the scripted type id, and whether it has one.
struct EntityDescription {
    int32_t kind = 0;
    int32_t id = 0;
    bool present = false;
};

} // namespace BlockNS
