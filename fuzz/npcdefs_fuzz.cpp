// NPC data: the input is cut at "|||" into "data\npcs.json", "data\npc_config.json", a file of the
// "npcs" object folder, a file of the "npc_ai" object folder and a chunk's saved "npcs" array.
// The registry either refuses the files with a message or ends with a record for every name, each
// within its bounds; the chunk's elements then come back as NPCs, are kept or are skipped, and
// never more NPCs than elements are made.
#include <cmath>

#include "contentfuzz.h"
#include "content/modkind.h"
#include "npcs/npcmanager.h"
#include "npcs/npcregistry.h"
#include "npcs/npcsaver.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("npcdefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope run;
    const std::vector<std::string> pieces = ContentFuzz::Pieces(data, size, 5);
    const char* const names[] = {"data/npcs.json", "data/npc_config.json", "npcs/a.json", "npc_ai/b.json"};
    std::vector<std::pair<std::string, std::string>> files;
    for (size_t i = 0; i < pieces.size() && i < 4; ++i) files.emplace_back(names[i], pieces[i]);
    ContentFuzz::SetFiles(files);
    ClearRootRegistries();
    CompletionTrie(TrieKind::NPCS).Clear();
    NpcRegistry registry;
    Mod mod;
    ContentFuzz::SetUpMod(mod, "npcs");
    mod.objectFolders["npc_ai"] = "npc_ai";
    const bool loaded = ContentFuzz::LoadPhases(mod, [&] {
        registry.Register(mod);
        registry.Initialize(mod);
    });
    CompletionTrie(TrieKind::NPCS).Clear();
    if (!loaded) return 0;
    if (registry.TypeCount() != static_cast<size_t>(RootRegistry(ModKind::NPC).Count()) + 1) __builtin_trap();
    if (registry.AICount() != static_cast<size_t>(RootRegistry(ModKind::NPC_AI).Count()) + 1) __builtin_trap();
    for (int id = 1; id < static_cast<int>(registry.TypeCount()); ++id) {
        const NpcTypeRecord& t = registry.Type(id);
        if (t.width < 0 || t.width > NpcBounds::MAX_BOX || t.height < 0 || t.height > NpcBounds::MAX_BOX) __builtin_trap();
        if (t.frames < 0 || t.frameSpeed < 0 || !(std::fabs(t.maxSpeed) <= NpcBounds::MAX_SPEED)) __builtin_trap();
        if (t.saySounds.size() > NpcNS::MAX_SAY_SOUNDS || t.drops.size() > NpcNS::MAX_DROPS) __builtin_trap();
        if (t.ai != 0 && !registry.IsAI(t.ai)) __builtin_trap();
        for (const NpcLoot& loot : t.loots)
            if (loot.counts.empty()) __builtin_trap();
    }
    for (int id = 1; id < static_cast<int>(registry.AICount()); ++id)
        if (registry.AI(id).skeleton != 0 || registry.AI(id).usingBoneModule) __builtin_trap();
    if (pieces.size() < 5) return 0;
    const Kelvane::Json chunk = Kelvane::Json::Load(pieces[4]);
    std::vector<Kelvane::Json> elements;
    for (const Kelvane::Json& element : chunk.Elements()) elements.push_back(element);
    NpcNS::Npc manager(true, nullptr, &registry, nullptr);
    const int made = NpcNS::AdoptChunkNpcs(manager, elements, 0, 0);
    if (made < 0 || static_cast<size_t>(made) + manager.KeptOf(0, 0).size() > elements.size()) __builtin_trap();
    manager.CollectForChunk(0, 0, true);
    return 0;
}
