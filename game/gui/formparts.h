#pragma once
// Small builders the menu pages share: a hidden form attached to the manager, a centred label, a
// button with an icon, a label switched to a language key, and keeping a page on the screen.
#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>

#include "gui/guibase.h"
#include "gui/guimanager.h"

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

// The text with each "%d" replaced by the next number, in order; a "%d" beyond the numbers stays.
// Texts come from language files, so they are never used as a C format.
inline std::string FormatNumbers(const std::string& text, std::initializer_list<int32_t> numbers)
{
    std::string out;
    auto next = numbers.begin();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] == 'd' && next != numbers.end()) {
            out += std::to_string(*next++);
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

// The control ids of the dialog that asks before deleting (ListPage builds it).
enum DeleteDialogId : int32_t { DELETE_BACK = 0, DELETE_CONFIRM = 1, DELETE_QUESTION = 2, DELETE_NAME = 3 };

// What every page keeps free at each edge of the screen.
constexpr int32_t SCREEN_MARGIN = 8;

// The screen rectangle that holds every control of the form, visible or not, and its background
// when it has one. False for a form with neither.
struct Extent {
    int32_t left = 0, top = 0, right = 0, bottom = 0;
};
inline bool ControlExtent(const GuiBase& form, Extent& e)
{
    bool any = false;
    const auto add = [&](int32_t l, int32_t t, int32_t w, int32_t h) {
        if (!any) e = {l, t, l + w, t + h};
        e = {std::min(e.left, l), std::min(e.top, t), std::max(e.right, l + w), std::max(e.bottom, t + h)};
        any = true;
    };
    if (form.hasBackground) add(form.x, form.y, form.width, form.height);
    for (const std::unique_ptr<Control>& c : form.controls) add(form.x + c->x, form.y + c->y, c->width, c->height);
    return any;
}

// Moves the form as little as brings its extent SCREEN_MARGIN inside a W x H screen, above the
// row from bottom down (the hot bar's while it shows; H: none); an extent larger than that is
// centred on it.
inline void KeepOnScreen(GuiBase& form, int32_t W, int32_t H, int32_t bottom = -1)
{
    Extent e;
    if (!ControlExtent(form, e)) return;
    const auto shift = [](int32_t low, int32_t high, int32_t size) {
        const int32_t lowest = SCREEN_MARGIN, highest = size - SCREEN_MARGIN;
        if (high - low > highest - lowest) return (lowest + highest) / 2 - (low + high) / 2;
        if (low < lowest) return lowest - low;
        if (high > highest) return highest - high;
        return 0;
    };
    form.x += shift(e.left, e.right, W);
    form.y += shift(e.top, e.bottom, bottom >= 0 && bottom < H ? bottom : H);
}

} // namespace FormParts
