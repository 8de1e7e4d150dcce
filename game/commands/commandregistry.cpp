/*
 * Turns the command descriptions of a mod into the definitions the parser looks up by name.
 * Loading runs in two passes: RegisterNames puts the names into the root registry and the
 * completion trie, then Initialize reads each description through ReadCommand, which takes its id
 * from that registry. A definition joins the map only once it has been read whole, and a malformed
 * one ends the load with an exception. The latest registry built is also reachable through a
 * process-wide pointer, which parsers without a registry of their own use.
 */
#include "commands/commandregistry.h"

#include <cmath>
#include <stdexcept>

#include "blocks/blockfiles.h"
#include "commands/argumentnumbers.h"
#include "commands/commandluavm.h"
#include "content/builtinnames.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "type/kvstring.h"
#include "utils/kvjson.h"

using Kelvane::IString;
using Kelvane::Json;

CommandRegistry* g_commandRegistry = nullptr;

namespace {

constexpr const char* COMMANDS_FILE = "data\\commands.json";
// The mod's container of the "commands" object folder.
constexpr int COMMAND_CONTAINER = 25;

[[noreturn]] void CannotRead(const Json& value)
{
    throw std::runtime_error(IString("Cannot read json object: %s\n", value.Dump(1, "  ").c_str()).Str());
}

int32_t ReadName(const NameDictionary& names, const Json& value)
{
    if (!value.IsString()) CannotRead(value);
    return names.Get(value.ToString());
}

// A number member of a parameter as an int32: a real one truncated, one beyond int32 refused.
bool ReadIntegerBound(const Json& value, int32_t& out, const char* key, const std::string& command)
{
    // A value that is no number leaves out untouched, so a bound keeps what the parameter started
    // with.
    if (!value.IsNumber()) return false;
    const double d = value.IsIntegral() ? static_cast<double>(value.ToInt()) : value.ToDouble();
    // Rounds toward zero on both sides: 2.7 gives 2 and -2.7 gives -2, where floor alone would
    // give -3.
    const double t = d < 0 ? -std::floor(-d) : std::floor(d);
    // Tested after truncation, so 2147483647.5 still fits. The negated form also refuses NaN,
    // which fails both comparisons; converting it to int32 would be undefined.
    if (!(t >= -2147483648.0 && t <= 2147483647.0))
        throw std::runtime_error(
            IString("Command Error: %s\n\"%s\" lies outside the 32-bit integers.\n", command.c_str(), key).Str());
    out = static_cast<int32_t>(t);
    return true;
}

bool ReadReal(const Json& value, double& out)
{
    if (!value.IsNumber()) return false;
    out = value.IsIntegral() ? static_cast<double>(value.ToInt()) : value.ToDouble();
    return true;
}

// "~" and a number, or a number: a position default.
void ReadPositionDefault(const Json& value, CommandParameter& p, const std::string& command)
{
    const auto fail = [&] {
        throw std::runtime_error(IString("Command Error: %s\nCannot read default position value.\n", command.c_str()).Str());
    };
    if (!value.IsString()) fail();
    std::string text = value.ToString();
    p.relative = false;
    if (!text.empty() && text[0] == '~') {
        // A default needs digits after the tilde: "~5" is relative with value 5, while "~" alone
        // is refused here, although a player may type it for an offset of 0.
        if (text.size() < 2) fail();
        p.relative = true;
        text.erase(0, 1);
    }
    double number = 0.0;
    if (text.empty() || !ParseWholeReal(text, number)) fail();
    p.floatingValue = number;
    p.hasDefault = true;
}

} // namespace

void RegisterCommandName(const std::string& name)
{
    NameIdMapper& root = RootRegistry(ModKind::COMMAND);
    // Id 0 means not registered yet. Returning early keeps a repeated name from entering the
    // registry and the trie twice.
    if (root.FindID(name) != 0) return;
    root.Register(name);
    CompletionTrie(TrieKind::COMMANDS).Insert(name);
}

// Registering the name creates no definition: the parser answers "/help" itself and lists the name
// without asking for one.
void RegisterHelpCommandName()
{
    if (RootRegistry(ModKind::COMMAND).FindID("help") == 0) {
        RootRegistry(ModKind::COMMAND).Register("help");
        CompletionTrie(TrieKind::COMMANDS).Insert("help");
    }
}

CommandRegistry::CommandRegistry() { g_commandRegistry = this; }

CommandRegistry::~CommandRegistry()
{
    // A newer registry may have taken the pointer over, and it must survive the end of an older
    // one.
    if (g_commandRegistry == this) g_commandRegistry = nullptr;
}

// The registry keeps ownership; the result is null for a name without a definition.
const CommandDefinition* CommandRegistry::Find(std::string_view name) const
{
    const auto found = m_commands.find(name);
    return found == m_commands.end() ? nullptr : found->second.get();
}

void CommandRegistry::RegisterNames(Mod& mod)
{
    RegisterHelpCommandName();
    ContentFiles::RegisterNames(mod, COMMANDS_FILE, mod.contents[COMMAND_CONTAINER], RegisterCommandName);
}

