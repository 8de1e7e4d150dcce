#pragma once
// The command targets' names: game modes, a few items, buffs, NPCs, projectiles, effects,
// advancements, sounds and enchantments with their completion lists, the shipped interface texts,
// and a command registry whose commands read every argument type (without scripts).
#include <string>

#include "commands/commandregistry.h"
#include "content/builtinnames.h"
#include "content/enumnametables.h"
#include "content/languagestore.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "utils/kvjson.h"

namespace CommandFuzz {

inline void Name(int kind, TrieKind trie, const char* name)
{
    RootRegistry(kind).Register(name);
    CompletionTrie(trie).Insert(name);
}

// The commands the targets parse against: one a type, defaults and ranges among them.
inline const char* Commands()
{
    return R"({
        "text": {"parameters": [{"type": "CP_STRING"}]},
        "int": {"parameters": [{"type": "CP_INTEGER", "min": -5, "max": 5}, {"type": "CP_INTEGER", "default": 3}]},
        "real": {"parameters": [{"type": "CP_DOUBLE", "min": -1.5, "max": 1e6}, {"type": "CP_DOUBLE", "default": 0.5}]},
        "pos": {"parameters": [{"type": "CP_POSITION_CELL_X"}, {"type": "CP_POSITION_CELL_Y", "default": "~-2"}]},
        "who": {"parameters": [{"type": "CP_PLAYER"}, {"type": "CP_PLAYER"}]},
        "names": {"op": "admin", "parameters": [{"type": "CP_BUFF"}, {"type": "CP_ITEM"}, {"type": "CP_NPC"},
                  {"type": "CP_PROJECTILE"}, {"type": "CP_EFFECT"}, {"type": "CP_ADVANCE"}, {"type": "CP_SOUND"},
                  {"type": "CP_MUSIC"}, {"type": "CP_ENCHANTMENT"}, {"type": "CP_GAME_MODE"}]},
        "none": {"parameters": [{"type": "CP_NO_PARAMETER"}, {"type": "CP_INTEGER", "default": 1}]},
        "me": {"fromPlayer": true, "gameMode": "creative", "op": "developer"}
    })";
}

// Fills the names and the registry (once a process: they are only read afterwards).
inline CommandRegistry& Registry()
{
    static CommandRegistry* registry = [] {
        FillEnumNameTables();
        FillBuiltInNameTables();
        Name(ModKind::BUFF, TrieKind::BUFFS, "burn");
        Name(ModKind::ITEM, TrieKind::ITEMS, "dirt");
        Name(ModKind::ITEM, TrieKind::ITEMS, "diamond");
        Name(ModKind::NPC, TrieKind::NPCS, "cow");
        Name(ModKind::PROJECTILE, TrieKind::PROJECTILES, "arrow");
        Name(ModKind::EFFECT, TrieKind::EFFECTS, "smoke");
        Name(ModKind::ADVANCEMENT, TrieKind::ADVANCEMENTS, "inventory");
        Name(ModKind::SOUND, TrieKind::SOUNDS, "door");
        Name(ModKind::ENCHANTMENT, TrieKind::ENCHANTMENTS, "sharpness");
        LanguageStore& store = LanguageStore::GetInstance();
        store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_CHAT_INVALID_COMMAND", "Unknown command."],
            ["LANG_CHAT_MESSAGE", "<%s> %s"], ["LANG_CHAT_COMMAND_TOO_LONG", "too long"],
            ["LANG_CHAT_COMMAND_BAD_PARAMETER", "Parameter %d is not valid."],
            ["LANG_CHAT_COMMAND_BAD_ICLAMP", "Parameter %d must lie between %d and %d."],
            ["LANG_CHAT_COMMAND_BAD_DCLAMP", "Parameter %d must lie between %.2f and %.2f."],
            ["LANG_CHAT_COMMAND_NO_DEFAULT", "Parameter %d is missing."], ["LANG_PCMD_INTEGER", "integer"]]})");
        store.Select(LANGUAGE_ENGLISH);
        RegisterHelpCommandName();
        auto* r = new CommandRegistry();
        r->SetLoadScripts(false);
        static Mod mod;
        mod.modId = "fuzz";
        const Kelvane::Json object = Kelvane::Json::Load(Commands());
        for (const auto& member : object.Members()) RegisterCommandName(member.first);
        for (const auto& member : object.Members()) r->ReadCommand(mod, member.first, member.second);
        return r;
    }();
    return *registry;
}

} // namespace CommandFuzz
