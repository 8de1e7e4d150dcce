#include "gui/listpage.h"

#include <algorithm>
#include <functional>
#include <vector>

#include "content/langkeys.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/menuforms.h"
#include "gui/menupage.h"
#include "gui/menustate.h"
#include "render/textrenderer.h"

using FormParts::CentredLabel;
using FormParts::IconButton;
using FormParts::NewForm;

namespace {

constexpr const char* kEllipsis = "...";
// A button's text box without an icon: 8 pixels in from each side.
constexpr int32_t kTextInset = 16;

constexpr uint32_t kDeleteNameColour = 0xFF00FFFFu;

// The 450 x 170 dialog that asks before deleting: the question (a language key), the name of what
// is to go in yellow (read at each opening), then delete and back.
std::shared_ptr<GuiBase> NewDeleteDialog(GuiManager& manager, int32_t questionKey, std::function<std::string()> pendingName)
{
    std::shared_ptr<GuiBase> form = NewForm(manager, 450, 170);
    CentredLabel(*form, FormParts::DELETE_QUESTION, questionKey, 0, 16, 450, 40);
    CentredLabel(*form, FormParts::DELETE_NAME, 0, 0, 56, 450, 40);
    form->AddButton(FormParts::DELETE_CONFIRM, LANG_DELETE, Kelvane::IString(), 0, 160, 450, 48);
    form->AddButton(FormParts::DELETE_BACK, LANG_BACK, Kelvane::IString(), 0, 220, 450, 48);
    form->onOpen = [pendingName](const std::shared_ptr<GuiBase>& opened) {
        if (Label* name = opened->FindAs<Label>(FormParts::DELETE_NAME)) {
            name->text = Kelvane::IString(pendingName());
            name->colour = kDeleteNameColour;
        }
    };
    return form;
}

int32_t MeasuredWidth(TextRenderer& renderer, const std::string& text, float scale)
{
    if (text.empty()) return 0;
    renderer.Layout(0, 0, text.c_str(), static_cast<int>(text.size()), 0, 0, TextAlign::LEFT | TextAlign::TOP, scale,
                    0, 0, false);
    return renderer.GetLayout().placedWidth;
}

} // namespace

ListPage::ListPage(GuiManager& manager, const Ids& ids, const Look& look, int32_t MenuState::*page,
                   bool MenuState::*deleteMode)
    : m_manager(manager), m_ids(ids), m_look(look), m_page(page), m_deleteMode(deleteMode)
{
}

MenuState& ListPage::State() const { return *m_manager.GetMenuState(); }

std::string ListPage::FitText(TextRenderer* renderer, const std::string& name, const std::string& detail,
                              int32_t width, float scale)
{
    const std::string whole = name + detail;
    if (!renderer || MeasuredWidth(*renderer, whole, scale) <= width) return whole;
    // The places the name may be cut at: character boundaries. A character takes at least one
    // cell of the grid for every two of its UTF-8 bytes (a four-byte one takes two cells), so no
    // more of the name than two bytes a cell of the box is worth measuring.
    const int32_t narrowest = std::max<int32_t>(1, static_cast<int32_t>(TextRenderer::ADVANCE * scale));
    const size_t cap = std::min(name.size(), 2 * static_cast<size_t>(std::max(width, 0) / narrowest));
    std::vector<size_t> cuts{0};
    for (size_t i = 1; i <= cap; ++i)
        if (i == name.size() || (static_cast<unsigned char>(name[i]) & 0xC0) != 0x80) cuts.push_back(i);
    const auto shortened = [&](size_t n) { return name.substr(0, n) + kEllipsis + detail; };
    // The longest cut that fits (a longer prefix never measures narrower); the shortest one when
    // none does.
    size_t lo = 0, hi = cuts.size() - 1;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo + 1) / 2;
        if (MeasuredWidth(*renderer, shortened(cuts[mid]), scale) <= width) lo = mid;
        else hi = mid - 1;
    }
    return shortened(cuts[lo]);
}

