#include "content/jsonids.h"

#include <mutex>
#include <set>
#include <string_view>
#include <stdexcept>
#include <utility>

#include "content/mod.h"
#include "content/modkind.h"
#include "content/oldidtable.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"
#include "utils/kvlog.h"

using Kelvane::IString;
using Kelvane::Json;

Mod* g_loadingMod = nullptr;

void ThrowCannotReadJson(const Json& value)
{
    throw std::runtime_error(IString("Cannot read json object: %s\n", value.Dump(1, "  ").c_str()).Str());
}

void ThrowMapperKeyError(const std::string& name)
{
    throw std::runtime_error(IString("Cannot get string key from mapper:\n%s\n", name.c_str()).Str());
}

void ReadIdFromJson(int& out, const Json& value, int kind, const NameIdMapper& root, IdReadMode mode)
{
    if (!value.IsString()) {
        if (mode != IdReadMode::KEEP_NON_STRING) ThrowCannotReadJson(value);
        return;
    }
    const NameIdMapper& registry = g_loadingMod ? g_loadingMod->registries.at(static_cast<size_t>(kind)) : root;
    // Every id a data file names passes here: the name is looked up where it lies in the value,
    // and copied only for the message of a name that is missing.
    const std::string_view name = value.StringView();
    const int id = registry.FindID(name);
    out = id != 0 || mode == IdReadMode::OPTIONAL ? id : registry.GetID(std::string(name));
}

void ReadItemIdFromJson(int& out, const Json& value, IdReadMode mode)
{
    if (value.IsIntegral()) {
        out = g_oldIdTable.Convert(OldIdTable::ITEMS, value.ToInt());
        return;
    }
    ReadIdFromJson(out, value, ModKind::ITEM, RootRegistry(ModKind::ITEM), mode);
}

int IdOfSavedName(int kind, std::string_view name)
{
    const int id = RootRegistry(kind).FindID(name);
    if (id == 0) {
        // Saves are read by the server and the chunk thread alike.
        static std::mutex mutex;
        static std::set<std::pair<int, std::string>> reported;
        std::lock_guard<std::mutex> lock(mutex);
        const std::string copy(name);
        if (reported.emplace(kind, copy).second)
            Kelvane::Log::Warn("The saved content \"%s\" is not defined by any loaded mod; it is left out.", copy.c_str());
    }
    return id;
}

// The name is looked up where it lies in the value.
int IdOfSavedValue(int kind, const Json& value) { return value.IsString() ? IdOfSavedName(kind, value.StringView()) : 0; }

void JsonFromId(Json& out, int id, const NameIdMapper& registry) { out = Json(registry.GetName(id)); }

void JsonReadString(std::string& out, const Json& value, bool required)
{
    if (value.IsString()) out = value.ToString();
    else if (required) ThrowCannotReadJson(value);
}
