/*
 * Turns the worlds on disk into menu entries, and the player's choices into a join request, a
 * deletion or a new world. Refresh fills the menu state's world vector, and the callbacks that
 * Build hands to the list page look worlds up in it by index. StartWorld either passes a chosen
 * world to the client or fills the warning fields and opens the join warning. The create dialog
 * keeps its game mode in the menu state, but its name and seed stay in the edit boxes until
 * CreateWorld reads them.
 */
#include "gui/worldscreens.h"

#include <exception>

#include "content/langkeys.h"
#include "content/languagestore.h"
#include "gui/editbox.h"
#include "gui/formparts.h"
#include "gui/guimanager.h"
#include "gui/menuforms.h"
#include "gui/menunames.h"
#include "gui/menustate.h"
#include "utils/kvlog.h"
#include "world/worlddata.h"
#include "world/worlddatautils.h"
#include "world/worldlist.h"

using FormParts::CentredLabel;
using FormParts::IconButton;
using FormParts::NewForm;
using FormParts::ShowKey;

// The look is put together by a lambda called on the spot. The page and delete mode go in as
// member pointers, so their values live in the menu state. The create form stays null until Build.
WorldScreens::WorldScreens(GuiManager& manager)
    : m_manager(manager),
      m_list(manager,
             {LIST_TITLE, LIST_DELETE, LIST_PREVIOUS, LIST_NEXT, LIST_BACK, LIST_CREATE, LIST_FIRST_ENTRY},
             [] {
                 ListPage::Look look;
                 look.width = 690;
                 look.entryInset = -60;
                 look.selectTitle = LANG_SELECT_MAP;
                 look.deleteTitle = LANG_DELETE_MAP;
                 look.deleteQuestion = LANG_CHECK_DELETE_MAP;
                 look.pageButtonsAlways = true;
                 look.lower = 32;
                 return look;
             }(),
             &MenuState::worldPage, &MenuState::worldDeleteMode)
{
}

// The pointer is not checked: the manager must have its menu state before a method that uses it
// runs.
MenuState& WorldScreens::State() const { return *m_manager.GetMenuState(); }

int32_t WorldScreens::GameModeKey(int32_t gameMode)
{
    switch (gameMode) {
    case 1: return LANG_GAMEMODE_CREATIVE;
    case 2: return LANG_GAMEMODE_ADVANTURE;
    default: return LANG_GAMEMODE_SURVIVAL;
    }
}

ListPage::Entry WorldScreens::EntryParts(const WorldListEntry& entry)
{
    const std::string& mode = LanguageStore::GetInstance().Text(GameModeKey(entry.gameMode)).Str();
    // The detail starts with its own space, so EntryText can simply join the two parts. A world
    // "Home" of version "1.2" with three mods gives "Home" and " #G1.2 ", then the mode's name and
    // " (3 mods)".
    return {entry.name, " #G" + entry.vname + " " + mode + " (" + std::to_string(entry.vmods.size()) + " mods)"};
}

std::string WorldScreens::EntryText(const WorldListEntry& entry)
{
    const ListPage::Entry parts = EntryParts(entry);
    return parts.name + parts.detail;
}