void ListPage::Build(Owner owner)
{
    m_owner = std::move(owner);
    const int32_t w = m_look.width;
    m_list = NewForm(m_manager, w, HEIGHT);
    CentredLabel(*m_list, m_ids.title, m_look.selectTitle, 0, -48, w, 40);
    for (int32_t k = 0; k < ENTRIES; ++k)
        m_list->AddButton(m_ids.firstEntry + k, 0, Kelvane::IString(), m_look.entryInset, 60 * k,
                          w - 2 * m_look.entryInset, 48);
    IconButton(m_manager, *m_list, m_ids.previous, 0, "arrow1", -ARROW_REACH, 300, 48, 48);
    IconButton(m_manager, *m_list, m_ids.next, 0, "arrow2", w + 12, 300, 48, 48);
    IconButton(m_manager, *m_list, m_ids.create, m_look.createText, "add", 0, 300, (w - 12) / 2, 48);
    IconButton(m_manager, *m_list, m_ids.deleteToggle, LANG_DELETE, "delete", (w - 12) / 2 + 12, 300,
               w - (w - 12) / 2 - 12, 48);
    m_list->AddButton(m_ids.back, LANG_BACK, Kelvane::IString(), 0, 360, w, 48);
    m_list->onOpen = [this](const std::shared_ptr<GuiBase>&) { OnOpen(); };
    m_list->onEvent = [this](int32_t, int32_t controlId, Control*, int32_t) { OnListEvent(controlId); };

    m_delete = NewDeleteDialog(m_manager, m_look.deleteQuestion, [this] { return m_pendingName; });
    m_delete->onEvent = [this](int32_t, int32_t controlId, Control*, int32_t) { OnDeleteEvent(controlId); };
}

void ListPage::OnOpen()
{
    // Whichever way the player came, the list starts in choose mode.
    State().*m_deleteMode = false;
    if (m_owner.refresh) m_owner.refresh();
    Fill();
}

void ListPage::LeaveDeleteMode()
{
    State().*m_deleteMode = false;
    Fill();
}

void ListPage::Fill()
{
    if (!m_list) return;
    MenuState& state = State();
    const int32_t count = m_owner.count ? m_owner.count() : 0;
    const MenuPage page = MenuPage::Of(count, state.*m_page);
    state.*m_page = page.page;
    const bool deleteMode = state.*m_deleteMode;
    const bool choosable = !m_owner.canChoose || m_owner.canChoose();
    TextRenderer* renderer = m_manager.GetCollaborators().textRenderer;
    for (int32_t k = 0; k < ENTRIES; ++k) {
        Button* button = m_list->FindAs<Button>(m_ids.firstEntry + k);
        if (!button) continue;
        button->visible = k < page.count;
        button->enabled = deleteMode || choosable;
        if (k < page.count && m_owner.entry) {
            const Entry entry = m_owner.entry(page.first + k);
            button->text = Kelvane::IString(
                FitText(renderer, entry.name, entry.detail, button->width - kTextInset, button->textScale));
        } else {
            button->text = Kelvane::IString();
        }
    }
    // The title and the toggle say which mode the list is in: in delete mode the toggle, without
    // its icon, cancels the deleting; it never reads "back" beside the list's own back button.
    if (Label* title = m_list->FindAs<Label>(m_ids.title)) title->textId = deleteMode ? m_look.deleteTitle : m_look.selectTitle;
    if (Button* toggle = m_list->FindAs<Button>(m_ids.deleteToggle)) {
        toggle->textId = deleteMode ? LANG_CANCEL : LANG_DELETE;
        toggle->iconTexture = deleteMode ? -1 : m_manager.NamedTexture("delete");
    }
    if (Control* back = m_list->Find(m_ids.back)) back->visible = true;
    Control* previous = m_list->Find(m_ids.previous);
    Control* next = m_list->Find(m_ids.next);
    if (previous) previous->visible = m_look.pageButtonsAlways || page.ShowsPrevious();
    if (next) next->visible = m_look.pageButtonsAlways || page.ShowsNext();
}

