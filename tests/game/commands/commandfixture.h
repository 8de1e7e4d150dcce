#pragma once
// The command tests' world of names: the shipped interface texts (English), the built-in game
// modes, a few item, buff and NPC names with their completion tries, and a command registry that
// reads definitions without loading scripts. Everything is released again after each test.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "commands/commandclient.h"
#include "commands/commandregistry.h"
#include "content/builtinnames.h"
#include "content/languagestore.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "loader/gamedata.h"
#include "support/kvtestpaths.h"
#include "utils/kvjson.h"

namespace KvTest {

inline std::string ReadSourceFile(const std::string& path)
{
    std::ifstream in(std::string(KV_SOURCE_ROOT) + "/" + path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

class CommandFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        ReleaseGameData();
        LanguageStore& store = LanguageStore::GetInstance();
        store.ClearFiles();
        store.SetBaseFile(LANGUAGE_ENGLISH, ReadSourceFile("assets_src/assets/languages/english.json"));
        store.SetBaseFile(LANGUAGE_CHINESE, ReadSourceFile("assets_src/assets/languages/chinese.json"));
        store.Select(LANGUAGE_ENGLISH);
        FillBuiltInNameTables();
        for (const char* name : {"dirt", "diamond", "stone"}) Name(ModKind::ITEM, TrieKind::ITEMS, name);
        for (const char* name : {"burn", "chill"}) Name(ModKind::BUFF, TrieKind::BUFFS, name);
        Name(ModKind::NPC, TrieKind::NPCS, "cow");
        Name(ModKind::SOUND, TrieKind::SOUNDS, "door_open");
        RegisterHelpCommandName();
        registry.SetLoadScripts(false);
        mod.modId = "Grovanthel";
    }
    void TearDown() override
    {
        ReleaseGameData();
        LanguageStore::GetInstance().ClearFiles();
    }

    static void Name(int kind, TrieKind trie, const std::string& name)
    {
        RootRegistry(kind).Register(name);
        CompletionTrie(trie).Insert(name);
    }
    // Declares the commands of a JSON object {name: definition, ...}.
    void Define(const std::string& json)
    {
        const Kelvane::Json object = Kelvane::Json::Load(json);
        for (const auto& member : object.Members()) RegisterCommandName(member.first);
        for (const auto& member : object.Members()) registry.ReadCommand(mod, member.first, member.second);
    }
    // The error of a definition that fails to read.
    std::string DefineFails(const std::string& name, const std::string& json)
    {
        RegisterCommandName(name);
        try {
            registry.ReadCommand(mod, name, Kelvane::Json::Load(json));
        } catch (const std::exception& e) {
            return e.what();
        }
        return "read";
    }

    CommandRegistry registry;
    Mod mod;
};

// The client parser with its chat log, player list and sent lines caught.
struct CaughtClient {
    explicit CaughtClient(const CommandRegistry& registry) : client(&registry)
    {
        client.SetTargets({[this](const std::string& line) { log.push_back(line); }, [this] { return players; },
                           [this](const std::string& line) { sent.push_back(line); }});
    }
    CommandNS::CommandClient client;
    std::vector<std::string> log, sent, players;
};

} // namespace KvTest
