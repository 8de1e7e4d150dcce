#pragma once
// The paging of the menu lists (accounts, skins, worlds, servers): five entries a page. A page at
// or past the last becomes the last and a negative one the first, so pressing next on the last
// page, or previous on the first, leaves the page as it was.
#include <algorithm>
#include <cstdint>

struct MenuPage {
    static constexpr int32_t PER_PAGE = 5;

    int32_t page = 0;  // the page shown, clamped
    int32_t pages = 0; // ceil(n / 5); 0 for an empty list
    int32_t first = 0; // the list index of the page's first entry
    int32_t count = 0; // the entries the page shows

    // The page of a list of n entries that the requested page becomes.
    static MenuPage Of(int32_t n, int32_t requested)
    {
        MenuPage p;
        if (n <= 0) return p;
        p.pages = (n + PER_PAGE - 1) / PER_PAGE;
        p.page = std::clamp(requested, 0, p.pages - 1);
        p.first = PER_PAGE * p.page;
        p.count = std::min(p.first + PER_PAGE, n) - p.first;
        return p;
    }
    // The rule of the lists whose page buttons come and go.
    bool ShowsPrevious() const { return pages > 1 && page > 0; }
    bool ShowsNext() const { return pages > 1 && page < pages - 1; }
};
