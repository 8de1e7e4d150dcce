#pragma once
// ItemBrowser: what the item browser window lists and which page it shows. The list holds the
// enabled items of the chosen category (the sub-groups of one item group, in order) or, while the
// player searches, of every category (each item once, in the categories' order), narrowed by the
// search text: an item stays when its name, or else its description, contains the whole search
// text, letters compared without case. The page is laid out in rows of eight cells that fit the
// window's height. Kept by the GUI manager while the program runs; main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

class ItemRegistry;

class ItemBrowser {
public:
    static constexpr int32_t COLUMNS = 8;
    static constexpr int32_t MAX_ROWS = 30;
    static constexpr int32_t CELL = 46;
    // The page buttons' row at the top and the search box's at the bottom: the cell rows stand
    // between them.
    static constexpr int32_t TOP = 48;
    static constexpr int32_t BOTTOM = 48;

    // The texts the filter reads; each may be unset (no text).
    struct Texts {
        std::function<std::string(int32_t itemId)> name;
        std::function<std::string(int32_t itemId)> description;
        // Whether the item can be shown (has a display stack); unset: every item.
        std::function<bool(int32_t itemId)> shown;
    };

    // The category of a search: every category at once.
    static constexpr int32_t ALL = -1;
    // The list for the category: every enabled item id above 0 of the group's sub-groups, in
    // order; duplicates stay. ALL: those of every group in order, each item once. Any other
    // category without a group gives an empty list. first := 0.
    void Fill(const ItemRegistry& items, int32_t newCategory);
    // Keeps the items whose texts contain the text (an empty text keeps the list as it is).
    void Filter(const std::string& text, const Texts& texts);
    // Whether the upper-cased item text contains the whole upper-cased search text.
    static bool Matches(const std::string& itemText, const std::string& searchText);
    static std::string Upper(std::string text);

    // Rows and their offset for a window height: as many rows of 46 as fit between the page
    // buttons' row and the search box (at most MAX_ROWS), half the room they leave above them.
    void Layout(int32_t windowHeight);
    int32_t PerPage() const { return rows > 0 ? COLUMNS * rows : 0; }
    // Pages of the list (0 without rows) and the page shown (1-based, 0 without pages).
    int32_t Pages() const;
    int32_t Page() const;
    // The first page goes to the last, the last page's next to the first.
    void Previous();
    void Next();
    // The item id cell (row, column) shows, 0 for none (hidden).
    int32_t ItemAt(int32_t row, int32_t column) const;
    // The y of a cell row inside the window.
    int32_t RowY(int32_t row) const { return offset + TOP + CELL * row; }

    std::vector<int32_t> list;
    int32_t first = 0;
    int32_t rows = 0;
    int32_t offset = 0;
    int32_t category = 0;
    bool giveMode = false;
    bool ready = false;
};
