#pragma once
// PlayerNS::SaveRecord: a player's state between sessions, one optional value per field (applying
// a record changes only the fields it holds). The server captures it from the live player when
// its session closes and on every world save, and a joining player takes the record of its file.
//
// Player files ("<data>/worlds/<world>/players/<name>.dat") also hold the player's inventories,
// buffs, advancements and script data, whose forms come with item stacks; until then no player
// file is written or read here (SaveToFile and Load refuse, with a warning), and a player's state
// lasts as long as the hosted world runs.
#include <cstdint>

#include "type/kvstring.h"
#include "utils/kvjson.h"

namespace PlayerNS {

class Entity;

template <class V>
struct SaveField {
    V value{};
    bool present = false;

    void Set(V v)
    {
        value = v;
        present = true;
    }
};

class SaveRecord {
public:
    SaveField<double> x, y;
    SaveField<bool> isSpawning, hasSpawn;
    SaveField<bool> dying; // captured only; a player saved while dying comes back spawning
    SaveField<int32_t> spawnXi, spawnYi;
    SaveField<int32_t> health, maxHealth, mana, maxMana, foodSaturation, hunger, expLevel, remainExp;
    SaveField<int32_t> gameMode, commandGameMode, op;
    // The player scripts' "Save" results ({"__global": {module: value}}); present only when not
    // null.
    SaveField<Kelvane::Json> scriptData;
    // The account name: it names the file.
    Kelvane::IString name;

    // Every field from the live player, all present (the script data apart).
    void Capture(const Entity& player);
    // The script data from the player's scripts of its side (the "Save" hooks run).
    void CaptureScripts(Entity& player);
    // Writes every present field into the player; present script data go to the player's
    // "Load" hooks.
    void Apply(Entity& player) const;
    // Whether the player must be placed at a spawn point when it joins: spawning, or saved while
    // dying.
    bool JoinsSpawning() const;

    // The player file of a player in a world; empty when either name cannot be a file name (so
    // no path leaves the world's "players" folder).
    static Kelvane::IString FilePath(const Kelvane::IString& worldName, const Kelvane::IString& playerName);
    // Whether the world has a player file for the name (a valid one).
    static bool Exists(const Kelvane::IString& worldName, const Kelvane::IString& playerName);
    // Not written yet (see above): logs a warning and answers false.
    bool SaveToFile(const Kelvane::IString& worldName) const;
    // Not read yet (see above): logs a warning and answers false, the record unchanged. A join
    // whose player has a file must not treat the player as new: saving it later would overwrite
    // the file.
    bool Load(const Kelvane::IString& worldName, const Kelvane::IString& playerName);
};

} // namespace PlayerNS
