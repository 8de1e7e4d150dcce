// Tree definitions: the input is cut at "|||" into "data\trees.json" and two files of the "trees"
// object folder, read by the tree registry's two phases beside two registered blocks and items.
// Whatever the files hold, the registry either refuses them with a message or ends with a record
// per name whose length, lists, entries and points stay within their bounds and name only what
// is registered.
#include "contentfuzz.h"
#include "content/modkind.h"
#include "worldgen/treetypes.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("treedefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope run;
    // An image the definitions may name.
    ContentFuzz::SetKindFiles(data, size, "trees", {{"textures/trees/leaf.png", "png"}});

    ClearRootRegistries();
    RootRegistry(ModKind::BLOCK).Register("dirt");
    RootRegistry(ModKind::BLOCK).Register("sand");
    RootRegistry(ModKind::ITEM).Register("log");
    RootRegistry(ModKind::ITEM).Register("seed");
    TreeRegistry trees;
    Mod mod;
    ContentFuzz::SetUpMod(mod, "trees");
    const bool loaded = ContentFuzz::LoadPhases(mod, [&] {
        trees.Register(mod);
        trees.Initialize(mod);
    });
    const int count = RootRegistry(ModKind::TREE).Count();
    if (trees.Count() != count) __builtin_trap();
    if (!loaded) return 0;
    for (int id = 0; id <= count; ++id) {
        const TreeNS::Data& t = trees.Get(id);
        if (t.length < 0 || t.length > TreeNS::Data::MAX_LENGTH) __builtin_trap();
        for (int32_t b : t.baseTiles)
            if (b < 1 || b > 2) __builtin_trap();
        for (int32_t i : t.fruits)
            if (i < 0 || i > 2) __builtin_trap();
        if (t.woodId < 0 || t.woodId > 2 || t.saplingId < 0 || t.saplingId > 2) __builtin_trap();
        for (const auto* entries : {&t.crowns, &t.branches})
            for (const TreeNS::ImageEntry& e : *entries)
                if (e.count < 0 || e.count > TreeNS::ImageEntry::MAX_POINTS) __builtin_trap();
    }
    return 0;
}
