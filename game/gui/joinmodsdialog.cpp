#include "gui/joinmodsdialog.h"

#include <algorithm>
#include <vector>

#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/menuforms.h"
#include "gui/menustate.h"
#include "content/textfill.h"
#include "render/textrenderer.h"
#include "content/langkeys.h"
#include "content/languagestore.h"

using FormParts::CentredLabel;
using FormParts::NewForm;

namespace {

const std::string& Text(int32_t key) { return LanguageStore::GetInstance().Text(key).Str(); }

// "name(version), name(version), ..."
std::string ModNames(const std::vector<WorldNS::ModVersionData>& mods)
{
    std::string out;
    for (size_t i = 0; i < mods.size(); ++i) {
        if (i) out += ", ";
        out += mods[i].displayName + "(" + mods[i].version + ")";
    }
    return out;
}

} // namespace

MenuState& JoinModsDialog::State() const { return *m_manager.GetMenuState(); }

void JoinModsDialog::Build()
{
    m_form = NewForm(m_manager, WIDTH, HEIGHT);
    CentredLabel(*m_form, CAPTION, LANG_MAP_WARNING_CAPTION, 0, 16, WIDTH, 40);
    CentredLabel(*m_form, WORLD_NAME, 0, 0, 56, WIDTH, 40);
    // Their y follows the text: the draw handler places them each frame.
    m_form->AddButton(CONTINUE, LANG_MAP_WARNING_CONTINUE_LOAD, Kelvane::IString(), 0, 480, 319, BUTTON_HEIGHT);
    m_form->AddButton(BACK, LANG_BACK, Kelvane::IString(), 331, 480, 319, BUTTON_HEIGHT);
    m_form->onOpen = [this](const std::shared_ptr<GuiBase>&) { OnOpen(); };
    m_form->onDraw = [this](const std::shared_ptr<GuiBase>&) { OnDraw(); };
    m_form->onEvent = [this](int32_t, int32_t controlId, Control*, int32_t) { OnEvent(controlId); };
}

std::string JoinModsDialog::BuildWarningText(const MenuState& state)
{
    std::string text = Text(LANG_MAP_WARNING1) + "\n";
    if (state.warningVid == 0) {
        text += Text(LANG_SAVER_BAD_VERSION);
    } else if (!state.versionUsable) {
        // The version name comes from the world's files: a value, never part of a format.
        text += FillInText(Text(LANG_SAVER_NEED_VERSION), state.warningVname);
    } else {
        if (!state.missingMods.empty())
            text += Text(LANG_SAVER_MISS_MOD_VERSION) + ModNames(state.missingMods) + "\n";
        if (!state.changedMods.empty()) text += Text(LANG_SAVER_UPDATE_MOD_VERSION) + ModNames(state.changedMods);
    }
    return text + Text(LANG_MAP_WARNING2);
}

int32_t JoinModsDialog::TextWidth(int32_t screenWidth) { return std::max(screenWidth - 64, MIN_TEXT_WIDTH); }

int32_t JoinModsDialog::ButtonsY(int32_t screenHeight, int32_t formY, int32_t blockHeight)
{
    const int32_t lowest = screenHeight - formY - BUTTON_MARGIN;
    const int32_t underText = blockHeight + BUTTON_GAP;
    return underText <= lowest ? std::max(underText, 0) : lowest;
}

void JoinModsDialog::OnOpen()
{
    if (Label* name = m_form->FindAs<Label>(WORLD_NAME)) {
        name->text = Kelvane::IString(State().warningWorldName);
        name->colour = NAME_COLOUR;
    }
    m_text = BuildWarningText(State());
    // Starting the world needs a client that can host it.
    if (Control* go = m_form->Find(CONTINUE)) go->enabled = static_cast<bool>(m_manager.GetCollaborators().hostWorld);
}

void JoinModsDialog::OnDraw()
{
    int32_t W = 0, H = 0;
    m_manager.ScreenSize(W, H);
    const int32_t width = TextWidth(W);
    int32_t blockHeight = 0;
    TextRenderer* renderer = m_form->textRenderer;
    // An empty text draws nothing (the renderer would still hold another control's layout).
    if (renderer && !m_text.empty()) {
        renderer->Layout(0, 0, m_text.c_str(), static_cast<int>(m_text.size()), width, 32, TextAlign::LEFT, 0.75f, 1,
                         0, true);
        renderer->MoveTo(static_cast<float>(W / 2 - width / 2), static_cast<float>(m_form->y + TEXT_TOP));
        renderer->End();
        blockHeight = renderer->GetLayout().placedHeight;
    }
    const int32_t y = ButtonsY(H, m_form->y, blockHeight);
    for (const int32_t id : {CONTINUE, BACK})
        if (Control* button = m_form->Find(id)) button->y = y;
}

void JoinModsDialog::OnEvent(int32_t controlId)
{
    MenuState& state = State();
    switch (controlId) {
    case CONTINUE: {
        // The hosted server reads the world from its folder, as a start from the list does.
        state.join.worldName = state.warningWorldFolder;
        const auto& host = m_manager.GetCollaborators().hostWorld;
        // A refused request keeps the dialog: the player can still go back to the list.
        if (host && host(state.join)) m_form->Close();
        break;
    }
    case BACK: GoToPage(m_form, m_manager.worldList); break;
    default: return;
    }
    GuiManager::PlayClick();
}
