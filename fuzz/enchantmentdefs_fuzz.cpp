// Enchantments: the input is cut at "|||" into "data\enchantments.json" and two files of the
// "enchantments" object folder, read by the enchantment registry's two phases. Whatever the files
// hold, the registry either refuses them with a message or ends with a record for every name,
// levels within what a stack holds and conflicts naming registered enchantments.
#include "contentfuzz.h"
#include "content/modkind.h"
#include "enchantments/enchantmentregistry.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("enchantmentdefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::SetKindFiles(data, size, "enchantments");
    ClearRootRegistries();
    CompletionTrie(TrieKind::ENCHANTMENTS).Clear();
    EnchantmentRegistry registry;
    Mod mod;
    ContentFuzz::SetUpMod(mod, "enchantments");
    ContentFuzz::LoadPhases(mod, [&] {
        registry.Register(mod);
        registry.Initialize(mod);
    });
    const int32_t count = RootRegistry(ModKind::ENCHANTMENT).Count();
    if (registry.Count() != count) __builtin_trap();
    for (int32_t id = 1; id <= count; ++id) {
        const EnchantmentData& e = *registry.Find(id);
        if (e.allowMaxLevel < 0 || e.allowMaxLevel > EnchantmentData::MAX_LEVEL) __builtin_trap();
        if (e.minCreatingLevel < 0 || e.minCreatingLevel > EnchantmentData::MAX_LEVEL) __builtin_trap();
        for (int32_t other : e.conflicts)
            if (other < 1 || other > count) __builtin_trap();
    }
    registry.Candidates(30);
    return 0;
}
