/*
 * Searches the recipe store for recipes that make or use an item and works out the cells that show
 * one of them. Search fills results kind by kind through CollectKind; each tab is a slice of that
 * one list, and the current page is an offset into the slice. CurrentRecipe turns tab and page
 * into a recipe id, which DrawPage lays out. SetKinds has to come before a search, since a kind
 * without a config finds nothing.
 */
#include "gui/recipelookup.h"

#include <algorithm>

#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "recipes/recipestore.h"
#include "recipes/recipeutils.h"

namespace {

// History records kept at most: older ones fall off the bottom.
constexpr size_t MAX_HISTORY = 256;

// Where cells stand in the recipe area (the window's y 124 to 364).
constexpr int32_t AREA_X = 40, AREA_Y = 150, STEP = 48, RESULT_X = 300;

// Gives 0, the empty item, when there is no registry, the group is out of range or none of its
// items is enabled.
int32_t FirstOfGroup(int32_t group)
{
    if (!g_itemRegistry || group < 0 || group >= static_cast<int32_t>(g_itemRegistry->groupItems.size())) return 0;
    const auto& ids = g_itemRegistry->groupItems[static_cast<size_t>(group)].enabledItemIds;
    return ids.Count() > 0 ? ids[0] : 0;
}

} // namespace

bool RecipeLookup::Search(const RecipeStore& store, int32_t item, int32_t mode, bool fresh, bool fromHistory)
{
    // Item 0 in current means there is no search yet, so it never counts as a repeat. A failed
    // search in between may have set unmatched, which no longer applies once the shown item is
    // asked for again.
    if (item == current.item && mode == current.mode && current.item != 0) {
        unmatched = Record();
        return true;
    }
    // CollectKind appends straight to the members, so they are emptied first and these copies
    // allow a failed search to be undone.
    const std::vector<int32_t> oldResults = results;
    const std::vector<Tab> oldTabs = tabs;
    results.clear();
    tabs.clear();
    for (int32_t kind = 0; kind < KINDS; ++kind) CollectKind(store, item, mode, kind);
    if (tabs.empty()) {
        // The previous search is kept (back and the tabs go on from it); the window tells that
        // this one found nothing.
        results = oldResults;
        tabs = oldTabs;
        unmatched = Record{item, 0, 0, static_cast<uint8_t>(mode)};
        return false;
    }
    unmatched = Record();
    if (!fromHistory) {
        if (fresh) history.clear();
        else if (current.item != 0) {
            // The newest record is at the back, where Back takes it, so the oldest goes from the
            // front.
            if (history.size() >= MAX_HISTORY) history.erase(history.begin());
            history.push_back(current);
        }
    }
    current = Record{item, tabs[0].kind, 0, static_cast<uint8_t>(mode)};
    currentTab = 0;
    return true;
}

// Tabs are made only for kinds that found something. With 4 results already there and 3 added, the
// new tab has first 4 and count 3.
int32_t RecipeLookup::CollectKind(const RecipeStore& store, int32_t item, int32_t mode, int32_t kind)
{
    if (kind < 0 || kind >= KINDS) return 0;
    const int32_t config = m_configs[static_cast<size_t>(kind)];
    if (config <= 0 || !store.FindConfig(config)) return 0;
    const size_t before = results.size();
    if (mode == 0) {
        const RecipeNS::RecipeConfig* c = store.FindConfig(config);
        std::vector<int32_t> found;
        // A recipe can give the item in more than one result slot and so be found twice. Sorting
        // puts equal ids side by side, which unique needs: 7, 12, 7 becomes 12, 7.
        for (int32_t slot = 0; slot < c->resultSlotCount; ++slot)
            RecipeUtils::SearchRecipeHasOutputItem(store, config, slot, item, found);
        // Each recipe once, highest first.
        std::sort(found.begin(), found.end(), [](int32_t a, int32_t b) { return a > b; });
        found.erase(std::unique(found.begin(), found.end()), found.end());
        results.insert(results.end(), found.begin(), found.end());
    } else {
        RecipeUtils::SearchRecipeHasInputItem(store, config, item, results);
    }
    const int32_t added = static_cast<int32_t>(results.size() - before);
    if (added > 0) tabs.push_back(Tab{kind, static_cast<int32_t>(before), added});
    return added;
}

bool RecipeLookup::Back(const RecipeStore& store)
{
    if (history.empty()) return false;
    // Copied before the pop, which destroys the element.
    const Record record = history.back();
    history.pop_back();
    // Searched again as if new: the current search must not short-cut it.
    current.item = 0;
    if (!Search(store, record.item, record.mode, false, true)) return true;
    current.page = record.page;
    // Search has chosen the first tab. The record's kind is looked up instead of an index, because
    // a tab's place depends on which kinds found recipes. Without a match no tab is current,
    // PageCount is 0 and the page falls back to 0.
    currentTab = -1;
    for (size_t j = 0; j < tabs.size(); ++j)
        if (tabs[j].kind == record.kind) {
            currentTab = static_cast<int32_t>(j);
            break;
        }
    if (current.page < 0 || current.page >= PageCount()) current.page = 0;
    return true;
}

void RecipeLookup::SelectTab(int32_t tab)
{
    if (tab < 0 || tab >= static_cast<int32_t>(tabs.size())) return;
    currentTab = tab;
    current.page = 0;
}

int32_t RecipeLookup::PageCount() const
{
    if (currentTab < 0 || currentTab >= static_cast<int32_t>(tabs.size())) return 0;
    return tabs[static_cast<size_t>(currentTab)].count;
}

