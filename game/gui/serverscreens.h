#pragma once
// The multiplayer pages after the account list: the server list (a ListPage: five servers a page,
// a delete mode that ends whenever the player leaves the list, the dialog that confirms deleting
// a server) and the dialog that adds a server (name, address, port). The list is read from
// "servers.json" each time it opens; every add and delete writes it at once.
//
// Choosing a server hands the client a multiplayer join request with the entry's address and
// port (the port as stored: the client refuses one outside 1-65535, never wrapping it). This
// client connects in-process only, so a listed server ends on the disconnection notice with
// "cannot connect"; nothing is written by the attempt. Built once by the GUI manager; the state
// lives in its menu state. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "gui/formparts.h"
#include "gui/listpage.h"
#include "gui/serverlist.h"

class GuiBase;
class GuiManager;
struct MenuState;
struct ServerPageEntry;

class ServerScreens {
public:
    // Control ids of the server list.
    enum ListId : int32_t {
        LIST_TITLE = 0,
        LIST_DELETE = 3,
        LIST_PREVIOUS = 4,
        LIST_NEXT = 5,
        LIST_BACK = 6,
        LIST_ADD = 7,
        LIST_FIRST_ENTRY = 12,
    };
    // Control ids of the delete dialog.
    using DeleteId = FormParts::DeleteDialogId;
    // Control ids of the add dialog.
    enum AddId : int32_t {
        ADD_TITLE = 0,
        ADD_NAME = 2,
        ADD_ADDRESS = 3,
        ADD_PORT = 4,
        ADD_BACK = 5,
        ADD_CONFIRM = 6,
        ADD_MESSAGE = 7,
    };

    explicit ServerScreens(GuiManager& manager);

    void Build();
    std::shared_ptr<GuiBase> List() const { return m_list.Form(); }
    std::shared_ptr<GuiBase> DeleteDialog() const { return m_list.DeleteDialog(); }
    std::shared_ptr<GuiBase> AddDialog() const { return m_add; }
    void Layout(int32_t W, int32_t H);

    // Reads "servers.json" again into the list and the page's copy.
    void Refresh();
    // The entry's text: "<name> #G<address>:<port>", the name apart so that the list can shorten it.
    static ListPage::Entry EntryParts(const ServerPageEntry& entry);
    // The delete dialog's line: LANG_SERVER_FORMAT filled with the name, address and port.
    static std::string Description(const ServerListEntry& entry);
    // The add dialog's message for its three texts: the first empty one in the order name,
    // address, port; then a port that is not 1-65535; else nothing.
    static int32_t AddMessage(const std::string& name, const std::string& address, const std::string& port);

    ServerList& Servers() { return m_servers; }

private:
    MenuState& State() const;
    void Join(int32_t index);
    void OnAddOpen();
    void OnAddEvent(int32_t event, int32_t controlId);
    void AddServer();

    GuiManager& m_manager;
    ServerList m_servers;
    ListPage m_list;
    std::shared_ptr<GuiBase> m_add;
};