void CommandRegistry::Initialize(Mod& mod)
{
    try {
        int done = 0;
        // Both sources below feed this one reader, so a name it receives twice is refused as a
        // conflict.
        const auto read = [&](const std::string& name, const Json& data) { ReadCommand(mod, name, data); };
        ContentFiles::ReadDataFile(mod, COMMANDS_FILE, "Register", done,
                                   static_cast<int>(mod.contents[COMMAND_CONTAINER].ordered.size()), read);
        ContentFiles::ReadFolder(mod, mod.contents[COMMAND_CONTAINER], "Initialize", done, read);
    } catch (const std::exception& e) {
        throw std::runtime_error(IString("data\\commands.json Initialize Error:\n%s", e.what()).Str());
    }
}

void CommandRegistry::ReadCommand(Mod& mod, const std::string& name, const Json& value)
{
    if (const CommandDefinition* existing = Find(name))
        throw std::runtime_error(
            IString("Command conflict: %s (Mod \"%s\" already has this command)\n", name.c_str(), existing->modId.c_str())
                .Str());
    auto d = std::make_unique<CommandDefinition>();
    d->id = RootRegistry(ModKind::COMMAND).GetID(name);
    d->modId = mod.modId;
    d->name = name;
    // Not owned: the mod has to outlive the definition, since the parser reads the mod's texts
    // through it when it refuses an item.
    d->mod = &mod;
    if (!value.IsObject()) CannotRead(value);
    if (const Json* v = value.TryGetMember("fromPlayer")) {
        if (!v->IsBoolean()) CannotRead(*v);
        d->fromPlayer = v->ToBool();
    }
    if (const Json* v = value.TryGetMember("op")) d->opLevel = ReadName(PermissionLevelNames, *v);
    if (const Json* v = value.TryGetMember("gameMode")) d->gameMode = ReadName(GameModeNames, *v);
    const Json* list = value.TryGetMember("parameters");
    bool defaulted = false;
    if (list && list->IsArray()) {
        for (const Json& element : list->Elements()) {
            CommandParameter p;
            // An element that is no object is read as an empty one, so it still takes a place in
            // the list and later parameters keep their numbers in error messages.
            const Json empty = Json::MakeObject();
            const Json& e = element.IsObject() ? element : empty;
            if (const Json* t = e.TryGetMember("type")) {
                p.type = ReadName(CommandParameterKindNames, *t);
                // The parser indexes its array of name registries by this type, so a value outside
                // the range would read past the array.
                if (p.type < 0 || p.type >= CP_TYPE_COUNT) CannotRead(*t);
            }
            const Json* def = e.TryGetMember("default");
            // A parameter that takes no argument has no place in the order of defaults.
            if (p.type != CP_NO_PARAMETER && defaulted && !def)
                throw std::runtime_error(IString("Command Error: %s\nThe default value can only be at the end of the "
                                                 "parameter list.\n",
                                                 name.c_str())
                                             .Str());
            switch (p.type) {
            case CP_INTEGER:
                if (const Json* v = e.TryGetMember("min")) ReadIntegerBound(*v, p.integerMin, "min", name);
                if (const Json* v = e.TryGetMember("max")) ReadIntegerBound(*v, p.integerMax, "max", name);
                if (def && ReadIntegerBound(*def, p.integerValue, "default", name)) p.hasDefault = true;
                // Checked once both bounds are in; equal bounds pass and allow a single value.
                if (p.integerMax < p.integerMin)
                    throw std::runtime_error(IString("Command Error: %s\nValue Range Error.\n", name.c_str()).Str());
                break;
            case CP_DOUBLE:
                if (const Json* v = e.TryGetMember("min")) ReadReal(*v, p.floatingMin);
                if (const Json* v = e.TryGetMember("max")) ReadReal(*v, p.floatingMax);
                if (def && ReadReal(*def, p.floatingValue)) p.hasDefault = true;
                if (p.floatingMin > p.floatingMax)
                    throw std::runtime_error(IString("Command Error: %s\nValue Range Error.\n", name.c_str()).Str());
                break;
            case CP_POSITION_CELL_X:
            case CP_POSITION_CELL_Y:
                if (def) ReadPositionDefault(*def, p, name);
                break;
            default: break;
            }
            // Follows whether a default was actually read: an integer parameter with the text "5"
            // as its default does not set it.
            if (p.hasDefault) defaulted = true;
            d->parameters.push_back(std::move(p));
        }
    }
    if (const Json* script = value.TryGetMember("script")) {
        // The shape is checked even when scripts are not loaded, so a bad script member fails
        // either way.
        if (!script->IsObject()) CannotRead(*script);
        if (m_loadScripts) {
            d->clientVM = std::make_shared<CommandNS::LuaVM>(false, &mod, *script);
            d->serverVM = std::make_shared<CommandNS::LuaVM>(true, &mod, *script);
        }
    }
    // Taken before the move, which empties d. The view stays valid because the name lives inside
    // the heap-allocated definition, and moving the pointer leaves that in place.
    const std::string_view key = d->name;
    m_commands.emplace(key, std::move(d));
}
