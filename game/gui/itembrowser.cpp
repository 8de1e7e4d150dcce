/*
 * Builds the item browser's list of ids and pages through it. Fill collects the enabled ids of one
 * category or of all, Filter narrows them by a non-empty search text, and both then put first back
 * to 0. Layout turns a window height into a row count, which sets the page size that Pages, Page,
 * Previous, Next and ItemAt work with. Until Layout finds room for a row there are no pages and
 * the cells show nothing.
 */
#include "gui/itembrowser.h"

#include <cctype>

#include "items/itemregistry.h"

void ItemBrowser::Fill(const ItemRegistry& items, int32_t newCategory)
{
    category = newCategory;
    list.clear();
    first = 0;
    const int32_t groups = static_cast<int32_t>(items.rootGroups.size());
    const bool all = category == ALL;
    if (!all && (category < 0 || category >= groups)) return;
    // Ids run from 1 to ItemCount, so one more than the count lets listed be indexed by the id
    // itself.
    const size_t capacity = static_cast<size_t>(items.ItemCount()) + 1;
    // Across every category an item listed by two of them shows once.
    std::vector<bool> listed(all ? capacity : 0, false);
    for (int32_t g = all ? 0 : category; g < (all ? groups : category + 1); ++g) {
        const ItemRootGroup& group = items.rootGroups[static_cast<size_t>(g)];
        for (int k = 0; k < group.groupIds.Count(); ++k) {
            const int sub = group.groupIds[k];
            if (sub < 0 || sub >= static_cast<int>(items.groupItems.size())) continue;
            for (const int32_t id : items.groupItems[static_cast<size_t>(sub)].allItemIds) {
                // A category never adds more entries than there are item ids.
                if (list.size() >= capacity) return;
                if (id <= 0 || id > items.ItemCount() || !items.Row(id).enabled) continue;
                if (all) {
                    if (listed[static_cast<size_t>(id)]) continue;
                    listed[static_cast<size_t>(id)] = true;
                }
                list.push_back(id);
            }
        }
    }
}

std::string ItemBrowser::Upper(std::string text)
{
    // toupper is undefined for negative values other than EOF, which bytes above 127 become where
    // char is signed; hence the cast to unsigned char.
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

bool ItemBrowser::Matches(const std::string& itemText, const std::string& searchText)
{
    return !itemText.empty() && Upper(itemText).find(Upper(searchText)) != std::string::npos;
}

void ItemBrowser::Filter(const std::string& text, const Texts& texts)
{
    if (text.empty()) return;
    std::vector<int32_t> kept;
    for (const int32_t id : list) {
        if (texts.shown && !texts.shown(id)) continue;
        const std::string name = texts.name ? texts.name(id) : std::string();
        bool keep = Matches(name, text);
        // The description is fetched only when the name fails to match.
        if (!keep) {
            const std::string description = texts.description ? texts.description(id) : std::string();
            keep = Matches(description, text);
        }
        if (keep) kept.push_back(id);
    }
    list.swap(kept);
    first = 0;
}

void ItemBrowser::Layout(int32_t windowHeight)
{
    const int32_t room = windowHeight - TOP - BOTTOM;
    // A window 600 high leaves 504: ten rows of 46 take 460, and half of the remaining 44 puts
    // offset at 22.
    rows = room > 0 ? room / CELL : 0;
    if (rows > MAX_ROWS) rows = MAX_ROWS;
    offset = room > 0 ? (room % CELL) / 2 : 0;
    if (first < 0 || first >= static_cast<int32_t>(list.size())) first = 0;
}

int32_t ItemBrowser::Pages() const
{
    const int32_t per = PerPage();
    if (per <= 0) return 0;
    const int32_t count = static_cast<int32_t>(list.size());
    // Rounds up, so a part-filled last page counts: 81 items at 80 a page give (81 + 79) / 80 = 2.
    return (count + per - 1) / per;
}

int32_t ItemBrowser::Page() const
{
    const int32_t per = PerPage();
    return per > 0 && Pages() > 0 ? first / per + 1 : 0;
}

void ItemBrowser::Previous()
{
    const int32_t per = PerPage();
    if (per <= 0) return;
    // With 80 a page and 3 pages, first goes from 0 to 160, the start of the last page.
    if (first == 0) first = Pages() > 0 ? per * (Pages() - 1) : 0;
    else first = first - per > 0 ? first - per : 0;
}

void ItemBrowser::Next()
{
    const int32_t per = PerPage();
    if (per <= 0) return;
    first += per;
    if (first >= static_cast<int32_t>(list.size())) first = 0;
}

int32_t ItemBrowser::ItemAt(int32_t row, int32_t column) const
{
    if (row < 0 || row >= rows || column < 0 || column >= COLUMNS) return 0;
    const int64_t i = static_cast<int64_t>(first) + COLUMNS * row + column;
    return i < static_cast<int64_t>(list.size()) ? list[static_cast<size_t>(i)] : 0;
}