// The callbacks capture this object, so it must stay at its address for as long as the forms can
// call them.
void WorldScreens::Build()
{
    // The world list and its delete dialog.
    ListPage::Owner owner;
    owner.refresh = [this] { Refresh(); };
    owner.count = [this] { return static_cast<int32_t>(State().worlds.size()); };
    owner.entry = [this](int32_t i) { return EntryParts(State().worlds[static_cast<size_t>(i)]); };
    // Playing a world needs a client that can host it.
    owner.canChoose = [this] { return static_cast<bool>(m_manager.GetCollaborators().hostWorld); };
    // A copy: starting may refresh the list.
    owner.choose = [this](int32_t i) { StartWorld(WorldListEntry(State().worlds[static_cast<size_t>(i)])); };
    // Keeps the name and folder as copies rather than the index, so a refresh before the
    // confirmation cannot turn the deletion towards another world.
    owner.pick = [this](int32_t i) {
        MenuState& state = State();
        const WorldListEntry& world = state.worlds[static_cast<size_t>(i)];
        state.pendingDeleteWorld = world.name;
        state.pendingDeleteWorldFolder = world.folder;
        return world.name;
    };
    // By the folder the entry was read from, never by the name stored inside it; the removal
    // refuses any name that would leave the worlds folder.
    owner.remove = [this] { WorldNS::Data::Remove(State().pendingDeleteWorldFolder); };
    owner.backPage = [this] { return m_manager.accountList; };
    // Read when called, not now: on the first Build, m_create is assigned only further down.
    owner.createPage = [this] { return m_create; };
    m_list.Build(std::move(owner));

    // The create dialog.
    m_create = NewForm(m_manager, 450, 340);
    CentredLabel(*m_create, CREATE_TITLE, LANG_CREATE_MAP, 0, -48, 450, 40);
    m_create->AddEditBox(CREATE_NAME, LANG_INPUT_MAP_NAME, Kelvane::IString(), 0, 16, 450, 48);
    m_create->AddEditBox(CREATE_SEED, LANG_INPUT_MAP_SEED, Kelvane::IString(), 0, 76, 450, 48);
    m_create->AddButton(CREATE_MODE, LANG_GAMEMODE_SURVIVAL, Kelvane::IString(), 0, 136, 450, 48);
    m_create->AddButton(CREATE_CONFIRM, LANG_CREATE, Kelvane::IString(), 0, 196, 219, 48);
    m_create->AddButton(CREATE_BACK, LANG_BACK, Kelvane::IString(), 231, 196, 219, 48);
    CentredLabel(*m_create, CREATE_MESSAGE, LANG_MAP_NAME_CANNOT_EMPTY, 0, 256, 450, 48);
    m_create->onOpen = [this](const std::shared_ptr<GuiBase>&) { OnCreateOpen(); };
    m_create->onEvent = [this](int32_t event, int32_t controlId, Control*, int32_t) {
        OnCreateEvent(event, controlId);
    };
}

// ---- world list --------------------------------------------------------------------------------

void WorldScreens::Refresh()
{
    MenuState& state = State();
    // Cleared before the listing starts, so if ListWorlds throws, the list is empty rather than
    // out of date.
    state.worlds.clear();
    try {
        for (WorldNS::WorldListEntry& world : WorldNS::ListWorlds()) {
            // What the listing found damaged and restored is told once: the files are whole again.
            for (const std::string& repair : world.data.repairs) m_manager.AddNotice(world.folder + ": " + repair);
            // Damaged folders and worlds without version.dat are left out; the others still list.
            if (world.damaged || !world.hasVersion) continue;
            // This is the menu's own entry type, not the WorldNS type of the same name that the
            // loop runs over.
            WorldListEntry entry;
            // A world without a stored name shows its folder's name. The folder is kept apart
            // because starting and deleting go by it.
            entry.name = world.data.worldName.empty() ? world.folder : world.data.worldName;
            entry.folder = world.folder;
            entry.vname = world.version.vname;
            entry.vid = world.version.vid;
            entry.vmods = world.version.vmods;
            entry.gameTime = world.data.gameTime;
            entry.dayTime = world.data.dayTime;
            entry.worldSeed = world.data.worldSeed;
            entry.gameMode = world.data.gameMode;
            state.worlds.push_back(std::move(entry));
        }
    } catch (const std::exception& e) {
        Kelvane::Log::ClientWarn("The worlds cannot be listed: %s", e.what());
    }
}

