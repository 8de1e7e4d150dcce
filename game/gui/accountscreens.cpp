#include "gui/accountscreens.h"

#include <exception>

#include "gui/editbox.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/menunames.h"
#include "gui/menupage.h"
#include "gui/menuforms.h"
#include "gui/textfill.h"
#include "players/account.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "utils/kvlog.h"

using FormParts::CentredLabel;
using FormParts::IconButton;
using FormParts::NewForm;
using FormParts::ShowKey;

namespace {

std::string Joined(const std::vector<std::string>& parts)
{
    std::string out;
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
    return out;
}

} // namespace

MenuState& AccountScreens::State() const { return *m_manager.GetMenuState(); }

void AccountScreens::Build()
{
    // The account list.
    m_list = NewForm(m_manager, 450, 340);
    CentredLabel(*m_list, LIST_TITLE, LANG_SELECT_PLAYER, 0, -48, 450, 40);
    for (int32_t k = 0; k < ENTRIES; ++k)
        m_list->AddButton(LIST_FIRST_ENTRY + k, 0, Kelvane::IString(), 15, 60 * k, 420, 48);
    IconButton(m_manager, *m_list, LIST_PREVIOUS, 0, "arrow1", -60, 300, 48, 48);
    IconButton(m_manager, *m_list, LIST_NEXT, 0, "arrow2", 462, 300, 48, 48);
    IconButton(m_manager, *m_list, LIST_CREATE, LANG_CREATE, "add", 0, 300, 219, 48);
    IconButton(m_manager, *m_list, LIST_DELETE, LANG_DELETE, "delete", 231, 300, 219, 48);
    m_list->AddButton(LIST_BACK, LANG_BACK, Kelvane::IString(), 0, 360, 450, 48);
    m_list->onOpen = [this](const std::shared_ptr<GuiBase>&) { Refresh(); };
    m_list->onEvent = [this](int32_t, int32_t controlId, Control*, int32_t) { OnListEvent(controlId); };

    // The delete dialog.
    m_delete = FormParts::NewDeleteDialog(m_manager, LANG_CHECK_DELETE_PLAYER, [this] { return State().pendingDeleteAccount; });
    m_delete->onEvent = [this](int32_t, int32_t controlId, Control*, int32_t) { OnDeleteEvent(controlId); };

    // The character creation.
    m_create = NewForm(m_manager, 450, 340);
    CentredLabel(*m_create, CREATE_TITLE, LANG_CREATE_PLAYER, 0, -48, 450, 40);
    for (const auto& gender : {std::make_pair(CREATE_MALE, "male"), std::make_pair(CREATE_FEMALE, "female")}) {
        Button* radio = nullptr;
        if (m_create->AddRadioButton(gender.first, 3, Kelvane::IString(), gender.first == CREATE_MALE ? 153 : 241, 0,
                                     56, 56, &radio))
            radio->iconTexture = m_manager.NamedTexture(gender.second);
    }
    IconButton(m_manager, *m_create, CREATE_PREVIOUS, 0, "arrow1", -61, 82, 56, 56);
    for (int32_t k = 0; k < ENTRIES; ++k)
        m_create->AddRadioButton(CREATE_FIRST_SKIN + k, 7, Kelvane::IString(), 7 + 92 * k, 70, 80, 80);
    IconButton(m_manager, *m_create, CREATE_NEXT, 0, "arrow2", 467, 82, 56, 56);
    CentredLabel(*m_create, CREATE_DETAIL, 0, 0, 162, 450, 48);
    CentredLabel(*m_create, CREATE_AUTHORS, 0, 0, 210, 450, 48);
    m_create->AddEditBox(CREATE_NAME, LANG_INPUT_PLAYER_NAME, Kelvane::IString(), 0, 270, 450, 48);
    m_create->AddButton(CREATE_CONFIRM, LANG_CREATE, Kelvane::IString(), 0, 330, 219, 48);
    m_create->AddButton(CREATE_BACK, LANG_BACK, Kelvane::IString(), 231, 330, 219, 48);
    CentredLabel(*m_create, CREATE_MESSAGE, LANG_PLAYER_NAME_CANNOT_EMPTY, 0, 390, 450, 48);
    m_create->onOpen = [this](const std::shared_ptr<GuiBase>&) { OnCreateOpen(); };
    m_create->onEvent = [this](int32_t event, int32_t controlId, Control*, int32_t) {
        OnCreateEvent(event, controlId);
    };
}

// ---- account list ------------------------------------------------------------------------------

