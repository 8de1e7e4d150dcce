/*
 * Runs the account list and the character creation on top of a shared menu state. Build makes the
 * forms and wires their handlers; after that control arrives through those handlers. Refresh turns
 * account files into list entries, while the creation handlers change the skin page and selection
 * and then call FillSkinPage to bring the controls in line with them. The draw handlers pose
 * preview figures once a frame from counters kept in the same state. RegisteredSkins stands apart
 * and turns the skin registry into the choices the creation form can offer.
 */
#include "gui/accountscreens.h"

#include <cmath>
#include <exception>

#include "gui/editbox.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/menunames.h"
#include "gui/menuforms.h"
#include "gui/menupage.h"
#include "gui/menustate.h"
#include "content/textfill.h"
#include "players/account.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "graphics/sprite.h"
#include "players/playerskeleton.h"
#include "players/skinregistry.h"
#include "render/boneobject.h"
#include "render/skeletonrenderer.h"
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

AccountScreens::AccountScreens(GuiManager& manager)
    : m_manager(manager),
      m_list(manager,
             {LIST_TITLE, LIST_DELETE, LIST_PREVIOUS, LIST_NEXT, LIST_BACK, LIST_CREATE, LIST_FIRST_ENTRY},
             [] {
                 ListPage::Look look;
                 look.width = 450;
                 look.entryInset = 15;
                 look.selectTitle = LANG_SELECT_PLAYER;
                 look.deleteTitle = LANG_DELETE_PLAYER;
                 look.deleteQuestion = LANG_CHECK_DELETE_PLAYER;
                 return look;
             }(),
             &MenuState::accountPage, &MenuState::accountDeleteMode)
{
}

AccountScreens::~AccountScreens() = default;

MenuState& AccountScreens::State() const { return *m_manager.GetMenuState(); }

void AccountScreens::Build()
{
    // The account list and its delete dialog.
    ListPage::Owner owner;
    // The callbacks keep a bare this, so the object has to outlive the forms that hold them. The
    // indices they receive count through the whole accounts vector and are used without a range
    // check.
    owner.refresh = [this] { Refresh(); };
    owner.count = [this] { return static_cast<int32_t>(State().accounts.size()); };
    owner.entry = [this](int32_t i) { return ListPage::Entry{State().accounts[static_cast<size_t>(i)].name, ""}; };
    owner.choose = [this](int32_t i) { Choose(i); };
    owner.pick = [this](int32_t i) {
        MenuState& state = State();
        const AccountListEntry& account = state.accounts[static_cast<size_t>(i)];
        state.pendingDeleteAccount = account.name;
        state.pendingDeleteAccountFile = account.file;
        return account.name;
    };
    // By the file the entry was read from: a name stored inside a file never picks another.
    owner.remove = [this] { AccountUtils::Remove(State().pendingDeleteAccountFile); };
    owner.backPage = [this] { return m_manager.mainMenu; };
    // Evaluated when the list asks for it: m_create is still null at this point and is only made
    // further down.
    owner.createPage = [this] { return m_create; };
    m_list.Build(std::move(owner));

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
    // The slots start at x = 7, 99, 191, 283 and 375. Their ids run on from CREATE_FIRST_SKIN
    // without a gap, which lets the event handler and the previews get a slot's number by
    // subtraction.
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
    m_create->onDraw = [this](const std::shared_ptr<GuiBase>&) { DrawCreationPreviews(); };
    List()->onDraw = [this](const std::shared_ptr<GuiBase>&) { DrawAccountPreview(); };
    m_create->onEvent = [this](int32_t event, int32_t controlId, Control*, int32_t) {
        OnCreateEvent(event, controlId);
    };
}

// ---- account list ------------------------------------------------------------------------------

void AccountScreens::Refresh()
{
    MenuState& state = State();
    // Emptied before reading, so a failed listing leaves only the entries read up to the failure,
    // never old ones mixed with new.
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
}

void AccountScreens::Choose(int32_t index)
{
    MenuState& state = State();
    state.join.playerName = state.accounts[static_cast<size_t>(index)].name;
    GoToPage(List(), state.join.multiplayer ? m_manager.serverList : m_manager.worldList);
}

// ---- character creation ------------------------------------------------------------------------

void AccountScreens::RebuildSkins(bool female)
{
    // Page and selection go back to 0 together with the list, as both are indices into it. Without
    // a skin source the list stays empty. The controls are not touched, so callers follow up with
    // FillSkinPage.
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
    // The page that MenuPage worked out replaces the stored one, because the paging buttons change
    // skinPage without checking it and the selection and previews compute skin indices from it.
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
    // Declared out here because chosen points into it and is still read when the labels are
    // filled; a vector local to the block below would leave that pointer dangling.
    std::vector<SkinChoice> skins;
    // The selection counts through all skins of the gender, not through the slots of the page.
    // With an empty list even selection 0 fails this test, and the labels are hidden.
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
    // Comes after the two radio buttons are checked: a slot's event stores a selection computed
    // from the page of the last visit, and this puts page and selection back to 0. The final
    // FillSkinPage then shows that state.
    RebuildSkins(true);
    if (EditBox* name = m_create->FindAs<EditBox>(CREATE_NAME)) name->Clear();
    ShowKey(m_create->FindAs<Label>(CREATE_MESSAGE), LANG_PLAYER_NAME_CANNOT_EMPTY);
    // A gender event that arrives before this is set makes no click sound.
    state.creationReady = true;
    FillSkinPage();
}

