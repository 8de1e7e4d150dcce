/*
 * Opens a mod window on the client as a GUI form and places it on the screen. Open checks the
 * record against the type table, builds the form, attaches a ModUI to it and then lets the
 * container accept or refuse the pair. From then on the form's onUpdate and onLayout callbacks
 * drive the script, and Place is run at opening and again at each layout.
 */
#include "modui/modwindow.h"

#include <memory>
#include <string>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "gui/cell.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/itemwindows.h"
#include "itemui/buicontainerclient.h"
#include "itemui/buipackets.h"
#include "modui/modui.h"
#include "modui/moduiregistry.h"
#include "render/soundevents.h"
#include "render/spriterender.h"

namespace ModWindows {

namespace {

// The type says which borders to leave out, the mask which to draw: with only removeBorderTop set
// the result is left, bottom and right.
uint32_t Borders(const ModUIType& type)
{
    uint32_t b = 0;
    if (!type.removeBorderLeft) b |= NineSliceEdge::LEFT;
    if (!type.removeBorderTop) b |= NineSliceEdge::TOP;
    if (!type.removeBorderBottom) b |= NineSliceEdge::BOTTOM;
    if (!type.removeBorderRight) b |= NineSliceEdge::RIGHT;
    return b;
}

} // namespace

void Place(GuiBase& form, const ModUIType& type, GuiBase* backpack, int32_t W, int32_t H)
{
    if (!type.autoResize) return;
    const int32_t margin = FormParts::SCREEN_MARGIN;
    if (type.resizeWithInventory && backpack) {
        const int32_t h = form.height;
        backpack->x = W / 2 - backpack->width / 2;
        // Centres the window and the backpack as one block. With H 800, a window 200 high and a
        // backpack 300 high, the backpack starts at 350 and the window at 150, so the block runs
        // from 150 to 650 around the middle at 400.
        backpack->y = H / 2 + h - (h + backpack->height) / 2;
        // The column -- this window, the backpack and the hot bar under it -- keeps to the screen,
        // its top first.
        const int32_t bottom = backpack->y + backpack->height + ItemWindows::HOT_BAR_HEIGHT;
        if (bottom > H - margin) backpack->y -= bottom - (H - margin);
        // Done after the shift upwards so that it wins: a column too tall for the screen starts at
        // the margin and runs over the bottom.
        if (backpack->y - h < margin) backpack->y = margin + h;
        form.x = backpack->x + backpack->width / 2 - form.width / 2;
        form.y = backpack->y - h;
        return;
    }
    // Alone: centred, and above the hot bar's row at the screen's bottom.
    form.x = W / 2 - form.width / 2;
    form.y = H / 2 - form.height / 2;
    FormParts::KeepOnScreen(form, W, H, H - ItemWindows::HOT_BAR_HEIGHT);
}

void Open(GuiManager& manager, BuiContainerClient& container, int32_t guiId, const ModUIRecord& record)
{
    const GuiHookData hook = GuiHookData::FromBytes(record.hookData);
    const ModUIType* type = g_modUIRegistry ? g_modUIRegistry->Find(record.typeId) : nullptr;
    // An id that already shows a window keeps it: the repeated record is dropped.
    if (container.FindUI(guiId)) return;
    // A type that was found implies that the registry exists, so testing it first makes the
    // MatchesHook call valid.
    if (!type || guiId < GuiIds::FIRST_MOD || !g_modUIRegistry->MatchesHook(hook, record.typeId)) {
        container.RefuseModWindow(guiId);
        return;
    }
    std::shared_ptr<GuiBase> form = FormParts::NewForm(manager, type->width, type->height);
    form->guiId = guiId;
    form->windowKind = 1;
    form->blocksGameInput = true;
    form->shown = true;
    form->hasBackground = true;
    form->backgroundTexture = form->frameTexture = manager.NamedTexture("base");
    form->borders = static_cast<int32_t>(Borders(*type));
    // This position stays when the type does not resize automatically, because Place then returns
    // at once.
    form->x = type->x;
    form->y = type->y;

    auto ui = std::make_shared<ModUI>(&container, record.typeId, hook, false);
    GuiManager* m = &manager;
    // Makes the form's cell for a ModCell and returns the pointer AddCell fills in, or null if it
    // fills none. The callback holds a plain pointer to the manager, which has to outlive it.
    ui->AttachForm(form, [m](GuiBase& f, const ModCell& cell) -> Cell* {
        Cell* live = nullptr;
        f.AddCell(cell.id, cell.index, &m->SlotRenderer(), cell.x, cell.y, cell.width, cell.height, cell.allowPush,
                  cell.allowPick, 1, &live);
        return live;
    });
    form->modUI = ui;
    // The window's name, for the layout's log: the type's registered name where the registry has it.
    const NameIdMapper& names = RootRegistry(ModKind::MOD_UI);
    form->name = "mod:" + (record.typeId >= 1 && record.typeId <= names.Count() ? names.GetName(record.typeId)
                                                                              : std::to_string(record.typeId));
    const int32_t typeId = record.typeId;
    // The window's hooks reach it through the form, which the container's closing unlinks.
    form->onUpdate = [](const std::shared_ptr<GuiBase>& f) {
        // The form comes in as an argument and is not captured, so its own callback does not keep
        // it alive. The cast gives null once the ModUI has been unlinked.
        auto* window = dynamic_cast<ModUI*>(f->modUI.get());
        if (!window) return;
        window->RunUpdate();
        if (window->failed) f->Close();
    };
    form->onLayout = [m, typeId](const std::shared_ptr<GuiBase>& f) {
        auto* window = dynamic_cast<ModUI*>(f->modUI.get());
        // Looked up again by id at each layout, as a kept pointer would dangle once the table or
        // the registry changed.
        const ModUIType* t = g_modUIRegistry ? g_modUIRegistry->Find(typeId) : nullptr;
        if (!window || !t || !f->shown) return;
        int32_t W = 0, H = 0;
        m->ScreenSize(W, H);
        Place(*f, *t, t->loadInventoryGUI ? m->backpack.get() : nullptr, W, H);
        // The ModUI gets the new position before "Resize" runs, so the hook works with the current
        // place.
        window->posX = f->x;
        window->posY = f->y;
        window->RunResize();
        if (window->failed) f->Close();
    };

    int32_t W = 0, H = 0;
    manager.ScreenSize(W, H);
    // Comes before other windows are closed and sounds are played, so a refused window leaves the
    // rest of the screen as it was.
    const GuiId id = container.AddModUI(record, ui, guiId);
    if (id <= 0) {
        // Refused by its script: the form goes with it and the server is told.
        form->modUI.reset();
        form->guiId = 0;
        manager.Context().RemoveForm(form.get());
        container.RefuseModWindow(guiId);
        return;
    }
    Place(*form, *type, type->loadInventoryGUI ? manager.backpack.get() : nullptr, W, H);
    ui->posX = form->x;
    ui->posY = form->y;
    // One game window at a time besides this one.
    const std::vector<std::shared_ptr<GuiBase>> forms = manager.Context().forms;
    // Walks a copy of the list, so that closing a form cannot upset the loop. The backpack is
    // spared because it may belong beside this window.
    for (const std::shared_ptr<GuiBase>& other : forms)
        if (other != form && other->shown && other->windowKind == 1 && other->guiId != guiId && other != manager.backpack)
            other->Close();
    if (type->loadInventoryGUI && manager.backpack) manager.backpack->Open();
    manager.SetHotBarInteractive(type->canAccessShortcut);
    if (type->loadSound > 0) PlaySoundLocal(type->loadSound);
    if (type->loadSoundGroup > 0) PlaySoundGroupLocal(type->loadSoundGroup);
}

} // namespace ModWindows