void WorldScreens::StartWorld(const WorldListEntry& entry)
{
    MenuState& state = State();
    WorldNS::VersionData version;
    version.vname = entry.vname;
    version.vid = entry.vid;
    version.vmods = entry.vmods;
    const WorldNS::ModCheckResult check = version.CheckMods();
    // All three conditions must hold to start at once. A good game version with a single missing
    // or older mod still leads to the warning.
    if (check.gameVersionOk && check.missingMods.empty() && check.olderMods.empty()) {
        // The hosted server reads the world from its folder.
        state.join.worldName = entry.folder;
        const auto& host = m_manager.GetCollaborators().hostWorld;
        // A refused request keeps the list open: the player is never left without a page.
        if (host && host(state.join)) List()->Close();
        // Also reached when there is no host callback or it refused. The version check has passed,
        // so no warning is due.
        return;
    }
    state.warningWorldName = entry.name;
    state.warningWorldFolder = entry.folder;
    state.warningVname = entry.vname;
    state.warningVid = entry.vid;
    state.warningVmods = entry.vmods;
    // Lets the warning tell a version mismatch from a mod mismatch, since either one leads here.
    state.versionUsable = check.gameVersionOk;
    state.warningFlag = false;
    state.missingMods = check.missingMods;
    state.changedMods = check.olderMods;
    // Comes after the assignments, so whatever runs on opening the dialog finds this world's
    // values and not those of an earlier choice.
    GoToPage(List(), m_manager.joinModsDialog);
}

// ---- create dialog -----------------------------------------------------------------------------

void WorldScreens::OnCreateOpen()
{
    State().newWorldGameMode = 0;
    if (Button* mode = m_create->FindAs<Button>(CREATE_MODE)) mode->textId = GameModeKey(0);
    for (const int32_t id : {CREATE_NAME, CREATE_SEED})
        if (EditBox* box = m_create->FindAs<EditBox>(id)) box->Clear();
    // Set by hand to match the name box that was just emptied.
    ShowKey(m_create->FindAs<Label>(CREATE_MESSAGE), LANG_MAP_NAME_CANNOT_EMPTY);
}

void WorldScreens::OnCreateEvent(int32_t event, int32_t controlId)
{
    MenuState& state = State();
    switch (controlId) {
    case CREATE_NAME:
        if (event == GuiEvent::TOGGLE)
            if (const EditBox* name = m_create->FindAs<EditBox>(CREATE_NAME))
                ShowKey(m_create->FindAs<Label>(CREATE_MESSAGE), MenuNames::WorldNameMessage(name->text.Str()));
        // Returns instead of breaking, so that editing the name does not play the click sound
        // below.
        return;
    case CREATE_MODE:
        // Steps 0, 1, 2 and back to 0. A value outside that range, such as 5 or -1, also goes to
        // 0.
        state.newWorldGameMode =
            state.newWorldGameMode >= 0 && state.newWorldGameMode < 2 ? state.newWorldGameMode + 1 : 0;
        if (Button* mode = m_create->FindAs<Button>(CREATE_MODE)) mode->textId = GameModeKey(state.newWorldGameMode);
        break;
    case CREATE_BACK: GoToPage(m_create, List()); break;
    // The click sounds even when CreateWorld turns the name down and the dialog stays open.
    case CREATE_CONFIRM: CreateWorld(); break;
    default: return;
    }
    GuiManager::PlayClick();
}

void WorldScreens::CreateWorld()
{
    const EditBox* nameBox = m_create->FindAs<EditBox>(CREATE_NAME);
    const EditBox* seedBox = m_create->FindAs<EditBox>(CREATE_SEED);
    if (!nameBox || !seedBox) return;
    const std::string name = nameBox->text.Str();
    // The name is checked again because the button reaches this point whatever the message label
    // says. LANG_NOTHING means there is no complaint; with any other key the dialog stays open and
    // still shows its message.
    if (MenuNames::WorldNameMessage(name) != LANG_NOTHING) return;
    const int32_t seed = WorldDataUtils::SeedFromText(seedBox->text);
    // Failures of the writing are logged by it; the list shows what is on disk.
    WorldNS::CreateWorld(name, seed, State().newWorldGameMode);
    GoToPage(m_create, List());
}
