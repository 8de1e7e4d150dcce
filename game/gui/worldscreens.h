#pragma once
// The single-player worlds: the world list (five a page, a delete mode), the dialog that creates
// a world (name, seed text, game mode) and the one that confirms deleting it. Choosing a world
// checks its version and mods: a world this game can host is handed to the client as a join
// request; any other goes to the join warning. Built once by the GUI manager; the state lives in
// its menu state. Main thread only.
#include <cstdint>
#include <memory>
#include <string>

#include "gui/formparts.h"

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

    explicit WorldScreens(GuiManager& manager) : m_manager(manager) {}

    void Build();
    std::shared_ptr<GuiBase> List() const { return m_list; }
    std::shared_ptr<GuiBase> DeleteDialog() const { return m_delete; }
    std::shared_ptr<GuiBase> Creation() const { return m_create; }

    // Reads the worlds folder again and fills the page (the list's open handler).
    void Refresh();
    void FillPage();
    // "<name> #G<version> <game mode> (<n> mods)".
    static std::string EntryText(const WorldListEntry& entry);
    // The language key of a game mode's name (survival for anything unknown).
    static int32_t GameModeKey(int32_t gameMode);

private:
    MenuState& State() const;
    void OnListEvent(int32_t controlId);
    void OnDeleteEvent(int32_t controlId);
    void OnCreateOpen();
    void OnCreateEvent(int32_t event, int32_t controlId);
    void StartWorld(const WorldListEntry& entry);
    void CreateWorld();

    GuiManager& m_manager;
    std::shared_ptr<GuiBase> m_list;
    std::shared_ptr<GuiBase> m_delete;
    std::shared_ptr<GuiBase> m_create;
};
