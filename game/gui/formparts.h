#pragma once
// Small builders the menu pages share: a hidden form attached to the manager, a centred label, a
// button with an icon, and a label switched to a language key.
#include <cstdint>
#include <memory>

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

} // namespace FormParts