// Wraps from the first page to the last: with 3 pages, 0 goes to 2. With no pages it stays at 0.
void RecipeLookup::PreviousPage()
{
    const int32_t pages = PageCount();
    current.page = current.page < 1 ? std::max(0, pages - 1) : current.page - 1;
}

// Wraps from the last page to the first; with no pages the comparison is against -1 and gives 0.
void RecipeLookup::NextPage()
{
    const int32_t pages = PageCount();
    current.page = current.page < pages - 1 ? current.page + 1 : 0;
}

int32_t RecipeLookup::CurrentRecipe() const
{
    if (currentTab < 0 || currentTab >= static_cast<int32_t>(tabs.size())) return 0;
    const Tab& tab = tabs[static_cast<size_t>(currentTab)];
    if (current.page < 0 || current.page >= tab.count) return 0;
    // The page counts within the tab, so page 2 of a tab that starts at 4 is results[6].
    const size_t index = static_cast<size_t>(tab.first + current.page);
    return index < results.size() ? results[index] : 0;
}

// Works out the cells afresh on each call and changes nothing in the lookup. Without a current
// recipe, or without its config, every slot comes back unused.
std::array<RecipeLookup::PageSlot, RecipeLookup::PAGE_SLOTS> RecipeLookup::DrawPage(const RecipeStore& store) const
{
    std::array<PageSlot, PAGE_SLOTS> page{};
    const RecipeNS::RecipeData* recipe = store.FindRecipe(CurrentRecipe());
    const RecipeNS::RecipeConfig* config = recipe ? store.FindConfig(recipe->configID) : nullptr;
    if (!recipe || !config) return page;
    // Holds one slot back, so that a recipe with many inputs still shows a result.
    const int32_t inputs = std::min<int32_t>(static_cast<int32_t>(recipe->inputs.size()), PAGE_SLOTS - 1);
    const RecipeNS::SourceGroup* grid = config->sourceGroups.size() == 1 ? &config->sourceGroups[0] : nullptr;
    // The grid is used only when its cells match the inputs exactly, as 3 x 3 does with 9;
    // otherwise the inputs would land in the wrong columns.
    const bool asGrid = grid && grid->align && grid->alignWidth > 0 && grid->alignWidth <= 3 && grid->alignHeight <= 3 &&
                        grid->alignWidth * grid->alignHeight == inputs;
    // At least one column, since the cell sums divide by it, and at most five: 7 inputs fill a row
    // of five and a row of two.
    const int32_t columns = asGrid ? grid->alignWidth : std::max(1, std::min(inputs, 5));
    for (int32_t i = 0; i < inputs; ++i) {
        PageSlot& s = page[static_cast<size_t>(i)];
        const RecipeNS::RecipeItem& in = recipe->inputs[static_cast<size_t>(i)];
        s.used = true;
        // In a 3 x 3 grid input 4 is in column 1 and row 1, so it stands at x 88, y 198.
        s.x = AREA_X + STEP * (i % columns);
        s.y = AREA_Y + STEP * (i / columns);
        s.count = in.stackSize;
        switch (in.type) {
        case RecipeNS::ITEM: s.itemId = in.id; break;
        case RecipeNS::GROUP: s.itemId = FirstOfGroup(in.id); break;
        case RecipeNS::ORE_DICTIONARY:
            // The group is kept so that the slot can be cycled later with CycleMember; the item
            // set here is its first member.
            s.cycleGroup = in.id;
            s.itemId = CycleMember(in.id, 0);
            break;
        default: s.itemId = 0; break;
        }
    }
    // Rounded up, so 7 inputs in 5 columns count as 2 rows.
    const int32_t rowsUsed = inputs > 0 ? (inputs + columns - 1) / columns : 1;
    int32_t slot = inputs;
    for (size_t r = 0; r < recipe->results.size() && slot < PAGE_SLOTS; ++r, ++slot) {
        PageSlot& s = page[static_cast<size_t>(slot)];
        s.used = true;
        s.x = RESULT_X;
        // Results start level with the middle input row, the upper one of two, and go down from
        // there: 3 rows give y 198 for the first result and 246 for the second.
        s.y = AREA_Y + STEP * ((rowsUsed - 1) / 2) + STEP * static_cast<int32_t>(r);
        // An empty result still takes its slot, so the later ones keep their places.
        if (recipe->results[r].IsNull()) continue;
        // A result that cannot be made into a stack leaves an empty cell instead of ending the
        // drawing of the page.
        try {
            if (std::shared_ptr<ItemStack> made = ItemStack::CreateFromJson(recipe->results[r])) {
                s.itemId = made->ItemId();
                s.count = made->GetStackSize();
            }
        } catch (const std::exception&) {
            s.itemId = 0;
        }
    }
    return page;
}

// Each member shows for 64 frames. With 3 members, frame 130 is turn 2 and shows the third, and
// frame 192 is turn 3 and starts over. Negative frames count as 0, and an id below 1 gives 0.
int32_t RecipeLookup::CycleMember(int32_t group, int32_t frame)
{
    if (!g_itemRegistry || group < 0 || group >= static_cast<int32_t>(g_itemRegistry->oreDictionaryItems.size())) return 0;
    const auto& members = g_itemRegistry->oreDictionaryItems[static_cast<size_t>(group)];
    if (members.Count() == 0) return 0;
    const int32_t n = members.Count();
    const int32_t turn = std::max(0, frame) / CYCLE_FRAMES;
    const int32_t id = members[turn % n];
    return id > 0 ? id : 0;
}
