/*
 * Connects the saved server file to two pages, a paged list and an add dialog. Refresh reads the
 * file into m_servers and copies it, in the same order, into the menu state, so one index names
 * the same server in both. The callbacks handed to the ListPage draw and join from the copy, but
 * describe and delete through m_servers. AddServer goes through the file as well: it loads,
 * appends, saves and then returns to the list. Build has to run before the pages are used.
 */
#include "gui/serverscreens.h"

#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/textfill.h"
#include "gui/editbox.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/menuforms.h"
#include "gui/menustate.h"

using FormParts::CentredLabel;
using FormParts::NewForm;
using FormParts::ShowKey;

// The two member pointers tell the ListPage which MenuState fields hold its page and delete mode,
// so neither is kept here.
ServerScreens::ServerScreens(GuiManager& manager)
    : m_manager(manager),
      m_list(manager, {LIST_TITLE, LIST_DELETE, LIST_PREVIOUS, LIST_NEXT, LIST_BACK, LIST_ADD, LIST_FIRST_ENTRY},
             [] {
                 ListPage::Look look;
                 look.width = 690;
                 look.entryInset = -60;
                 look.selectTitle = LANG_SELECT_SERVER;
                 look.deleteTitle = LANG_DELETE_SERVER;
                 look.deleteQuestion = LANG_CHECK_DELETE_SERVER;
                 look.createText = LANG_ADD;
                 look.pageButtonsAlways = true;
                 look.lower = 32;
                 return look;
             }(),
             &MenuState::serverPage, &MenuState::serverDeleteMode)
{
}

MenuState& ServerScreens::State() const { return *m_manager.GetMenuState(); }

ListPage::Entry ServerScreens::EntryParts(const ServerPageEntry& entry)
{
    // The port is printed as stored, without a range check: address "host" with port 70000 gives "
    // #Ghost:70000".
    return {entry.name, " #G" + entry.address + ":" + std::to_string(entry.port)};
}

std::string ServerScreens::Description(const ServerListEntry& entry)
{
    return FillInText(LanguageStore::GetInstance().Text(LANG_SERVER_FORMAT).Str(),
                      {entry.name.Str(), entry.address.Str(), std::to_string(entry.port)});
}

int32_t ServerScreens::AddMessage(const std::string& name, const std::string& address, const std::string& port)
{
    if (name.empty()) return LANG_SERVER_NAME_CANNOT_EMPTY;
    if (address.empty()) return LANG_SERVER_ADDRESS_CANNOT_EMPTY;
    // Tested apart from ParsePort, which returns 0 for an empty text too and would turn this case
    // into the invalid message. Texts such as "0", "65536" and "12a" get past here and fail on the
    // next line.
    if (port.empty()) return LANG_SERVER_PORT_CANNOT_EMPTY;
    if (ServerList::ParsePort(port) == 0) return LANG_SERVER_PORT_INVALID;
    return LANG_NOTHING;
}

void ServerScreens::Build()
{
    ListPage::Owner owner;
    owner.refresh = [this] { Refresh(); };
    owner.count = [this] { return static_cast<int32_t>(State().servers.size()); };
    owner.entry = [this](int32_t i) { return EntryParts(State().servers[static_cast<size_t>(i)]); };
    owner.canChoose = [this] { return static_cast<bool>(m_manager.GetCollaborators().joinServer); };
    owner.choose = [this](int32_t i) { Join(i); };
    // Remembers the index for owner.remove, which is called without one. An index past the end of
    // m_servers gives an empty description instead of reading outside the vector.
    owner.pick = [this](int32_t i) {
        State().selectedServer = i;
        return i < m_servers.Count() ? Description(m_servers.Entries()[static_cast<size_t>(i)]) : std::string();
    };
    owner.remove = [this] {
        // The list as it was read at the opening: the index the dialog was about.
        if (m_servers.Remove(State().selectedServer)) m_servers.Save();
    };
    // This and the next callback read their page when called, not now, so m_add may still be null
    // while the list is built.
    owner.backPage = [this] { return m_manager.accountList; };
    owner.createPage = [this] { return m_add; };
    m_list.Build(std::move(owner));

    m_add = NewForm(m_manager, 450, 340);
    CentredLabel(*m_add, ADD_TITLE, LANG_CREATE_SERVER, 0, -48, 450, 40);
    m_add->AddEditBox(ADD_NAME, LANG_SERVER_NAME, Kelvane::IString(), 0, 16, 450, 48);
    m_add->AddEditBox(ADD_ADDRESS, LANG_SERVER_ADDRESS, Kelvane::IString(), 0, 76, 450, 48);
    m_add->AddEditBox(ADD_PORT, LANG_SERVER_PORT, Kelvane::IString(), 0, 136, 450, 48);
    m_add->AddButton(ADD_CONFIRM, LANG_ADD, Kelvane::IString(), 0, 196, 219, 48);
    m_add->AddButton(ADD_BACK, LANG_BACK, Kelvane::IString(), 231, 196, 219, 48);
    CentredLabel(*m_add, ADD_MESSAGE, LANG_SERVER_ADDRESS_CANNOT_EMPTY, 0, 256, 450, 48);
    m_add->onOpen = [this](const std::shared_ptr<GuiBase>&) { OnAddOpen(); };
    m_add->onEvent = [this](int32_t event, int32_t controlId, Control*, int32_t) { OnAddEvent(event, controlId); };
}

