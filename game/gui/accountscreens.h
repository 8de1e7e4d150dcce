#pragma once
// The first step after the main menu: the account list (a ListPage: five accounts a page, a
// delete mode, the dialog that confirms deleting an account) and the character creation (gender,
// skin, name). Choosing an account sets the join request's player name and goes on to the world
// list, or to the server list when the main menu chose multiplayer. Built once by the GUI manager;
// the state lives in its menu state. Main thread only.
//
// The skins come from the manager's skin source; while the game registers none, the skin slots,
// their arrows and detail labels stay hidden and a new account gets skin 1.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gui/formparts.h"
#include "gui/listpage.h"
#include "gui/skinchoice.h"

namespace PlayerNS {
class Bone;
}

class GuiBase;
class GuiManager;
struct MenuState;

class AccountScreens {
public:
    // Control ids of the account list.
    enum ListId : int32_t {
        LIST_TITLE = 0,
        LIST_DELETE = 5,
        LIST_PREVIOUS = 6,
        LIST_NEXT = 7,
        LIST_BACK = 8,
        LIST_CREATE = 9,
        LIST_FIRST_ENTRY = 10,
    };
    // Control ids of the delete dialog.
    using DeleteId = FormParts::DeleteDialogId;
    static constexpr DeleteId DELETE_BACK = FormParts::DELETE_BACK, DELETE_CONFIRM = FormParts::DELETE_CONFIRM,
                              DELETE_QUESTION = FormParts::DELETE_QUESTION, DELETE_NAME = FormParts::DELETE_NAME;
    // Control ids of the character creation.
    enum CreateId : int32_t {
        CREATE_MALE = 1,
        CREATE_FEMALE = 2,
        CREATE_PREVIOUS = 11,
        CREATE_NEXT = 12,
        CREATE_BACK = 13,
        CREATE_CONFIRM = 14,
        CREATE_NAME = 15,
        CREATE_TITLE = 21,
        CREATE_MESSAGE = 22,
        CREATE_DETAIL = 23,
        CREATE_AUTHORS = 24,
        CREATE_FIRST_SKIN = 25,
    };
    static constexpr int32_t ENTRIES = 5;

    explicit AccountScreens(GuiManager& manager);
    ~AccountScreens();

    // Makes the three forms and attaches them to the manager's context.
    void Build();
    std::shared_ptr<GuiBase> List() const { return m_list.Form(); }
    std::shared_ptr<GuiBase> DeleteDialog() const { return m_list.DeleteDialog(); }
    std::shared_ptr<GuiBase> Creation() const { return m_create; }
    void Layout(int32_t W, int32_t H) { m_list.Layout(W, H); }

    // Reads the account files again (the list's open handler fills the page with them).
    void Refresh();
    // Empties the skin list and refills it with the skins of the gender, page and choice 0.
    void RebuildSkins(bool female);
    void FillSkinPage();

    // The skin previews, once a frame from the forms' draw handlers: the figure of the hovered
    // account beside the list, and the figures of the page's skins on their slots. Both lean
    // forward, back a little and rest, 140 frames a cycle.
    void DrawAccountPreview();
    void DrawCreationPreviews();
    // The lean of a preview at frame p of its cycle (radians).
    static double PreviewAngle(int32_t p);
    // The creation preview k (0..4), or null before its first use.
    const PlayerNS::Bone* CreationPreview(int32_t k) const;

private:
    MenuState& State() const;
    void Choose(int32_t index);
    void OnCreateOpen();
    void OnCreateEvent(int32_t event, int32_t controlId);
    void CreateAccount();

    GuiManager& m_manager;
    ListPage m_list;
    std::shared_ptr<GuiBase> m_create;
    std::vector<std::unique_ptr<PlayerNS::Bone>> m_previews;
};

// The game's registered skins in id order as the character creation shows them: the display name
// in the current language where the defining mod gives one ("skins.<name>"), else the skin's own.
std::vector<SkinChoice> RegisteredSkins();
