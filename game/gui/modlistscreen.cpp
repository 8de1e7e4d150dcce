/*
 * Shows the loaded mods, followed by those left out, as a scrolling list with the chosen entry's
 * details beside it. Build makes the controls once, Layout fits them to the screen, and OnOpen
 * resets the choice and the scroll bar before Refresh fills them in. Clicks on rows and events of
 * the scroll bar end in Refresh too, which derives everything shown from the mod list, the bar's
 * position and the selected index.
 */
#include "gui/modlistscreen.h"

#include <algorithm>

#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/menuforms.h"
#include "gui/scrollbar.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/textfill.h"
#include "content/mod.h"

namespace {

std::string ModText(int key, const std::string& value)
{
    return FillInText(LanguageStore::GetInstance().Text(key).Str(), value);
}

std::string PlainText(int key) { return LanguageStore::GetInstance().Text(key).Str(); }

} // namespace

// The second line gives the version, or a short notice in its place when the mod's scripts were
// stopped. The reason itself appears only in the description.
std::string ModListScreen::RowText(const Mod& mod)
{
    return mod.displayName + "\n#H" + (mod.scriptsStopped.empty() ? mod.version : PlainText(LANG_MOD_SCRIPTS_STOPPED));
}

std::string ModListScreen::DescriptionText(const Mod& mod)
{
    std::string text = mod.displayName + "\n\n" + ModText(LANG_MOD_VERSION, mod.version) + "\n" +
                       ModText(LANG_MOD_ID, mod.modId) + "\n";
    if (!mod.scriptsStopped.empty()) text += "\n" + mod.scriptsStopped + "\n";
    return text;
}

std::string ModListScreen::RowText(const LeftOutMod& mod) { return mod.name + "\n#H" + PlainText(LANG_MOD_NOT_LOADED); }

// The loader's message is kept as it was written: it names files and values, and the log has it too.
std::string ModListScreen::DescriptionText(const LeftOutMod& mod)
{
    return mod.name + "\n\n" + PlainText(LANG_MOD_NOT_LOADED) + "\n" + ModText(LANG_MOD_FOLDER, mod.folder) + "\n\n" +
           mod.message;
}

// Must run before Layout and Refresh, which work on the form made here. The handlers capture this
// object, so it has to live as long as the form can call them. The sizes and places given here
// last until Layout replaces them.
std::shared_ptr<GuiBase> ModListScreen::Build()
{
    m_form = GuiBase::Create(m_manager.GetCollaborators().textRenderer);
    m_form->AttachToManager(&m_manager.Context());
    m_form->width = 690;
    m_form->height = 340;
    m_form->shown = false;
    Label* title = nullptr;
    m_form->AddLabel(TITLE, LANG_MODLIST, Kelvane::IString(), 0, -48, 690, 40, &title);
    if (title) title->textAlignment = 36;
    Label* description = nullptr;
    m_form->AddLabel(DESCRIPTION, 0, Kelvane::IString(), 246, 16, 344, 308, &description);
    if (description) {
        description->textAlignment = 9;
        description->wrap = true;
    }
    const int32_t rowTexture = m_manager.NamedTexture("button4");
    for (int k = 0; k < ROWS; ++k) {
        Button* row = nullptr;
        m_form->AddButton(FIRST_ROW + k, 0, Kelvane::IString(), 16, 16 + 96 * k, 166, 96, &row);
        if (row) {
            row->textAlignment = 33;
            row->textureIndex = rowTexture;
        }
    }
    m_form->AddScrollBar(&m_scroll);
    if (m_scroll) m_scroll->pageSize = ROWS;
    m_form->AddButton(BACK, LANG_BACK, Kelvane::IString(), 225, 292, 240, 48);
    m_form->onOpen = [this](const std::shared_ptr<GuiBase>&) { OnOpen(); };
    m_form->onEvent = [this](int32_t event, int32_t controlId, Control*, int32_t) { OnEvent(event, controlId); };
    return m_form;
}

