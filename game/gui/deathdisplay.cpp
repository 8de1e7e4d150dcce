#include "gui/deathdisplay.h"

#include "content/langkeys.h"
#include "content/languagestore.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/menustate.h"

namespace DeathDisplay {

namespace {

constexpr int32_t TICKS_PER_SECOND = 60;

} // namespace

int32_t SecondsLeft(int32_t ticks)
{
    if (ticks <= 0) return 0;
    return ticks / TICKS_PER_SECOND + (ticks % TICKS_PER_SECOND != 0 ? 1 : 0);
}

std::string CountDownText(const std::string& text, int32_t seconds)
{
    // Language files are written by translators and mods: the number goes into the one place
    // meant for it, and nothing of the text is read as a format.
    const size_t at = text.find("%d");
    if (at == std::string::npos) return text;
    return text.substr(0, at) + std::to_string(seconds) + text.substr(at + 2);
}

} // namespace DeathDisplay

std::shared_ptr<GuiBase> BuildDeathDisplay(GuiManager& manager)
{
    using namespace DeathDisplayId;
    std::shared_ptr<GuiBase> form = FormParts::NewForm(manager, WIDTH, HEIGHT);
    // The dead player neither digs, places nor opens anything until it is back.
    form->blocksGameInput = true;
    if (Label* title = FormParts::CentredLabel(*form, TITLE, LANG_DEATH, 0, 0, WIDTH, 64)) {
        title->textScale = 1.0f;
        title->styled = true;
        title->colour = TITLE_COLOUR;
    }
    if (Label* countDown = FormParts::CentredLabel(*form, COUNT_DOWN, 0, 0, 72, WIDTH, 40)) countDown->styled = true;
    GuiManager* m = &manager;
    form->onUpdate = [m](const std::shared_ptr<GuiBase>& self) {
        const MenuState* state = m->GetMenuState();
        Label* countDown = self->FindAs<Label>(COUNT_DOWN);
        if (!state || !countDown) return;
        const int32_t seconds = DeathDisplay::SecondsLeft(state->respawnCountdown);
        const std::string text =
            LanguageStore::GetInstance().CountText(LANG_DEATH_WAIT, LANG_DEATH_WAIT_ONE, seconds).Str();
        countDown->text = Kelvane::IString(DeathDisplay::CountDownText(text, seconds));
    };
    return form;
}