void AccountScreens::Refresh()
{
    MenuState& state = State();
    state.accounts.clear();
    try {
        for (const std::string& file : AccountUtils::List()) {
            Account account;
            account.Reset();
            // A file that cannot be read is left out; the others still list.
            if (!AccountUtils::Load(file, account)) continue;
            // A file that stores no name is listed under its own.
            const std::string name = account.name.Empty() ? file : account.name.Str();
            state.accounts.push_back({name, file, account.skinId, account.data});
        }
    } catch (const std::exception& e) {
        Kelvane::Log::ClientWarn("The accounts cannot be listed: %s", e.what());
    }
    FillPage();
}

void AccountScreens::FillPage()
{
    MenuState& state = State();
    const MenuPage page = MenuPage::Of(static_cast<int32_t>(state.accounts.size()), state.accountPage);
    state.accountPage = page.page;
    FormParts::ShowPageEntries(*m_list, LIST_FIRST_ENTRY, page,
                               [&](int32_t i) { return state.accounts[static_cast<size_t>(i)].name; });
    FormParts::ShowDeleteMode(m_manager, *m_list, LIST_TITLE, LIST_DELETE, state.accountDeleteMode, LANG_SELECT_PLAYER,
                              LANG_DELETE_PLAYER);
    if (Control* previous = m_list->Find(LIST_PREVIOUS)) previous->visible = page.ShowsPrevious();
    if (Control* next = m_list->Find(LIST_NEXT)) next->visible = page.ShowsNext();
}

void AccountScreens::OnListEvent(int32_t controlId)
{
    MenuState& state = State();
    if (FormParts::StepListPage(controlId, LIST_DELETE, LIST_PREVIOUS, LIST_NEXT, state.accountDeleteMode, state.accountPage,
                                [this] { FillPage(); })) {
        GuiManager::PlayClick();
        return;
    }
    switch (controlId) {
    case LIST_BACK: GoToPage(m_list, m_manager.mainMenu); break;
    case LIST_CREATE: GoToPage(m_list, m_create); break;
    default: {
        if (controlId < LIST_FIRST_ENTRY || controlId >= LIST_FIRST_ENTRY + ENTRIES) return;
        const size_t index = static_cast<size_t>(controlId - LIST_FIRST_ENTRY + MenuPage::PER_PAGE * state.accountPage);
        if (index >= state.accounts.size()) break;
        const AccountListEntry& account = state.accounts[index];
        if (state.accountDeleteMode) {
            state.pendingDeleteAccount = account.name;
            state.pendingDeleteAccountFile = account.file;
            GoToPage(m_list, m_delete);
        } else {
            state.join.playerName = account.name;
            GoToPage(m_list, state.join.multiplayer ? m_manager.serverList : m_manager.worldList);
        }
        break;
    }
    }
    GuiManager::PlayClick();
}

// ---- delete dialog -----------------------------------------------------------------------------

void AccountScreens::OnDeleteEvent(int32_t controlId)
{
    if (controlId == DELETE_CONFIRM) {
        // By the file the entry was read from: a name stored inside a file never picks another.
        AccountUtils::Remove(State().pendingDeleteAccountFile);
        GoToPage(m_delete, m_list);
    } else if (controlId == DELETE_BACK) {
        GoToPage(m_delete, m_list);
    } else {
        return;
    }
    GuiManager::PlayClick();
}

// ---- character creation ------------------------------------------------------------------------

void AccountScreens::RebuildSkins(bool female)
{
    MenuState& state = State();
    state.skins.clear();
    state.skinPage = 0;
    state.skinSelection = 0;
    const auto& source = m_manager.GetCollaborators().skins;
    if (!source) return;
    for (const SkinChoice& skin : source())
        if (skin.isFemale == female) state.skins.push_back(skin.id);
}

