#pragma once
// EnchantmentRegistry: the enchantments mods name in "data\enchantments.json" (an array of
// objects mapping names to data objects) and in their "enchantments" object folder. The register
// phase gives the names their ids; the initialize phase reads each record: the highest level the
// enchanting table gives, the lowest table level that may choose it, whether the table never
// chooses it, the tool types it applies to and the enchantments it conflicts with.
//
// Levels are what a stack holds in 8 bits: a level outside 0..255 in the data is refused with the
// key named (the loader adds the file).
//
// Filled on the loading thread before the game data are marked loaded; only read afterwards.
#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

#include "content/contentstore.h"

namespace Kelvane {
class Json;
}
class Mod;

struct EnchantmentData {
    static constexpr int32_t MAX_LEVEL = 255;

    int32_t allowMaxLevel = 0;
    int32_t minCreatingLevel = 0;
    bool noCreating = false;
    std::unordered_set<std::string> toolTypes;
    std::vector<int32_t> conflicts;

    bool IsToolTypeValid(const std::string& toolType) const { return toolTypes.count(toolType) != 0; }
};

class EnchantmentRegistry : public ContentStore {
public:
    EnchantmentRegistry();
    ~EnchantmentRegistry() override;
    EnchantmentRegistry(const EnchantmentRegistry&) = delete;
    EnchantmentRegistry& operator=(const EnchantmentRegistry&) = delete;

    // Register phase of one mod: the names of the file (elements and members in order), then of
    // the folder. Errors "data\enchantments.json Register Error:\n..." or "<path> Register Error".
    void Register(Mod& mod);
    void RegisterName(Mod& mod, const std::string& name);
    // Initialize phase: the records of the file (its errors read "Register Error" here too), then
    // of the folder ("<path> Initialize Error:\n...").
    void Initialize(Mod& mod);
    // One data object into the record of the name's id; other keys are ignored.
    void ReadEnchantmentData(Mod& mod, const std::string& name, const Kelvane::Json& data);

    // The highest enchantment id.
    int32_t Count() const { return static_cast<int32_t>(m_records.size()) - 1; }
    // The record of an id from 1 to Count(), else null.
    const EnchantmentData* Find(int32_t id) const;
    // A pair conflicts when either record lists the other; false for an id without a record.
    bool IsConflict(int32_t a, int32_t b) const;
    // The ids the enchanting table may choose at a level: not "noCreating", "minCreatingLevel" at
    // most the level.
    std::vector<int32_t> Candidates(int32_t level) const;
    // Sizes the table to count + 1 records (tools and tests without a mod).
    void Resize(int32_t count);
    EnchantmentData& At(int32_t id);

private:
    std::vector<EnchantmentData> m_records;
};

// The registry while the game's content stores exist, else null.
extern EnchantmentRegistry* g_enchantmentRegistry;

// The enchantments native code refers to by id; 0 until bound.
struct WellKnownEnchantmentIds {
    int32_t silkTouch = 0;
    int32_t fortune = 0;
    int32_t unbreaking = 0;
    int32_t efficiency = 0;
    int32_t looting = 0;
};
extern WellKnownEnchantmentIds g_wellKnownEnchantments;

// The 32 names every game has, in binding order.
const std::vector<std::string>& WellKnownEnchantmentNameList();
// Binds them through the root registry; the first missing name throws
// "Cannot get id from key: \"%s\"\n".
void WellKnownEnchantmentNames();
void ClearWellKnownEnchantmentNames();