void ListPage::OnListEvent(int32_t controlId)
{
    MenuState& state = State();
    if (controlId == m_ids.deleteToggle) {
        state.*m_deleteMode = !(state.*m_deleteMode);
        Fill();
    } else if (controlId == m_ids.previous || controlId == m_ids.next) {
        // The fill clamps the page: next on the last page and previous on the first change nothing.
        state.*m_page += controlId == m_ids.next ? 1 : -1;
        Fill();
    } else if (controlId == m_ids.back) {
        GoToPage(m_list, m_owner.backPage ? m_owner.backPage() : nullptr);
    } else if (controlId == m_ids.create) {
        GoToPage(m_list, m_owner.createPage ? m_owner.createPage() : nullptr);
    } else if (controlId >= m_ids.firstEntry && controlId < m_ids.firstEntry + ENTRIES) {
        const int32_t count = m_owner.count ? m_owner.count() : 0;
        const int32_t index = controlId - m_ids.firstEntry + MenuPage::PER_PAGE * state.*m_page;
        if (index < count) {
            if (state.*m_deleteMode) {
                m_pendingName = m_owner.pick ? m_owner.pick(index) : std::string();
                GoToPage(m_list, m_delete);
            } else if (m_owner.choose) {
                m_owner.choose(index);
            }
        }
    } else {
        return;
    }
    GuiManager::PlayClick();
}

void ListPage::OnDeleteEvent(int32_t controlId)
{
    if (controlId == FormParts::DELETE_CONFIRM) {
        if (m_owner.remove) m_owner.remove();
    } else if (controlId != FormParts::DELETE_BACK) {
        return;
    }
    // Confirmed or not, the delete is over.
    LeaveDeleteMode();
    GoToPage(m_delete, m_list);
    GuiManager::PlayClick();
}

void ListPage::Layout(int32_t W, int32_t H)
{
    if (!m_list) return;
    // The page buttons stand out of the form on both sides: the form narrows to keep them on a
    // narrow screen.
    const int32_t room = W - 2 * FormParts::SCREEN_MARGIN - 2 * ARROW_REACH;
    const int32_t w = std::max(MIN_WIDTH, std::min(m_look.width, room));
    const auto place = [&](int32_t id, int32_t x, int32_t y, int32_t cw, int32_t ch) {
        if (Control* c = m_list->Find(id)) {
            c->x = x;
            c->y = y;
            c->width = cw;
            c->height = ch;
        }
    };
    if (w != m_list->width) {
        m_list->width = w;
        place(m_ids.title, 0, -48, w, 40);
        for (int32_t k = 0; k < ENTRIES; ++k)
            place(m_ids.firstEntry + k, m_look.entryInset, 60 * k, w - 2 * m_look.entryInset, 48);
        place(m_ids.previous, -ARROW_REACH, 300, 48, 48);
        place(m_ids.next, w + 12, 300, 48, 48);
        place(m_ids.create, 0, 300, (w - 12) / 2, 48);
        place(m_ids.deleteToggle, (w - 12) / 2 + 12, 300, w - (w - 12) / 2 - 12, 48);
        place(m_ids.back, 0, 360, w, 48);
        // The entries' texts were fitted to the old width.
        if (m_list->shown) Fill();
    }
    m_list->x = W / 2 - w / 2;
    m_list->y = H / 2 - HEIGHT / 2 + m_look.lower;
    FormParts::KeepOnScreen(*m_list, W, H);
    m_delete->x = W / 2 - m_delete->width / 2;
    m_delete->y = H / 2 - m_delete->height / 2 + m_look.lower;
    FormParts::KeepOnScreen(*m_delete, W, H);
}
