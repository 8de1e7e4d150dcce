#pragma once
// ListPage: a menu page that lists entries five a page and has a delete mode, with the dialog
// that asks before deleting. The account list and the world list are two of them; each owner
// says what its entries are, what choosing one does and what deleting one removes, and the page
// does the rest: the page buttons, the delete toggle, the way to the create page and back, the
// dialog and the layout.
//
// Delete mode lasts only while the player stays on the list: every entry into the list (from
// another page, back from the create page, after a delete was confirmed or cancelled) starts in
// choose mode, and while delete mode is on its toggle, which reads "back", is the page's only
// back button. Entries whose choice cannot be carried out (a GUI without the client's hosting or
// joining, as in tests) are drawn disabled in choose mode.
//
// The page keeps the sizes it was built with where the screen has room and narrows to fit a
// narrower one; an entry's text that does not fit its button is shortened at the end of its name,
// with "...". Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "content/langkeys.h"

class GuiBase;
class GuiManager;
class TextRenderer;
struct MenuState;

class ListPage {
public:
    static constexpr int32_t ENTRIES = 5;
    static constexpr int32_t HEIGHT = 340;
    // The page buttons stand this far out of the form on each side.
    static constexpr int32_t ARROW_REACH = 60;
    // The narrowest the form becomes on a small screen.
    static constexpr int32_t MIN_WIDTH = 300;

    struct Ids {
        int32_t title, deleteToggle, previous, next, back, create, firstEntry;
    };
    struct Look {
        int32_t width = 450;    // the form's width where the screen has room
        int32_t entryInset = 0; // the entries span entryInset .. width - entryInset (negative: wider)
        int32_t selectTitle = 0, deleteTitle = 0, deleteQuestion = 0; // language keys
        int32_t createText = LANG_CREATE; // the button to the create page
        bool pageButtonsAlways = false; // else only where there is a page to go to
        int32_t lower = 0;              // placed this much below the screen's centre
    };
    // An entry's text is name + detail; a text too wide for its button loses the end of the name.
    struct Entry {
        std::string name;
        std::string detail;
    };
    struct Owner {
        // Reads the list again: each entry into the page, before it is filled.
        std::function<void()> refresh;
        std::function<int32_t()> count;
        std::function<Entry(int32_t index)> entry;
        // Whether choosing an entry can be carried out; unset: always.
        std::function<bool()> canChoose;
        std::function<void(int32_t index)> choose;
        // Delete mode: remembers the entry and answers the name the dialog shows; then, when the
        // player confirms, removes it.
        std::function<std::string(int32_t index)> pick;
        std::function<void()> remove;
        // Where back and create lead (read at the click: the pages are built after the list).
        std::function<std::shared_ptr<GuiBase>()> backPage;
        std::function<std::shared_ptr<GuiBase>()> createPage;
    };

    ListPage(GuiManager& manager, const Ids& ids, const Look& look, int32_t MenuState::*page,
             bool MenuState::*deleteMode);

    // Makes the list and its dialog, attached to the manager's context but hidden.
    void Build(Owner owner);
    std::shared_ptr<GuiBase> Form() const { return m_list; }
    std::shared_ptr<GuiBase> DeleteDialog() const { return m_delete; }

    // Shows the page's entries, page buttons and delete mode as the menu state has them.
    void Fill();
    // Sizes the page for a screen of W x H and centres it (Look::lower lower).
    void Layout(int32_t W, int32_t H);

    // name + detail, with as much of the name as lets the text fit width pixels at the scale, then
    // "...". Without a renderer the text is left whole.
    static std::string FitText(TextRenderer* renderer, const std::string& name, const std::string& detail,
                               int32_t width, float scale);

private:
    MenuState& State() const;
    void OnOpen();
    void OnListEvent(int32_t controlId);
    void OnDeleteEvent(int32_t controlId);
    void LeaveDeleteMode();

    GuiManager& m_manager;
    Ids m_ids;
    Look m_look;
    int32_t MenuState::*m_page;
    bool MenuState::*m_deleteMode;
    Owner m_owner;
    std::shared_ptr<GuiBase> m_list;
    std::shared_ptr<GuiBase> m_delete;
    std::string m_pendingName;
};
