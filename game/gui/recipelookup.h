#pragma once
// RecipeLookup: what the recipe lookup window shows -- the recipes that make an item (mode 0) or
// use it (mode 1), in up to three tabs by kind (crafting, smelting, brewing), the page of the
// current tab, and the history of earlier searches that "back" returns to.
//
// The page drawing: one recipe a page, so a tab has as many pages as recipes. Its input slots go
// to lookup slots 0.. in order and its result slots after them (16 slots in all); a crafting grid
// of 3 x 3 stands as a grid, any other config's inputs in a row, the results right of them. An
// input that accepts an item group shows its first item; one that accepts an ore-dictionary entry
// shows its members in turn (Cycle). Lookup slot 99 shows the searched item.
//
// Kept by the GUI manager while the program runs; main thread only.
#include <array>
#include <cstdint>
#include <vector>

class RecipeStore;

class RecipeLookup {
public:
    static constexpr int32_t KINDS = 3;
    static constexpr int32_t PAGE_SLOTS = 16;
    static constexpr int32_t SLOTS = 100;
    static constexpr int32_t SEARCHED_SLOT = 99;
    // Frames between two members of a cycling slot.
    static constexpr int32_t CYCLE_FRAMES = 64;

    struct Tab {
        int32_t kind = 0;
        int32_t first = 0;
        int32_t count = 0;
    };
    struct Record {
        int32_t item = 0;
        int32_t kind = 0;
        int32_t page = 0;
        uint8_t mode = 0;
    };
    // One lookup slot of the page: what it shows and where its cell stands in the window.
    struct PageSlot {
        int32_t itemId = 0;
        int32_t count = 0;
        int32_t x = 0, y = 0;
        bool used = false;
        // An ore-dictionary entry whose members the slot shows in turn (0: none).
        int32_t cycleGroup = 0;
    };

    // The configs of the three kinds (0 where a kind is not loaded).
    void SetKinds(int32_t craft3x, int32_t smelt, int32_t brew) { m_configs = {craft3x, smelt, brew}; }

    // False when no kind gives a recipe: the search stays as it was, and unmatched names the item
    // and mode that found nothing (the window says so). The same item and mode as now: true,
    // nothing changed. Unless from history, the current search goes onto the history (a fresh
    // search empties it instead). A search that finds recipes clears unmatched.
    bool Search(const RecipeStore& store, int32_t item, int32_t mode, bool fresh, bool fromHistory);
    // The recipes of one kind appended to results, and a tab for them; how many.
    int32_t CollectKind(const RecipeStore& store, int32_t item, int32_t mode, int32_t kind);
    // Back in the history; false when it is empty.
    bool Back(const RecipeStore& store);
    void SelectTab(int32_t tab);
    // Page count of the current tab (0 without one).
    int32_t PageCount() const;
    void PreviousPage();
    void NextPage();
    // The recipe on the page, 0 for none.
    int32_t CurrentRecipe() const;
    // The page's sixteen slots.
    std::array<PageSlot, PAGE_SLOTS> DrawPage(const RecipeStore& store) const;
    // The member of an ore-dictionary entry a cycling slot shows after the frames (0 when the
    // entry has no members).
    static int32_t CycleMember(int32_t group, int32_t frame);

    Record current;
    // The last search when it found nothing (item 0 otherwise).
    Record unmatched;
    std::vector<Record> history;
    std::vector<int32_t> results;
    std::vector<Tab> tabs;
    int32_t currentTab = -1;

private:
    std::array<int32_t, KINDS> m_configs{};
};
