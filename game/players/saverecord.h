#pragma once
// PlayerNS::SaveRecord: a player's state between sessions, one optional value per field (applying
// a record changes only the fields it holds). The server captures it from the live player when
// its session closes and on every world save, and a joining player takes the record of its file.
//
// The player file "<data>/worlds/<world>/players/<name>.dat" is an encoded save file
// (world/encodedfile.h) of mode 2 whose payload is the record's JSON in flat form
// (utils/kvflatjson.h). Files of mode 1 (older ones) hold the JSON as text and are read, never
// written. A file is replaced whole (never torn by a kill); reading keeps the last good content
// as "<name>.dat.bak" and falls back to it when the file is damaged. A file that cannot be read
// with its backup is left where it is: its player's join is refused, so no fresh player is ever
// saved over it.
//
// Inventories travel as their JSON forms ({slotCount, stacks: [{index, stack}]}), which the record
// holds flat: a capture writes the five into one document and the file is written around it; a
// read keeps them where the file has them. No tree is built for them either way. Applying one
// fills the player's inventory of fixed size whatever slot count the file states, skipping (and
// logging) the entries it cannot take. Besides the four inventories of the format, the file keeps
// the stack on the cursor under "mouse": a stack held when the player leaves is never lost.
#include <cstdint>
#include <memory>
#include <string>

#include "type/kvstring.h"
#include "utils/kvbytestream.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

namespace PlayerNS {

class Entity;

template <class V>
struct SaveField {
    V value{};
    bool present = false;

    void Set(V v)
    {
        value = std::move(v);
        present = true;
    }
};

// An inventory's JSON form, held flat: a value of a flat document that the record's forms share
// (the one a capture writes them into, or the document of the file they were read from).
struct InventoryForm {
    bool present = false;
    std::shared_ptr<const Kelvane::FlatJson> document;
    // Where the value's records start in the document's structure, and where they end.
    unsigned start = 0, end = 0;
    // Whether the document holds nothing but forms (a capture's, or one of its own): a file
    // written around it can take its data whole.
    bool whole = false;

    // The form of value, in a document of its own.
    void Set(const Kelvane::Json& value);
    // The form as a tree; null when absent.
    Kelvane::Json Value() const;
    // Makes reader read the document, standing at the value.
    void Read(Kelvane::FlatJson& reader) const;
};

class SaveRecord {
public:
    // What reading a player file came to.
    enum class LoadResult {
        LOADED,     // the file (or its backup) was read into the record
        MISSING,    // the player has no file: a new player
        UNREADABLE, // neither the file nor its backup can be read: the join must be refused
    };

    SaveField<double> x, y;
    SaveField<bool> isSpawning, hasSpawn;
    SaveField<bool> dying; // captured only; a player saved while dying comes back spawning
    SaveField<int32_t> spawnXi, spawnYi;
    SaveField<int32_t> health, maxHealth, mana, maxMana, foodSaturation, hunger, expLevel, remainExp;
    SaveField<int32_t> gameMode, commandGameMode, op;
    // The buff list and the advancement record (the finished names, names no loaded mod
    // registers kept) in their JSON forms.
    SaveField<Kelvane::Json> buffs, advancements;
    // The inventories' JSON forms.
    InventoryForm backpack, equipment, ender, trash, mouse;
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
    // The record of the live player, script data included, as JSON text (what a script's
    // GetSaveString gives); no file is written.
    static std::string SaveString(Entity& player);

    // ---- JSON forms -------------------------------------------------------------------------
    // Every key, present or not (a field not present is written with the value it holds).
    Kelvane::Json ToJson() const;
    // The flat form of ToJson's value, written straight into the codec.
    void EncodeFlat(Kelvane::FlatJson& codec) const;
    // The current form: every key present sets its field, whatever its type (a wrong type reads
    // as false, 0 or null). Maximum health and mana are raised to 100 when they are below it.
    void FromJson(const Kelvane::Json& json);
    // The same, taking the values out of json instead of copying them.
    void FromJson(Kelvane::Json&& json);
    // The same, read from the root of a stored flat document; the inventories' forms stay in it.
    // False when the root is no object; malformed records throw as FlatJson's reading does.
    bool DecodeFlat(const std::shared_ptr<const Kelvane::FlatJson>& document);
    // The older text form ("advances" for the advancements, legacy slot arrays for backpack,
    // equipment and ender; "trash" and "tagData" ignored). False when the text is no JSON object.
    bool FromLegacyText(const std::string& text);

    // ---- the player file ----------------------------------------------------------------------
    // The player file of a player in a world; empty when either name cannot be a file name (so
    // no path leaves the world's "players" folder).
    static Kelvane::IString FilePath(const Kelvane::IString& worldName, const Kelvane::IString& playerName);
    // Whether the world keeps a file for the player: the file or its backup (a player whose file
    // was lost but whose backup is there is no new player).
    static bool Exists(const Kelvane::IString& worldName, const Kelvane::IString& playerName);
    // The file's bytes for this record: the encoded container around the flat JSON payload.
    void WriteFile(Kelvane::ByteStream& out) const;
    // Whether the player's file has a backup. Reading a file makes its backup; a file saved
    // before it was ever read gets one with its first save (the file's first content), so that a
    // damaged file always has a whole one to fall back to.
    static bool HasBackup(const Kelvane::IString& worldName, const Kelvane::IString& playerName);
    // Writes the player file of the record's name, replacing the old one whole, and its backup
    // when it has none. False (logged) when it cannot be written; the old file is then unchanged.
    bool SaveToFile(const Kelvane::IString& worldName) const;
    // Reads the player file into the record (a fresh record is filled: fields the file lacks stay
    // absent). reason receives why a file could not be read; fromBackup whether the file was
    // damaged and its backup read instead.
    LoadResult LoadFile(const Kelvane::IString& worldName, const Kelvane::IString& playerName,
                        std::string* reason = nullptr, bool* fromBackup = nullptr);
    // LoadFile answered LOADED.
    bool Load(const Kelvane::IString& worldName, const Kelvane::IString& playerName);
    // A file's payload read into the record: mode 2 flat JSON, mode 1 a text payload. False when
    // the payload is no whole record; the record is then unchanged.
    bool ReadPayload(Kelvane::ByteStream& payload, int mode);
};

} // namespace PlayerNS