void AccountScreens::OnCreateEvent(int32_t event, int32_t controlId)
{
    MenuState& state = State();
    if (controlId >= CREATE_FIRST_SKIN && controlId < CREATE_FIRST_SKIN + ENTRIES) {
        const Button* slot = m_create->FindAs<Button>(controlId);
        // When the choice moves, the slot that loses its check may report as well; only the
        // checked one sets the selection.
        if (event != GuiEvent::RADIO || !slot || !slot->checked) return;
        // Slot number plus the skins on the pages before gives the index into the skin list, so
        // slot 2 on page 0 is skin 2 and on page 1 is PER_PAGE + 2.
        state.skinSelection = controlId - CREATE_FIRST_SKIN + MenuPage::PER_PAGE * state.skinPage;
        FillSkinPage();
        return;
    }
    switch (controlId) {
    case CREATE_MALE:
    case CREATE_FEMALE: {
        const Button* gender = m_create->FindAs<Button>(controlId);
        // Only the gender that is now checked rebuilds the list; an event from the other one would
        // otherwise fill it with the wrong skins.
        if (gender && gender->checked) RebuildSkins(controlId == CREATE_FEMALE);
        if (state.creationReady) GuiManager::PlayClick();
        FillSkinPage();
        return;
    }
    case CREATE_PREVIOUS:
    case CREATE_NEXT:
        // Paging leaves the selection alone, so the detail labels go on describing the chosen skin
        // while another page is shown, and no slot there is checked.
        state.skinPage += controlId == CREATE_NEXT ? 1 : -1;
        FillSkinPage();
        break;
    case CREATE_BACK: GoToPage(m_create, List()); break;
    case CREATE_CONFIRM: CreateAccount(); break;
    case CREATE_NAME:
        // Every edit of the name swaps the message for the one matching the new text. It returns
        // instead of breaking, so typing does not click.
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
    // The same check that drives the message under the name box, repeated because the confirm
    // button can be pressed at any time. LANG_NOTHING means there is no objection to the name.
    if (MenuNames::PlayerNameMessage(name) != LANG_NOTHING) return;
    Account account;
    account.Reset();
    // Without registered skins there is no chosen one: the account keeps skin 1.
    if (state.skinSelection >= 0 && static_cast<size_t>(state.skinSelection) < state.skins.size())
        account.skinId = state.skins[static_cast<size_t>(state.skinSelection)];
    account.name = Kelvane::IString(name);
    // Create, not Save: an account of that name in another letter case is never overwritten.
    const CreateAccountResult result = AccountUtils::Create(account);
    // On failure the form stays open with the entered name and the chosen skin, so the player can
    // try again.
    if (result != CreateAccountResult::CREATED) {
        Kelvane::Log::ClientWarn("The account \"%s\" was not created.", name.c_str());
        return;
    }
    // No entry is added by hand: opening the list reads the account files again, and the new
    // account comes with them.
    GoToPage(m_create, List());
}

// ---- skin previews -----------------------------------------------------------------------------

namespace {

// The previews draw in batches of their own between the form's.
void RestartBatch()
{
    // Ending the batch puts out the sprites queued so far before the figure is drawn, which keeps
    // the drawing order; the new batch serves whatever follows.
    if (Kelvane::Sprite* sprite = Kelvane::g_pSprite) {
        sprite->End();
        sprite->Begin(Kelvane::Sprite::Unsorted);
    }
}

} // namespace

double AccountScreens::PreviewAngle(int32_t p)
{
    constexpr double PI = 3.14159265358979323846;
    // Two half sine waves and a rest: 0 at p = 0, the peak 0.084 at 32, back to 0 at 64, the low
    // of -0.0625 at 96, then 0 from 128 to the end of the cycle.
    if (p >= 0 && p < 64) return std::sin(p * PI / 64) * 0.084;
    if (p >= 64 && p < 128) return std::sin((p - 64) * PI / 64) * -0.0625;
    return 0.0;
}

const PlayerNS::Bone* AccountScreens::CreationPreview(int32_t k) const
{
    return k >= 0 && static_cast<size_t>(k) < m_previews.size() ? m_previews[static_cast<size_t>(k)].get() : nullptr;
}

void AccountScreens::DrawAccountPreview()
{
    MenuState& state = State();
    const std::shared_ptr<GuiBase> form = List();
    const Control* hovered = form ? form->hovered : nullptr;
    if (!hovered || !g_skinRegistry) return;
    // Title, arrows and the other buttons of the list can be hovered too. Their ids give a k below
    // 0 or not below page.count, and the test below turns them away.
    const int32_t k = hovered->controlId - LIST_FIRST_ENTRY;
    const MenuPage page = MenuPage::Of(static_cast<int32_t>(state.accounts.size()), state.accountPage);
    if (k < 0 || k >= page.count || !hovered->visible) return;
    const AccountListEntry& account = state.accounts[static_cast<size_t>(page.first + k)];
    // One skeleton serves every account: it is built at the first hover and afterwards only gets
    // the overlays of the hovered account's skin.
    if (!state.accountPreviewSkeleton) state.accountPreviewSkeleton = PlayerNS::BuildPlayerSkeleton(account.skinId);
    SkeletonNS::Entity& skeleton = *state.accountPreviewSkeleton;
    PlayerNS::ApplySkinOverlays(skeleton, g_skinRegistry->Get(account.skinId));
    // The skeleton still holds the last frame's pose, so its angles are cleared before the torso
    // is turned, and Update comes after both.
    skeleton.ResetAngles();
    const int32_t m = state.accountPreviewCounter;
    // The torso leans toward the cycle's angle by at most 0.02 from its rest.
    skeleton.FixJointToAngle(PlayerNS::PlayerBone::BODY, PreviewAngle(m > 139 ? 0 : m), 0.02);
    // The counter is stored one ahead: 139 is followed by 140, which the next frame treats as 0
    // and replaces by 1. It moves only on frames that draw a preview.
    state.accountPreviewCounter = (m > 139 ? 0 : m) + 1;
    skeleton.Update();
    RestartBatch();
    SkeletonRenderer renderer;
    renderer.DrawAt(skeleton, true, form->x + 470, form->y + 60 * k);
    RestartBatch();
}

void AccountScreens::DrawCreationPreviews()
{
    MenuState& state = State();
    if (!g_skinRegistry || !m_create) return;
    RestartBatch();
    const int32_t n = static_cast<int32_t>(state.skins.size());
    // Ends at the last slot or the last skin, whichever comes first; with 7 skins and 5 to a page,
    // the second page draws 2 figures.
    for (int32_t k = 0; k < ENTRIES && MenuPage::PER_PAGE * state.skinPage + k < n; ++k) {
        const Control* slot = m_create->Find(CREATE_FIRST_SKIN + k);
        if (!slot) continue;
        if (m_previews.size() <= static_cast<size_t>(k)) m_previews.push_back(std::make_unique<PlayerNS::Bone>(1));
        PlayerNS::Bone& figure = *m_previews[static_cast<size_t>(k)];
        // Dressed again on each frame, because the figures are kept while page and gender change
        // the skin behind a slot.
        figure.Dress(g_skinRegistry->Get(state.skins[static_cast<size_t>(MenuPage::PER_PAGE * state.skinPage + k)]));
        figure.SetPosition(slot->ScreenX() + 27, m_create->y + slot->y + 24);
        // Each figure runs 12 frames ahead of its left neighbour, so they do not sway in step. At
        // counter 135 slot 1 gets 147, which wraps to 7. The largest sum is 140 + 48 = 188, so one
        // subtraction is enough.
        int32_t p = state.skinPreviewCounter + 12 * k;
        if (p >= 140) p -= 140;
        BonePart& torso = figure.figure.parts[PlayerNS::Bone::BODY];
        torso.angle = torso.mirror ? -PreviewAngle(p) : PreviewAngle(p);
        figure.figure.Update();
        figure.figure.Draw(0, 0);
    }
    RestartBatch();
    // Advanced once a frame, after all figures: it runs from 1 to 140, and 140 gives slot 0 the
    // same pose as 0.
    state.skinPreviewCounter = (state.skinPreviewCounter < 140 ? state.skinPreviewCounter : 0) + 1;
}

std::vector<SkinChoice> RegisteredSkins()
{
    std::vector<SkinChoice> out;
    if (!g_skinRegistry) return out;
    const NameIdMapper& names = RootRegistry(ModKind::SKIN);
    const LanguageStore& language = LanguageStore::GetInstance();
    // Ids start at 1 and Count is itself a valid id, hence the inclusive bound.
    for (int32_t id = 1; id <= g_skinRegistry->Count(); ++id) {
        const Skin& skin = g_skinRegistry->At(id);
        SkinChoice choice;
        choice.id = id;
        choice.isFemale = skin.isFemale;
        choice.name = skin.name;
        // A skin without a mod keeps its own name and an empty modName.
        if (skin.mod) {
            choice.modName = skin.mod->displayName;
            // The registered name without the mod's prefix, as the mod's language file keys it.
            std::string key = id <= names.Count() ? names.GetName(id) : std::string();
            const std::string prefix = skin.mod->modId + ":";
            // For a mod id "abc" the registered name "abc:knight" becomes "knight" and is looked
            // up as "skins.knight". A name without the prefix is used whole, and a missing text
            // leaves the skin's own name.
            if (key.compare(0, prefix.size(), prefix) == 0) key = key.substr(prefix.size());
            if (const std::string* text = language.ModText(*skin.mod, "skins." + key)) choice.name = *text;
        }
        choice.authors = skin.authors;
        out.push_back(std::move(choice));
    }
    return out;
}