void ModListScreen::Layout(int32_t centreX, int32_t centreY)
{
    if (!m_form) return;
    int32_t W = 0, H = 0;
    m_manager.ScreenSize(W, H);
    // Leaves 64 pixels free on each side of the form when it is centred.
    const int32_t w = W - 128, h = H - 128;
    m_form->width = w;
    m_form->height = h;
    m_form->x = centreX - w / 2;
    m_form->y = centreY - h / 2;
    // The left third holds the rows and the bar, the rest the description. On a screen 1280 wide,
    // w is 1152 and d is 384: the rows run from 16 to 336, the bar from 344 to 376, and the
    // description starts at 400.
    const int32_t d = w / 3;
    const auto place = [&](int32_t id, int32_t x, int32_t y, int32_t cw, int32_t ch) {
        if (Control* c = m_form->Find(id)) {
            c->x = x;
            c->y = y;
            c->width = cw;
            c->height = ch;
        }
    };
    place(TITLE, 0, -48, w, 40);
    place(DESCRIPTION, d + 16, 16, std::max(w - d, 344), h - 32);
    // The rows and the scroll bar beside them fill the form's height between its 16-pixel
    // borders, rows of at most ROW_HEIGHT: on a low screen the rows are lower, and the bar's
    // lower arrow stays on the screen.
    const int32_t rowHeight = std::max(MIN_ROW_HEIGHT, std::min(ROW_HEIGHT, (h - 32) / ROWS));
    for (int k = 0; k < ROWS; ++k) place(FIRST_ROW + k, 16, 16 + rowHeight * k, d - 64, rowHeight);
    place(SCROLL, d - 40, 16, 32, rowHeight * ROWS);
    // Moving the control is not enough: the bar's geometry and thumb are worked out again from its
    // new place and height.
    if (m_scroll) {
        m_scroll->UpdateGeometry();
        m_scroll->UpdateThumb();
    }
    place(BACK, w / 2 - 120, h - 48, 240, 48);
}

void ModListScreen::OnOpen()
{
    selected = 0;
    const ModList* mods = m_manager.GetCollaborators().mods;
    // Must count the same entries that Refresh lists, loaded and left out, or the bar's range
    // would not match the rows.
    const int32_t count = mods ? mods->Count() + static_cast<int32_t>(mods->leftOut.size()) : 0;
    if (m_scroll) {
        m_scroll->minimum = 0;
        m_scroll->maximum = count;
        if (m_scroll->position < 0 || count <= ROWS) m_scroll->position = 0;
        else if (m_scroll->position + ROWS > count) m_scroll->position = count - ROWS + 1;
        m_scroll->UpdateThumb();
        // The bar is set to the first entry before Refresh, which takes its position as the top
        // row.
        m_scroll->SetPosition(selected);
    }
    Refresh();
}

// Rebuilds the texts of all entries on each call, so it keeps no pointers to mods between calls.
void ModListScreen::Refresh()
{
    m_rows.clear();
    if (const ModList* mods = m_manager.GetCollaborators().mods) {
        // The order here gives the indices that selected and the bar's position refer to: with
        // three loaded mods, the first one left out is entry 3.
        for (const Mod* mod = mods->first; mod; mod = mod->next) m_rows.emplace_back(RowText(*mod), DescriptionText(*mod));
        for (const LeftOutMod& mod : mods->leftOut) m_rows.emplace_back(RowText(mod), DescriptionText(mod));
    }
    const int32_t top = m_scroll ? m_scroll->position : 0;
    const int32_t count = static_cast<int32_t>(m_rows.size());
    for (int k = 0; k < ROWS; ++k) {
        Button* row = m_form->FindAs<Button>(FIRST_ROW + k);
        if (!row) continue;
        // Buttons are reused for different entries as the list scrolls, so the old check mark is
        // cleared first. When the selected entry is scrolled out of view, no row is checked.
        row->SetChecked(false, false);
        const int32_t i = top + k;
        if (i < count) {
            if (i == selected) row->SetChecked(true, false);
            row->visible = true;
            row->text = Kelvane::IString(m_rows[static_cast<size_t>(i)].first);
        } else {
            row->visible = false;
        }
    }
    // Depends on the selection alone, so the description stays while the list scrolls. With an
    // empty list the label keeps its text.
    if (selected >= 0 && selected < count)
        if (Label* description = m_form->FindAs<Label>(DESCRIPTION))
            description->text = Kelvane::IString(m_rows[static_cast<size_t>(selected)].second);
}

void ModListScreen::OnEvent(int32_t event, int32_t controlId)
{
    if (controlId >= FIRST_ROW && controlId < FIRST_ROW + ROWS) {
        if (event != 1) return;
        // Turns the row on the screen into an index in the whole list: with the bar at 4, the
        // second row selects entry 5.
        selected = (m_scroll ? m_scroll->position : 0) + (controlId - FIRST_ROW);
        Refresh();
        GuiManager::PlayClick();
    } else if (controlId == BACK) {
        GoToPage(m_form, m_manager.mainMenu);
        GuiManager::PlayClick();
    } else if (controlId == SCROLL) {
        // The bar holds the new position itself, so the rows only need filling again; the
        // selection stays.
        Refresh();
    }
}