void ServerScreens::Layout(int32_t W, int32_t H)
{
    m_list.Layout(W, H);
    if (!m_add) return;
    // Centred by halves: a width of 450 on a screen of 800 gives x = 400 - 225 = 175.
    m_add->x = W / 2 - m_add->width / 2;
    m_add->y = H / 2 - m_add->height / 2;
    FormParts::KeepOnScreen(*m_add, W, H);
}

void ServerScreens::Refresh()
{
    MenuState& state = State();
    state.servers.clear();
    // Load empties the list first; a damaged file is moved aside by it and the list stays empty.
    m_servers.Load();
    for (const ServerListEntry& entry : m_servers.Entries())
        state.servers.push_back({entry.name.Str(), entry.address.Str(), entry.port});
}

void ServerScreens::Join(int32_t index)
{
    MenuState& state = State();
    // The index is not checked here, so it must come from the current page copy. Address and port
    // are copied into state.join before the callback runs, and stay there even if it refuses.
    const ServerPageEntry& entry = state.servers[static_cast<size_t>(index)];
    state.join.multiplayer = true;
    state.join.address = entry.address;
    state.join.port = entry.port;
    const auto& join = m_manager.GetCollaborators().joinServer;
    // A refused request keeps the list open: the player is never left without a page.
    if (join && join(state.join)) List()->Close();
}

void ServerScreens::OnAddOpen()
{
    for (const int32_t id : {ADD_NAME, ADD_ADDRESS, ADD_PORT})
        if (EditBox* box = m_add->FindAs<EditBox>(id)) box->Clear();
    ShowKey(m_add->FindAs<Label>(ADD_MESSAGE), LANG_SERVER_ADDRESS_CANNOT_EMPTY);
}

void ServerScreens::OnAddEvent(int32_t event, int32_t controlId)
{
    // A missing box reads as empty, which AddMessage reports like an unfilled field.
    const auto text = [this](int32_t id) {
        const EditBox* box = m_add->FindAs<EditBox>(id);
        return box ? box->text.Str() : std::string();
    };
    switch (controlId) {
    case ADD_NAME:
    case ADD_ADDRESS:
    case ADD_PORT:
        if (event == GuiEvent::TOGGLE)
            ShowKey(m_add->FindAs<Label>(ADD_MESSAGE), AddMessage(text(ADD_NAME), text(ADD_ADDRESS), text(ADD_PORT)));
        // Leaves before the click sound, which is for the two buttons.
        return;
    case ADD_BACK: GoToPage(m_add, List()); break;
    case ADD_CONFIRM: AddServer(); break;
    default: return;
    }
    GuiManager::PlayClick();
}

void ServerScreens::AddServer()
{
    const auto text = [this](int32_t id) {
        const EditBox* box = m_add->FindAs<EditBox>(id);
        return box ? box->text.Str() : std::string();
    };
    const std::string name = text(ADD_NAME), address = text(ADD_ADDRESS), port = text(ADD_PORT);
    const int32_t message = AddMessage(name, address, port);
    // A refusal leaves the dialog open with its texts, before the file has been read or written.
    if (message != LANG_NOTHING) {
        ShowKey(m_add->FindAs<Label>(ADD_MESSAGE), message);
        return;
    }
    // Added to the list as the file holds it now: another program may have changed it.
    m_servers.Load();
    // ParsePort cannot give 0 here, as AddMessage has just accepted the same text.
    m_servers.Add(ServerListEntry(Kelvane::IString(name), Kelvane::IString(address), ServerList::ParsePort(port)));
    m_servers.Save();
    GoToPage(m_add, List());
}
