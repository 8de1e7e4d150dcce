#pragma once
// The JSON routines with which data readers turn names in data files into ids and back, and
// the messages they throw.
#include <string>
#include <string_view>

#include "content/nameidmapper.h"

namespace Kelvane {
class Json;
}
class Mod;

// The mod whose data files are being read (its registries resolve names first), or null.
// Written only by the loading thread.
extern Mod* g_loadingMod;

// How a reader takes an id from JSON.
enum class IdReadMode : int {
    // A name that is not registered throws; a value that is not a string leaves the id.
    KEEP_NON_STRING = 0,
    // The value must be a string; a name that is not registered gives 0.
    OPTIONAL = 1,
    // The value must be a string and a registered name.
    REQUIRED = 2,
};

// Throws std::runtime_error "Cannot read json object: %s\n" with the value dumped (two spaces).
[[noreturn]] void ThrowCannotReadJson(const Kelvane::Json& value);
// Throws std::runtime_error "Cannot get string key from mapper:\n%s\n" with the name.
[[noreturn]] void ThrowMapperKeyError(const std::string& name);

// Reads a content id of the kind from a name: through g_loadingMod's registry of the kind when a
// mod is loading, else through root.
void ReadIdFromJson(int& out, const Kelvane::Json& value, int kind, const NameIdMapper& root, IdReadMode mode);
// A JSON integer is an old item id, converted by the old-id table (0 when it has none); any other
// value is read as a name of the item kind.
void ReadItemIdFromJson(int& out, const Kelvane::Json& value, IdReadMode mode);
// The id of a content name read back from a saved world or player: names of a mod that is no
// longer loaded give 0, the kind's "none", with one warning per name -- a save never fails to load
// over content that went away.
int IdOfSavedName(int kind, std::string_view name);
// The same for a JSON value: a string as above, anything else 0.
int IdOfSavedValue(int kind, const Kelvane::Json& value);
// out = the root's name of the id as a JSON string.
void JsonFromId(Kelvane::Json& out, int id, const NameIdMapper& registry);
// A JSON string is stored in out; anything else leaves out, or throws as ThrowCannotReadJson
// when required.
void JsonReadString(std::string& out, const Kelvane::Json& value, bool required);
