// Commands: the input is cut at "|||" into "data\commands.json" and two files of the "commands"
// object folder, read by the command registry's two phases (scripts named are not loaded). The
// registry either refuses the content with a message or ends with a definition for every name it
// read, each with its id, ranges in order, defaults only at the end and known types; "help" is the
// first command once the names phase ran.
#include "commands/commandregistry.h"
#include "contentfuzz.h"
#include "content/modkind.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("commanddefs");
    FillBuiltInNameTables();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope scope;
    ContentFuzz::SetKindFiles(data, size, "commands");
    CompletionTrie(TrieKind::COMMANDS).Clear();
    CommandRegistry registry;
    registry.SetLoadScripts(false);
    Mod mod;
    ContentFuzz::SetUpMod(mod, "commands");
    bool named = false;
    const bool loaded = ContentFuzz::LoadPhases(mod, [&] {
        named = true;
        registry.RegisterNames(mod);
        registry.Initialize(mod);
    });
    // "help" comes first once the names are read, whatever the files then held; a mod whose files
    // are not even JSON never reaches the names.
    if (named && RootRegistry(ModKind::COMMAND).FindID("help") != 1) __builtin_trap();
    if (loaded) {
        for (const std::string& name : CompletionTrie(TrieKind::COMMANDS).NamesStartingWith("")) {
            const CommandDefinition* d = registry.Find(name);
            if (!d) continue;
            if (d->id != RootRegistry(ModKind::COMMAND).FindID(name) || d->name != name) __builtin_trap();
            if (d->opLevel < 0 || d->opLevel > 3 || d->gameMode < 0 || d->gameMode > 2) __builtin_trap();
            bool defaulted = false;
            for (const CommandParameter& p : d->parameters) {
                if (p.type < CP_NO_PARAMETER || p.type >= CP_TYPE_COUNT) __builtin_trap();
                if (p.integerMin > p.integerMax || p.floatingMin > p.floatingMax) __builtin_trap();
                if (p.type != CP_NO_PARAMETER && defaulted && !p.hasDefault) __builtin_trap();
                defaulted = defaulted || p.hasDefault;
            }
            d->HelpLine();
        }
    }
    CompletionTrie(TrieKind::COMMANDS).Clear();
    return 0;
}
