#pragma once
// The single-player worlds: the world list (a ListPage: five a page, a delete mode, the dialog
// that confirms deleting a world) and the dialog that creates a world (name, seed text, game
// mode). Choosing a world checks its version and mods: a world this game can host is handed to
// the client as a join request; any other goes to the join warning. While the client cannot host
// a world, the worlds are drawn disabled outside delete mode. Built once by the GUI manager; the
// state lives in its menu state. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "gui/formparts.h"
#include "gui/listpage.h"

class GuiBase;
class GuiManager;
struct MenuState;
struct WorldListEntry;

class WorldScreens {
public:
    // Control ids of the world list.
    enum ListId : int32_t {
        LIST_TITLE = 0,
        LIST_DELETE = 4,
        LIST_PREVIOUS = 5,
        LIST_NEXT = 6,
        LIST_BACK = 7,
        LIST_CREATE = 8,
        LIST_FIRST_ENTRY = 12,
    };
    // Control ids of the delete dialog.
    using DeleteId = FormParts::DeleteDialogId;
    static constexpr DeleteId DELETE_BACK = FormParts::DELETE_BACK, DELETE_CONFIRM = FormParts::DELETE_CONFIRM,
                              DELETE_QUESTION = FormParts::DELETE_QUESTION, DELETE_NAME = FormParts::DELETE_NAME;
    // Control ids of the create dialog.
    enum CreateId : int32_t {
        CREATE_TITLE = 0,
        CREATE_NAME = 2,
        CREATE_SEED = 3,
        CREATE_BACK = 4,
        CREATE_CONFIRM = 5,
        CREATE_MESSAGE = 6,
        CREATE_MODE = 7,
    };
    static constexpr int32_t ENTRIES = 5;

    explicit WorldScreens(GuiManager& manager);

    void Build();
    std::shared_ptr<GuiBase> List() const { return m_list.Form(); }
    std::shared_ptr<GuiBase> DeleteDialog() const { return m_list.DeleteDialog(); }
    std::shared_ptr<GuiBase> Creation() const { return m_create; }
    void Layout(int32_t W, int32_t H) { m_list.Layout(W, H); }

    // Reads the worlds folder again (the list's open handler fills the page with them).
    void Refresh();
    // "<name> #G<version> <game mode> (<n> mods)", the name apart so that the list can shorten it.
    static ListPage::Entry EntryParts(const WorldListEntry& entry);
    static std::string EntryText(const WorldListEntry& entry);
    // The language key of a game mode's name (survival for anything unknown).
    static int32_t GameModeKey(int32_t gameMode);

private:
    MenuState& State() const;
    void OnCreateOpen();
    void OnCreateEvent(int32_t event, int32_t controlId);
    void StartWorld(const WorldListEntry& entry);
    void CreateWorld();

    GuiManager& m_manager;
    ListPage m_list;
    std::shared_ptr<GuiBase> m_create;
};
