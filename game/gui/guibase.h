#pragma once
// GuiBase: one form of the game GUI -- a screen rectangle with its controls, an optional framed
// background and its handlers -- and GuiContext, what all forms share: the list of attached
// forms, the UI texture table and the default texture of each control kind.
//
// Forms are held by shared pointer (the GUI manager, the context's list and handlers share them)
// and built once. Open and Close only raise requests; the GUI manager's form pass turns them
// into the shown flag, so a form closed after being opened in the same frame ends hidden. Main
// thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "graphics/texture.h"
#include "gui/control.h"
#include "type/kvstring.h"

class BaseUI;
class Button;
class Cell;
class CellContainer;
class EditBox;
class GuiBase;
class Label;
class PictureBox;
class ScrollBar;
class Slider;
class ItemSlotRenderer;
class TextRenderer;

// The item drag of the cells (Part of the context): which container and form it runs in, its mode
// (0 none, 1 right button, one item a cell; 2 left button, split evenly), the drag group, the items
// assigned so far and the cells marked.
struct CellDrag {
    enum Mode : int32_t { NONE = 0, ONE_EACH = 1, EVEN = 2 };
    CellContainer* container = nullptr;
    GuiBase* form = nullptr;
    int32_t mode = NONE;
    int32_t group = 0;
    int32_t used = 0;
    int32_t cells = 0;
};

// The slot under the pointer, as a cell set it: the gui id and slot, or gui id 0.
struct HoveredSlot {
    int32_t guiId = 0;
    int32_t slot = 0;
};

// One UI texture: where it is and its source size.
struct UiTexture {
    Kelvane::TextureLocation location;
    int32_t width = 0;
    int32_t height = 0;
};

class GuiContext {
public:
    // Loads the texture below the asset folder "assets" (path as the GUI names it, backslashes
    // allowed) and appends it; answers its index. Without a graphics device, or for a file that
    // cannot be loaded, the entry is empty (draws nothing) but still takes its index.
    int32_t AddTexture(const std::string& path);
    // Appends an entry made elsewhere (tests, textures shared with other screens).
    int32_t AddTexture(const UiTexture& texture);
    // The entry, or null for -1 and indexes outside the table.
    const UiTexture* GetTexture(int32_t index) const;
    // Drawing with a texture of the table (nothing for a missing or empty entry): one frame of
    // the strip as a nine-slice, and a part of it, optionally scaled.
    void DrawNineSlice(int32_t index, int border, int frame, float x, float y, int w, int h, uint32_t colour,
                       uint32_t flags = 15) const;
    void DrawPart(int32_t index, int sx, int sy, int sw, int sh, float x, float y, uint32_t colour,
                  float scaleX = 1.0f, float scaleY = 1.0f) const;

    // Appends the form when it is not in the list yet.
    void AttachForm(const std::shared_ptr<GuiBase>& form);
    void RemoveForm(const GuiBase* form);
    bool IsAnyWindowShown() const;
    void CloseWindows();
    // Empties the texture table and the form list.
    void Release();

    // The cell drag: whether the cell may join the running drag, and joining it (each marked
    // cell's amount worked out again for an even split).
    bool CanDragOver(const Cell& cell) const;
    void AddDragTarget(Cell& cell);
    // Ends the drag: every cell of the drag's form loses its mark; mode, cells and used to 0.
    void ClearDrag();
    void ClearLookup()
    {
        itemLookup = false;
        lookupValue = 0;
    }

    std::vector<std::shared_ptr<GuiBase>> forms;
    std::vector<UiTexture> textures;
    int32_t buttonTexture = -1, cellTexture = -1, editBoxTexture = -1, sliderTexture = -1, scrollBarTexture = -1;
    // The client's item-UI container (null while the GUI shows no items).
    CellContainer* container = nullptr;
    CellDrag drag;
    HoveredSlot hoveredSlot;
    // The next cell click starts a recipe search (the recipe lookup sets it).
    bool itemLookup = false;
    int32_t lookupValue = 0;
    // Starts the search for a cell's item in lookup mode (the GUI manager's; unset: nothing).
    std::function<void(int32_t itemId, int32_t mode)> startLookup;
};

class GuiBase : public std::enable_shared_from_this<GuiBase> {
public:
    using EventHandler = std::function<void(int32_t event, int32_t controlId, Control* control, int32_t userData)>;
    using FormHandler = std::function<void(const std::shared_ptr<GuiBase>& form)>;

