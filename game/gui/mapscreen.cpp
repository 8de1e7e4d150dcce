/*
 * Shows portals as squares on a grid of map cells that can be dragged about, and sends the travel
 * or rename request the player makes there. Offer loads a portal list into the MapView and decides
 * whether the rename controls appear. From then on TakeInput moves the view and sets the hovered
 * marker, and Draw paints from both. Layout must run before these, because MapArea derives the
 * size of the map from where the name box was put. The form's handlers fetch the MapView through
 * the menu state at each call and do nothing while there is none.
 */
#include "gui/mapscreen.h"

#include <algorithm>

#include "content/langkeys.h"
#include "content/languagestore.h"
#include "content/textfill.h"
#include "graphics/graphicsdevice.h"
#include "gui/clientinputstate.h"
#include "gui/control.h"
#include "gui/drawclip.h"
#include "gui/editbox.h"
#include "gui/formparts.h"
#include "gui/guibase.h"
#include "gui/guimanager.h"
#include "gui/mapview.h"
#include "gui/menustate.h"
#include "players/playerentity.h"
#include "render/textrenderer.h"
#include "world/mapmarkerlist.h"

namespace MapScreen {

namespace {

// These colours hold alpha in the top byte, then red, green and blue. The shade is black at alpha
// 160 of 255, so the game stays faintly visible behind the map.
constexpr uint32_t SHADE_COLOUR = 0xA0000000u;
constexpr uint32_t CELL_COLOUR = 0x40646464u;
constexpr uint32_t HOVERED_CELL_COLOUR = 0xFF00FFFFu;
constexpr uint32_t HOVERED_MARKER_COLOUR = 0xC864FFFFu;
constexpr uint32_t OUTLINE_COLOUR = 0xFFFFFFFFu;

// Color takes red, green, blue and then alpha, so the top byte goes last: 0xC864FFFF becomes 100,
// 255, 255, 200.
Kelvane::Color Argb(uint32_t c)
{
    return Kelvane::Color(static_cast<int>((c >> 16) & 0xFF), static_cast<int>((c >> 8) & 0xFF), static_cast<int>(c & 0xFF),
                          static_cast<int>(c >> 24));
}

// Positions come in as 64 bits, because a map position less the view's corner can exceed 32. The
// sizes become unsigned, so they must not be negative.
Kelvane::Rect<float, unsigned int> MapRect(int64_t x, int64_t y, int32_t w, int32_t h)
{
    return Kelvane::Rect<float, unsigned int>(static_cast<float>(x), static_cast<float>(y), static_cast<unsigned int>(w),
                                              static_cast<unsigned int>(h));
}

// Centres the line both ways inside the given box, so callers choose the box by its middle.
void LayoutLine(TextRenderer* text, const std::string& line, int64_t x, int64_t y, int32_t w, int32_t h, float scale)
{
    if (!text || line.empty()) return;
    text->Layout(static_cast<float>(x), static_cast<float>(y), line.c_str(), static_cast<int>(line.size()), w, h,
                 TextAlign::HCENTRE | TextAlign::VCENTRE, scale, 1, 0, false);
    text->End();
}

constexpr int32_t kControlGap = 8, kControlHeight = 42;
constexpr float kNameScale = 0.65f;

// Every update's input: a busy client draws fewer frames than it updates, and a click whose press
// and release both fall between two drawn frames must still travel.
void TakeInput(GuiManager& manager, GuiBase& form, MapView& view, const ClientInputState& in)
{
    const GuiManager::Collaborators& c = manager.GetCollaborators();
    int32_t W = 0, H = 0;
    MapArea(form, W, H);
    // The hovered marker is found anew at each update, with -1 for none; Draw and InfoText read it
    // afterwards.
    view.hovered = -1;
    const bool inArea = in.pointerX >= 0 && in.pointerY >= 0 && in.pointerX < W && in.pointerY < H;
    // While a drag runs no marker is hovered, so dragging the map across a portal and letting go
    // there does not travel.
    if (!view.dragActive && inArea) {
        view.hovered = view.MarkerAt(W, H, in.pointerX, in.pointerY);
        if (view.hovered >= 0) {
            // The press is remembered while the button is held, so a release the input never
            // reported (the pointer left the window) still counts.
            if (in.leftHeld || (in.leftDown && !in.leftUp)) {
                view.pressed = view.hovered;
            } else if ((in.leftUp || view.pressed == view.hovered) && static_cast<size_t>(view.hovered) < view.portals.size()) {
                // Reached by a release over the marker, or by finding the button up over the
                // marker it was pressed on. A press and release within one update, with the button
                // no longer held, also lands here.
                view.pressed = -1;
                const WorldNS::Portal& p = view.portals[static_cast<size_t>(view.hovered)];
                if (c.sendPortalTravel) c.sendPortalTravel(p.xi, p.yi);
                form.Close();
                GuiManager::PlayClick();
            } else {
                // The pointer merely rests on this marker, or the press began on another one, so
                // there is nothing to complete.
                view.pressed = -1;
            }
            // Over a marker the input ends here, so a press on a portal never starts a drag.
            return;
        }
    }
    // A button let go away from the markers forgets the press. Otherwise merely pointing at that
    // portal later would count as its release and travel.
    if (!in.leftHeld) view.pressed = -1;
    // A press on the controls under the map (the name box, the buttons) drags nothing.
    if (in.leftDown && !inArea && !view.dragActive) return;
    // TrackDrag works on a record of its own type, so the view's drag fields are copied in and all
    // copied back: the call may start, continue or end a drag.
    GuiManager::DragRecord drag{view.dragStartPointerX, view.dragStartPointerY, view.dragStartViewX, view.dragStartViewY,
                                view.dragActive};
    GuiManager::TrackDrag(in, drag, view.viewX, view.viewY);
    view.dragStartPointerX = drag.startPointerX;
    view.dragStartPointerY = drag.startPointerY;
    view.dragStartViewX = drag.startValueX;
    view.dragStartViewY = drag.startValueY;
    view.dragActive = drag.active;
}

// Paints from back to front: shade, grid, markers, names, and last the text at the pointer.
void Draw(GuiManager& manager, GuiBase& form, MapView& view)
{
    int32_t W = 0, H = 0;
    MapArea(form, W, H);
    const GuiManager::Collaborators& c = manager.GetCollaborators();
    // Without input the pointer counts as -1, which lies outside the area, so no cell is
    // highlighted and no text is drawn.
    const int32_t px = c.input ? c.input->pointerX : -1, py = c.input ? c.input->pointerY : -1;
    const bool inArea = px >= 0 && py >= 0 && px < W && py < H;
    // The view's position is the middle of the area, and these are the map coordinates of its top
    // left corner. With viewX = 1000 and W = 800, left is 600, and a marker at 700 is drawn at
    // 100. The 64 bits keep the subtraction from overflowing at the edge of the range.
    const int64_t left = int64_t(view.viewX) - W / 2, top = int64_t(view.viewY) - H / 2;
    Kelvane::GraphicsDevice* device = Kelvane::g_pGraphicsDevice;
    Kelvane::Sprite* sprite = device ? device->GetSprite() : nullptr;
    int32_t hoverCx = 0, hoverCy = 0;
    view.CellAt(W, H, px, py, hoverCx, hoverCy);
    const int32_t grid = view.GridPixels();
    {
        // The shade over the form (the controls' row too); the map inside its area.
        if (device && sprite) {
            // The sprite batch is open on entry. It is ended before the rectangles are drawn and
            // begun again before the names, so it is open once more for the info text and the
            // caller.
            sprite->End();
            device->DrawRect2D(MapRect(form.x, form.y, form.width, form.height), Argb(SHADE_COLOUR), 0.0f);
        }
        // Keeps grid, squares and names off the controls' row. It ends with this block, so the
        // text at the pointer may reach beyond the map.
        const DrawClip clip(form.x, form.y, W, H);
        if (device && sprite) {
            int32_t firstCx = 0, firstCy = 0, lastCx = 0, lastCy = 0;
            view.CellAt(W, H, 0, 0, firstCx, firstCy);
            // W - 1 and H - 1 are the last pixels inside, so a partly visible cell at the edge is
            // drawn but none beyond it.
            view.CellAt(W, H, W - 1, H - 1, lastCx, lastCy);
            for (int32_t cx = firstCx; cx <= lastCx; ++cx)
                for (int32_t cy = firstCy; cy <= lastCy; ++cy) {
                    const bool under = cx == hoverCx && cy == hoverCy && inArea;
                    device->DrawRectHollow2D(MapRect(int64_t(cx) * grid - left, int64_t(cy) * grid - top, grid, grid),
                                             Argb(under ? HOVERED_CELL_COLOUR : CELL_COLOUR), 0.0f);
                }
            // Marker i belongs to portal i. The loop stops at the shorter of the two lists, so
            // neither is read past its end.
            for (size_t i = 0; i < view.markers.size() && i < view.portals.size(); ++i) {
                const MapMarkerRect& m = view.markers[i];
                if (!view.MarkerInView(m, W, H)) continue;
                const bool hovered = static_cast<int32_t>(i) == view.hovered;
                const int32_t grow = hovered ? 2 : 0;
                // The width serves for both sides, which keeps the marker square. A hovered marker
                // of 20 grows by 2 on each side to 24 and keeps its middle.
                const auto square = MapRect(m.x - left - grow, m.y - top - grow, m.w + 2 * grow, m.w + 2 * grow);
                device->DrawRect2D(square,
                                   Argb(hovered ? HOVERED_MARKER_COLOUR : static_cast<uint32_t>(view.portals[i].color)),
                                   0.0f);
                device->DrawRectHollow2D(square, Argb(OUTLINE_COLOUR), 0.0f);
            }
        }
        if (sprite) sprite->Begin(Kelvane::Sprite::Unsorted);
        // Names get a second pass, since text needs the sprite batch, and this also puts them
        // above every square.
        for (size_t i = 0; i < view.markers.size() && i < view.portals.size(); ++i) {
            const MapMarkerRect& m = view.markers[i];
            if (view.portals[i].name.empty() || !view.MarkerInView(m, W, H)) continue;
            // The box is 32 wide and starts 16 left of the marker's middle, which centres the
            // name; its lower edge meets the marker's top.
            LayoutLine(form.textRenderer, view.portals[i].name, m.x + m.w / 2 - left - 16,
                       m.y - top - MapView::NAME_HEIGHT, 32, MapView::NAME_HEIGHT, kNameScale);
        }
    }
    // The text is formatted again only when the cell or the hovered marker changes, not at each
    // frame.
    if (hoverCx != view.infoCx || hoverCy != view.infoCy || view.hovered != view.infoHovered) {
        view.infoCx = hoverCx;
        view.infoCy = hoverCy;
        view.infoHovered = view.hovered;
        view.info = InfoText(view, hoverCx, hoverCy);
    }
    // The box of 200 starts 100 left of the pointer, so the text is centred under it.
    if (inArea) LayoutLine(form.textRenderer, view.info, int64_t(px) - 100, int64_t(py) + 24, 200, 56, 0.75f);
}

} // namespace

std::string InfoText(const MapView& view, int32_t cx, int32_t cy)
{
    LanguageStore& texts = LanguageStore::GetInstance();
    // A hovered portal takes precedence over the cell beneath it. The index is checked against the
    // list; if it lies outside, the cell's text is used.
    if (view.hovered >= 0 && static_cast<size_t>(view.hovered) < view.portals.size()) {
        const WorldNS::Portal& p = view.portals[static_cast<size_t>(view.hovered)];
        return FillInNumbers(texts.Text(LANG_PORTAL_POSITION).Str(), {p.xi, p.yi});
    }
    return FillInNumbers(texts.Text(LANG_PORTAL_CHUNK).Str(), {cx, cy});
}

std::shared_ptr<GuiBase> Build(GuiManager& manager)
{
    // Size and control positions are placeholders until Layout sets them for the screen.
    std::shared_ptr<GuiBase> form = FormParts::NewForm(manager, 50, 50);
    form->windowKind = 1;
    form->blocksGameInput = true;
    form->guiId = GUI_ID;
    Button* back = nullptr;
    if (form->AddButton(BACK, LANG_BACK, Kelvane::IString(), 0, 0, 480, 42, &back)) back->textScale = 0.8f;
    EditBox* name = nullptr;
    if (form->AddEditBox(NAME, LANG_PORTAL_NAME_TIP, Kelvane::IString(), 0, 0, 308, 42, &name)) {
        name->insetX = 8;
        name->insetY = 8;
        name->areaWidth = 292;
        name->areaHeight = 26;
        // Nineteen ASCII letters; the byte count is checked again before a rename is sent.
        name->maxLength = static_cast<int32_t>(WorldNS::MapMarkerList::MAX_NAME_BYTES) + 1;
        // The name box and the rename button stay hidden until Offer finds that the player may
        // rename.
        name->SetVisible(false);
    }
    Button* rename = nullptr;
    if (form->AddButton(RENAME, LANG_RENAME, Kelvane::IString(), 0, 0, 160, 42, &rename)) {
        rename->textScale = 0.8f;
        rename->SetVisible(false);
    }
    GuiManager* m = &manager;
    GuiBase* self = form.get();
    // No open handler empties the name box: the list (client-bound 69) always comes before the
    // opening (56) and has already cleared it or put the portal's name in it.
    form->onInput = [m, self](const ClientInputState& in) {
        if (MenuState* state = m->GetMenuState()) TakeInput(*m, *self, state->mapView, in);
    };
    form->onDrawUnder = [m, self](const std::shared_ptr<GuiBase>&) {
        if (MenuState* state = m->GetMenuState()) Draw(*m, *self, state->mapView);
    };
    // Rename and back both close the window, while events of other controls, such as typing in the
    // name box, leave it open.
    form->onEvent = [m, self](int32_t, int32_t controlId, Control*, int32_t) {
        if (controlId == RENAME) {
            MenuState* state = m->GetMenuState();
            const EditBox* box = self->FindAs<EditBox>(NAME);
            const std::string text = box ? box->text.Str() : std::string();
            // The limit counts bytes, so a name with letters of several bytes can pass the box's
            // own limit and still be too long here. Nothing is sent then, nor for an empty name.
            if (state && !text.empty() && text.size() <= WorldNS::MapMarkerList::MAX_NAME_BYTES &&
                m->GetCollaborators().sendPortalRename) {
                const MapView& v = state->mapView;
                m->GetCollaborators().sendPortalRename(v.originX, v.originY, text, static_cast<int32_t>(v.currentColor));
            }
        } else if (controlId != BACK) {
            return;
        }
        self->Close();
        GuiManager::PlayClick();
    };
    return form;
}

void Layout(GuiBase& form, int32_t W, int32_t H)
{
    form.x = 0;
    form.y = 0;
    form.width = W;
    form.height = H;
    // From the bottom up: the back button, then the name box and the rename button, then the map.
    const int32_t backY = H - kControlGap - kControlHeight, nameY = backY - kControlGap - kControlHeight;
    if (Control* name = form.Find(NAME)) {
        // The row is as wide as the back button: the name box covers -240 to 68 around the middle
        // and the rename button 80 to 240.
        name->x = W / 2 - 240;
        name->y = nameY;
    }
    if (Control* rename = form.Find(RENAME)) {
        rename->x = W / 2 + 80;
        rename->y = nameY;
    }
    if (Control* back = form.Find(BACK)) {
        back->x = W / 2 - 240;
        back->y = backY;
    }
}

// The name box marks the lower edge even while hidden, so the map keeps its size whether or not
// renaming is offered. A form too low for the controls gives height 0, not a negative one.
void MapArea(const GuiBase& form, int32_t& width, int32_t& height)
{
    width = form.width;
    const Control* name = form.Find(NAME);
    height = std::max(0, (name ? name->y : form.height) - kControlGap);
}

void Offer(GuiManager& manager, GuiBase& form, MapView& view, int32_t x, int32_t y,
           const std::vector<WorldNS::Portal>& portals)
{
    int32_t W = 0, H = 0;
    MapArea(form, W, H);
    TextRenderer* text = form.textRenderer;
    // Reset measures names through this callback, with the scale Draw uses, so the widths agree.
    // The layout width of 65536 leaves a name room on one line, and without a renderer each width
    // is 0.
    view.Reset(x, y, portals, W, H, [text](const std::string& name) {
        if (!text) return 0;
        text->Layout(0, 0, name.c_str(), static_cast<int>(name.size()), 1 << 16, MapView::NAME_HEIGHT,
                     TextAlign::LEFT | TextAlign::TOP, kNameScale, 1, 0, false);
        return text->GetLayout().placedWidth;
    });
    EditBox* box = form.FindAs<EditBox>(NAME);
    Control* rename = form.Find(RENAME);
    // The rename controls are emptied and hidden before the permission is known, so an early
    // return leaves nothing over from the portal shown before.
    if (box) {
        box->Clear();
        box->SetVisible(false);
    }
    if (rename) rename->SetVisible(false);
    const auto& local = manager.GetCollaborators().localPlayer;
    const PlayerNS::Entity* player = local ? local() : nullptr;
    const std::string localName = player ? player->account.name.Str() : std::string();
    // This is asked after Reset, because it judges the portal data just loaded. Without a local
    // player the name is empty and the operator flag false.
    if (!view.MayRename(localName, player && player->op == 1)) return;
    if (box) {
        // A portal without a name leaves the box empty, as cleared above.
        if (!view.currentName.empty()) box->SetText(Kelvane::IString(view.currentName));
        box->SetVisible(true);
    }
    if (rename) rename->SetVisible(true);
}

} // namespace MapScreen
