#pragma once
// Small builders the menu pages share: a hidden form attached to the manager, a centred label, a
// button with an icon, a label switched to a language key, and the dialog that asks before deleting.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/menupage.h"
#include "content/langkeys.h"

namespace FormParts {

inline std::shared_ptr<GuiBase> NewForm(GuiManager& manager, int32_t width, int32_t height)
{
    std::shared_ptr<GuiBase> form = GuiBase::Create(manager.GetCollaborators().textRenderer);
    form->AttachToManager(&manager.Context());
    form->width = width;
    form->height = height;
    form->shown = false;
    return form;
}

inline Label* CentredLabel(GuiBase& form, int32_t id, int32_t textId, int32_t x, int32_t y, int32_t w, int32_t h)
{
    Label* label = nullptr;
    if (form.AddLabel(id, textId, Kelvane::IString(), x, y, w, h, &label)) label->textAlignment = 36;
    return label;
}

inline Button* IconButton(GuiManager& manager, GuiBase& form, int32_t id, int32_t textId, const char* icon, int32_t x,
                          int32_t y, int32_t w, int32_t h)
{
    Button* button = nullptr;
    if (form.AddButton(id, textId, Kelvane::IString(), x, y, w, h, &button) && icon)
        button->iconTexture = manager.NamedTexture(icon);
    return button;
}

// The label shows the language text of the key; LANG_NOTHING (0) shows nothing.
inline void ShowKey(Label* label, int32_t key)
{
    if (!label) return;
    label->textId = key;
    label->text = Kelvane::IString();
}

// The 450 x 170 dialog that asks before deleting: the question (a language key), the name of what
// is to go in yellow (read at each opening), then delete (id 1) and back (id 0).
enum DeleteDialogId : int32_t { DELETE_BACK = 0, DELETE_CONFIRM = 1, DELETE_QUESTION = 2, DELETE_NAME = 3 };
constexpr uint32_t DELETE_NAME_COLOUR = 0xFF00FFFFu;

inline std::shared_ptr<GuiBase> NewDeleteDialog(GuiManager& manager, int32_t questionKey,
                                                std::function<std::string()> pendingName)
{
    std::shared_ptr<GuiBase> form = NewForm(manager, 450, 170);
    CentredLabel(*form, DELETE_QUESTION, questionKey, 0, 16, 450, 40);
    CentredLabel(*form, DELETE_NAME, 0, 0, 56, 450, 40);
    form->AddButton(DELETE_CONFIRM, LANG_DELETE, Kelvane::IString(), 0, 160, 450, 48);
    form->AddButton(DELETE_BACK, LANG_BACK, Kelvane::IString(), 0, 220, 450, 48);
    form->onOpen = [pendingName](const std::shared_ptr<GuiBase>& opened) {
        if (Label* name = opened->FindAs<Label>(DELETE_NAME)) {
            name->text = Kelvane::IString(pendingName());
            name->colour = DELETE_NAME_COLOUR;
        }
    };
    return form;
}

// Fills the entry buttons of a list page (firstEntry onwards, five of them) with the texts of the
// page's entries and hides the rest; text(i) gives the text of list index i.
inline void ShowPageEntries(GuiBase& form, int32_t firstEntry, const MenuPage& page,
                            const std::function<std::string(int32_t)>& text)
{
    for (int32_t k = 0; k < MenuPage::PER_PAGE; ++k) {
        Button* entry = form.FindAs<Button>(firstEntry + k);
        if (!entry) continue;
        entry->visible = k < page.count;
        entry->text = Kelvane::IString(k < page.count ? text(page.first + k) : std::string());
    }
}

// A list's delete mode as its title and toggle show it: the title reads deleteTitle, and the
// toggle "back" without its icon, while the mode is on.
inline void ShowDeleteMode(GuiManager& manager, GuiBase& form, int32_t titleId, int32_t toggleId, bool deleteMode,
                           int32_t selectTitle, int32_t deleteTitle)
{
    if (Label* title = form.FindAs<Label>(titleId)) title->textId = deleteMode ? deleteTitle : selectTitle;
    if (Button* toggle = form.FindAs<Button>(toggleId)) {
        toggle->textId = deleteMode ? LANG_BACK : LANG_DELETE;
        toggle->iconTexture = deleteMode ? -1 : manager.NamedTexture("delete");
    }
}

// The list controls every paged list answers alike: the delete toggle flips the mode, the arrows
// step the page (the refill clamps it). True when controlId was one of them; refill is then run.
inline bool StepListPage(int32_t controlId, int32_t deleteId, int32_t previousId, int32_t nextId, bool& deleteMode,
                         int32_t& page, const std::function<void()>& refill)
{
    if (controlId == deleteId)
        deleteMode = !deleteMode;
    else if (controlId == previousId)
        --page;
    else if (controlId == nextId)
        ++page;
    else
        return false;
    refill();
    return true;
}

} // namespace FormParts
