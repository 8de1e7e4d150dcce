// Advancements: the input is cut at "|||" into "data\advancements.json" and two files of the
// "advancements" object folder, read by the advancement registry's two phases. Whatever the files
// hold, the registry either refuses them with a message or ends with a record for every name whose
// cell lies on the screen's grid, whose parent is another registered advancement and whose trigger
// and side are known; the screen's tree and a player's set built from it stay within their grid and
// words.
#include "advancements/advancementprogress.h"
#include "advancements/advancementregistry.h"
#include "contentfuzz.h"
#include "content/modkind.h"
#include "gui/advancementscreen.h"
#include "utils/kvjson.h"

namespace {

// Every cell of the grid holds pieces within its bound and an advancement of the registry or none.
// Walked through a plain pointer, the piece count read from the flags as Cell::PieceCount reads it:
// the vector's iterators and the accessor are compiled with the coverage callbacks, and calling them
// for each of the 65,536 cells was a tenth of a run.
KV_FUZZ_UNINSTRUMENTED bool CellsSound(const AdvancementScreen::Layout& layout, int32_t count)
{
    const AdvancementScreen::Cell* cell = layout.grid.data();
    for (const AdvancementScreen::Cell* end = cell + layout.grid.size(); cell != end; ++cell)
        if ((cell->flags >> 4) > AdvancementScreen::Cell::MAX_PIECES || cell->advancementId < 0 || cell->advancementId > count)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ContentFuzz::Initialize("advancementdefs");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    ContentFuzz::RunScope scope;
    struct TrieScope {
        ~TrieScope() { CompletionTrie(TrieKind::ADVANCEMENTS).Clear(); }
    } trie;
    ContentFuzz::SetKindFiles(data, size, "advancements");
    ClearRootRegistries();
    CompletionTrie(TrieKind::ADVANCEMENTS).Clear();
    AdvancementRegistry registry;
    Mod mod;
    ContentFuzz::SetUpMod(mod, "advancements");
    ContentFuzz::LoadPhases(mod, [&] {
        registry.Register(mod);
        registry.Initialize(mod);
    });
    const int32_t count = RootRegistry(ModKind::ADVANCEMENT).Count();
    if (registry.Count() != count) __builtin_trap();
    for (int32_t id = 1; id <= count; ++id) {
        const AdvanceNS::Data& a = *registry.Find(id);
        if (a.cellX < 0 || a.cellX > 255 || a.cellY < 0 || a.cellY > 255) __builtin_trap();
        if (a.parentId < 0 || a.parentId > count || a.parentId == id) __builtin_trap();
        if (a.parentSide < 0 || a.parentSide > 3) __builtin_trap();
        if (a.triggerId < 0 || a.triggerId > AdvanceNS::TRIGGER_COUNT) __builtin_trap();
    }
    // A set with every other advancement finished, through the player file's form and back.
    AdvanceNS::AdvancementProgress progress;
    for (int32_t id = 1; id <= count; id += 2) progress.Finish(id);
    AdvanceNS::AdvancementProgress again;
    again.FromJson(progress.ToJson());
    if (again != progress) __builtin_trap();
    // One grid for the process (three quarters of a megabyte): a fresh one each run spent most of
    // the run in the allocator's zero-filled pages. BuildTree clears what the last run drew.
    static const auto layout = std::make_unique<AdvancementScreen::Layout>();
    AdvancementScreen::BuildTree(*layout, registry, progress);
    if (layout->width < 0 || layout->width > 256 || layout->height < 0 || layout->height > 256) __builtin_trap();
    if (!CellsSound(*layout, count)) __builtin_trap();
    return 0;
}
