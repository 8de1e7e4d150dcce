#pragma once
// The item browser (gui id 12, docked at the screen's right edge) and the recipe lookup (gui id
// 13) windows, built once by the GUI manager over its ItemBrowser and RecipeLookup records. The
// browser's cells show the items of its list; a click looks the item up (or, in give mode, asks
// the chat for the item). The lookup's cells show the recipe of its page; a click on one looks that
// item up in turn, keeping the way back. Main thread only.
#include <cstdint>
#include <memory>

class GuiBase;
class GuiManager;

namespace LookupWindows {

enum : int32_t { BROWSER = 12, LOOKUP = 13, BROWSER_WIDTH = 368, LOOKUP_WIDTH = 400, LOOKUP_HEIGHT = 420 };
// Browser control ids.
enum BrowserIds : int32_t {
    PAGE_TEXT = 0,
    PREVIOUS = 1,
    NEXT = 2,
    SEARCH_BOX = 3,
    MODE = 4,
    FIRST_CELL = 5, // 5 + 8 x row + column
    FIRST_TAB = 100000,
    ANSWERING_TABS = 20
};
// Lookup control ids.
enum LookupIds : int32_t {
    FIRST_RECIPE_CELL = 600, // 600-615: lookup slots 0-15
    SEARCHED_CELL = 700,
    HEADER_PLATE = 704,
    HEADER_TEXT = 702,
    AREA = 701,
    FIRST_KIND_TAB = 710, // 710-712
    BACK = 801,
    PREVIOUS_PAGE = 802,
    NEXT_PAGE = 803,
    LOOKUP_PAGE_TEXT = 805,
    HINT = 804
};

std::shared_ptr<GuiBase> BuildItemBrowser(GuiManager& manager);
std::shared_ptr<GuiBase> BuildRecipeLookup(GuiManager& manager);
// The browser's layout pass: rows for its height, the cells of the page, the page text. Fills
// the list the first time.
void LayoutBrowser(GuiManager& manager);
// The lookup's page: its slots, its cells' places, the tabs and the page text.
void ShowLookupPage(GuiManager& manager);
// A click on an item (item id below 1: nothing): mode 0 with the left button held, 1 with the
// right; then the search, and the click when it found recipes. True when it did.
bool OpenFor(GuiManager& manager, int32_t itemId, bool fresh);
// Places both on a W x H screen whose rows from free down hold the hot bar (free = H: nothing):
// the browser at the right edge, as high as the screen or, where its column meets the hot bar's,
// ending above it; the lookup left of the browser's controls when it does not fit between them and
// the screen's centre, else centred; centred in height above the hot bar where it meets its columns.
void Layout(GuiManager& manager, int32_t W, int32_t H, int32_t free);

} // namespace LookupWindows