void AccountScreens::FillSkinPage()
{
    MenuState& state = State();
    const MenuPage page = MenuPage::Of(static_cast<int32_t>(state.skins.size()), state.skinPage);
    state.skinPage = page.page;
    if (Control* previous = m_create->Find(CREATE_PREVIOUS)) previous->visible = page.ShowsPrevious();
    if (Control* next = m_create->Find(CREATE_NEXT)) next->visible = page.ShowsNext();
    for (int32_t k = 0; k < ENTRIES; ++k) {
        Button* slot = m_create->FindAs<Button>(CREATE_FIRST_SKIN + k);
        if (!slot) continue;
        slot->visible = k < page.count;
        // Checking a slot raises its event, whose handler fills the page again with the same
        // choice: the nested fill changes nothing further.
        if (k < page.count) slot->SetChecked(page.first + k == state.skinSelection, false);
    }
    Label* detail = m_create->FindAs<Label>(CREATE_DETAIL);
    Label* authors = m_create->FindAs<Label>(CREATE_AUTHORS);
    const SkinChoice* chosen = nullptr;
    std::vector<SkinChoice> skins;
    if (state.skinSelection >= 0 && static_cast<size_t>(state.skinSelection) < state.skins.size() &&
        m_manager.GetCollaborators().skins) {
        skins = m_manager.GetCollaborators().skins();
        for (const SkinChoice& skin : skins)
            if (skin.id == state.skins[static_cast<size_t>(state.skinSelection)]) chosen = &skin;
    }
    for (Label* label : {detail, authors})
        if (label) label->visible = chosen != nullptr;
    if (!chosen) return;
    const LanguageStore& language = LanguageStore::GetInstance();
    if (detail)
        detail->text =
            Kelvane::IString(FillInText(language.Text(LANG_SKIN_DETAIL).Str(), {chosen->name, chosen->modName}));
    if (authors)
        authors->text = Kelvane::IString(FillInText(language.Text(LANG_SKIN_AUTHORS).Str(), {Joined(chosen->authors)}));
}

void AccountScreens::OnCreateOpen()
{
    MenuState& state = State();
    if (Button* female = m_create->FindAs<Button>(CREATE_FEMALE)) female->SetChecked(true, true);
    if (Button* first = m_create->FindAs<Button>(CREATE_FIRST_SKIN)) first->SetChecked(true, false);
    RebuildSkins(true);
    if (EditBox* name = m_create->FindAs<EditBox>(CREATE_NAME)) name->Clear();
    ShowKey(m_create->FindAs<Label>(CREATE_MESSAGE), LANG_PLAYER_NAME_CANNOT_EMPTY);
    state.creationReady = true;
    FillSkinPage();
}

void AccountScreens::OnCreateEvent(int32_t event, int32_t controlId)
{
    MenuState& state = State();
    if (controlId >= CREATE_FIRST_SKIN && controlId < CREATE_FIRST_SKIN + ENTRIES) {
        const Button* slot = m_create->FindAs<Button>(controlId);
        if (event != GuiEvent::RADIO || !slot || !slot->checked) return;
        state.skinSelection = controlId - CREATE_FIRST_SKIN + MenuPage::PER_PAGE * state.skinPage;
        FillSkinPage();
        return;
    }
    switch (controlId) {
    case CREATE_MALE:
    case CREATE_FEMALE: {
        const Button* gender = m_create->FindAs<Button>(controlId);
        if (gender && gender->checked) RebuildSkins(controlId == CREATE_FEMALE);
        if (state.creationReady) GuiManager::PlayClick();
        FillSkinPage();
        return;
    }
    case CREATE_PREVIOUS:
    case CREATE_NEXT:
        state.skinPage += controlId == CREATE_NEXT ? 1 : -1;
        FillSkinPage();
        break;
    case CREATE_BACK: GoToPage(m_create, m_list); break;
    case CREATE_CONFIRM: CreateAccount(); break;
    case CREATE_NAME:
        if (event == GuiEvent::TOGGLE)
            if (const EditBox* name = m_create->FindAs<EditBox>(CREATE_NAME))
                ShowKey(m_create->FindAs<Label>(CREATE_MESSAGE), MenuNames::PlayerNameMessage(name->text.Str()));
        return;
    default: return;
    }
    GuiManager::PlayClick();
}

void AccountScreens::CreateAccount()
{
    MenuState& state = State();
    const EditBox* box = m_create->FindAs<EditBox>(CREATE_NAME);
    if (!box) return;
    const std::string name = box->text.Str();
    if (MenuNames::PlayerNameMessage(name) != LANG_NOTHING) return;
    Account account;
    account.Reset();
    // Without registered skins there is no chosen one: the account keeps skin 1.
    if (state.skinSelection >= 0 && static_cast<size_t>(state.skinSelection) < state.skins.size())
        account.skinId = state.skins[static_cast<size_t>(state.skinSelection)];
    account.name = Kelvane::IString(name);
    // Create, not Save: an account of that name in another letter case is never overwritten.
    const CreateAccountResult result = AccountUtils::Create(account);
    if (result != CreateAccountResult::CREATED) {
        Kelvane::Log::ClientWarn("The account \"%s\" was not created.", name.c_str());
        return;
    }
    GoToPage(m_create, m_list);
}