    static std::shared_ptr<GuiBase> Create(TextRenderer* textRenderer);
    explicit GuiBase(TextRenderer* textRenderer) : textRenderer(textRenderer) {}
    ~GuiBase();
    GuiBase(const GuiBase&) = delete;
    GuiBase& operator=(const GuiBase&) = delete;

    void AttachToManager(GuiContext* context);

    // Factories: each makes the control with its defaults, gives it the next index, keeps it when
    // its Init answers true, then applies the arguments. out, when given, receives the control.
    bool AddButton(int32_t controlId, int32_t textId, const Kelvane::IString& text, int32_t x, int32_t y,
                   int32_t width, int32_t height, Button** out = nullptr);
    bool AddCheckBox(int32_t controlId, int32_t textId, int32_t y, bool checked, Button** out = nullptr);
    bool AddRadioButton(int32_t controlId, int32_t radioGroup, const Kelvane::IString& text, int32_t x, int32_t y,
                        int32_t width, int32_t height, Button** out = nullptr);
    bool AddLabel(int32_t controlId, int32_t textId, const Kelvane::IString& text, int32_t x, int32_t y,
                  int32_t width, int32_t height, Label** out = nullptr);
    bool AddEditBox(int32_t controlId, int32_t placeholderTextId, const Kelvane::IString& placeholder, int32_t x,
                    int32_t y, int32_t width, int32_t height, EditBox** out = nullptr);
    // The scroll bar's fixed defaults: id 432 at (190, 16), 32 x 480, range 0..100, page 5.
    bool AddScrollBar(ScrollBar** out = nullptr);
    // A slider across the form's row: x 0, 450 x 48, range 0..100, value 50.
    bool AddSlider(int32_t controlId, int32_t y, Slider** out = nullptr);
    // An item cell with the cell texture; the renderer draws its drag preview.
    bool AddCell(int32_t controlId, int32_t slotIndex, ItemSlotRenderer* renderer, int32_t x, int32_t y,
                 int32_t width, int32_t height, bool allowPush, bool allowPick, int32_t dragGroup,
                 Cell** out = nullptr);
    bool AddPictureBox(int32_t controlId, int32_t textureIndex, int32_t x, int32_t y, int32_t width, int32_t height,
                       uint32_t colour, bool nineSlice, bool progress = false, int32_t direction = 0,
                       int32_t valueIndex = 0, int32_t maximum = 0, PictureBox** out = nullptr);

    // The control with the id (the first in creation order), or null.
    Control* Find(int32_t controlId) const;
    template <class T>
    T* FindAs(int32_t controlId) const
    {
        return dynamic_cast<T*>(Find(controlId));
    }

    void SetFocus(Control* control);
    void RaiseEvent(int32_t event, Control* control);
    void Open();
    void Close();
    // The half-open screen rectangle test.
    bool Contains(int px, int py) const { return px >= x && px < x + width && py >= y && py < y + height; }

    int32_t x = 0, y = 0, width = 0, height = 0;
    TextRenderer* textRenderer = nullptr;
    GuiContext* context = nullptr;
    int32_t guiId = 0;
    Control* focused = nullptr;
    Control* hovered = nullptr;
    std::vector<std::unique_ptr<Control>> controls;
    int32_t borders = 15;
    bool hasBackground = false;
    int32_t backgroundTexture = -1;
    int32_t frameTexture = -1;
    int32_t windowKind = 0;
    uint32_t backgroundColour = 0xFFFFFFFF;
    EventHandler onEvent;
    FormHandler onUpdate;
    FormHandler onDrawUnder;
    FormHandler onDraw;
    FormHandler onOpen;
    // Each update's input while the form is shown, after its controls took theirs (a press one of
    // them took is gone). A press and its release within one update come as two calls. Drawing
    // may skip updates: what must see every click belongs here, not in onUpdate.
    std::function<void(const ClientInputState& in)> onInput;
    // Whether a cell of the form takes the item into the slot; unset: every item.
    std::function<bool(int32_t slotIndex, int32_t itemId)> slotFilter;
    // Value number i of the item UI the form shows (progress pictures); unset while the form
    // shows none.
    std::function<int32_t(int32_t index)> uiValue;
    // The item UI a mod window shows (gui id 15 and up), empty otherwise.
    std::shared_ptr<BaseUI> modUI;
    // Each layout pass of the GUI manager (the mod windows' placement); unset: nothing.
    FormHandler onLayout;
    // What the place log and the layout tests call the form ("backpack", "mod:menu"); empty: none.
    std::string name;
    bool shown = true;
    bool blocksGameInput = false;
    bool openRequested = false;
    bool closeRequested = false;

private:
    template <class T>
    T* Adopt(std::unique_ptr<T> control);
};
