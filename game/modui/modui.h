#pragma once
// ModUI: a mod's window in a player's item-UI container (gui id 15 and up), on the server and, with
// its form, on the client. Its scripts (the type's machine of the side) add item cells; each cell
// shows one slot: the window's own (its temporary slots, one a cell) or, once hooked, a slot of the
// block entity the window was opened for. Positions, sizes and flags are bound properties: a write
// stores the value and, while the form exists, moves the live form or cell at once.
//
// A window's scripts hold it, its cells and its slots only by reference. Whatever takes them away
// -- the window closing or being freed, a cell added moving the temporary slots -- first empties
// those references in every machine of the type's chain, so a script that kept one gets the
// invalid-self error, never freed memory.
//
// A hook's Lua error never leaves the window: it is logged (mod and script named), the opening is
// refused, or an open window closes. Main thread only.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "itemui/baseui.h"
#include "itemui/buipackets.h"
#include "modui/guihookdata.h"

class Cell;
class GuiBase;
class ModUI;
class ModUIVM;
struct ModUIType;

class ModControl {
public:
    ModControl(ModUI* ui, int32_t id, int32_t index) : ui(ui), id(id), index(index) {}
    virtual ~ModControl() = default;

    // The bound properties.
    int32_t GetX() const { return x; }
    int32_t GetY() const { return y; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    bool GetEnabled() const { return enabled; }
    bool GetVisible() const { return visible; }
    void SetX(int32_t v);
    void SetY(int32_t v);
    void SetWidth(int32_t v);
    void SetHeight(int32_t v);
    void SetEnabled(bool v);
    void SetVisible(bool v);

    // The form's cell this control drives (null until the form has it).
    Cell* live = nullptr;
    ModUI* ui;
    int32_t x = 0, y = 0, width = 32, height = 32;
    bool enabled = false, visible = false;
    const int32_t id;
    // The window slot it shows.
    const int32_t index;
};

class ModCell : public ModControl {
public:
    enum HookKind : int32_t { OWN_SLOT = 0, BLOCK_ENTITY_SLOT = 1 };

    ModCell(ModUI* ui, int32_t id, int32_t index) : ModControl(ui, id, index), hookSlot(index) {}

    bool GetAllowPick() const { return allowPick; }
    bool GetAllowPush() const { return allowPush; }
    void SetAllowPick(bool v);
    void SetAllowPush(bool v);
    // Server only: the cell shows that very slot of the window's hooked block entity, when it is
    // one of its slots; otherwise nothing changes.
    void HookBlockEntitySlot(const SPIE& slot);
    // The slot the cell shows: its own, or the hooked entity's while that resolves (the window's
    // slot of cell 0 when it does not).
    SPIE* HookedSlot();

    bool allowPick = true, allowPush = true;
    int32_t hookKind = OWN_SLOT;
    int32_t hookSlot;
};

class ModUI : public BaseUI {
public:
    // Cells a window may have: every cell is a slot the container mirrors and checks.
    static constexpr int32_t MAX_CELLS = 128;

    ModUI(BuiContainer* owner, int32_t typeId, const GuiHookData& hook, bool isServer);
    ~ModUI() override;

    int32_t TypeId() const { return m_typeId; }
    bool IsServerSide() const { return m_isServer; }
    const ModUIType* Type() const;
    // The type's machine of this window's side, or null.
    ModUIVM* Script() const { return m_vm.get(); }

    // ---- what the scripts do -------------------------------------------------------------------
    // Throws std::runtime_error "Control cannot be added. duplicated ID: %d\n" for an id the window
    // has, and past MAX_CELLS.
    void AddCell(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);
    // The cell of the id, or null.
    ModCell* GetCell(int32_t id) const;
    // The window's own slot at a 0-based index, or null outside its cells.
    SPIE* GetTempSlot(int32_t index);
    const std::vector<std::shared_ptr<ModCell>>& Cells() const { return m_cells; }

    int32_t GetX() const { return posX; }
    int32_t GetY() const { return posY; }
    int32_t GetWidth() const { return width; }
    int32_t GetHeight() const { return height; }
    bool GetVisible() const { return visible; }
    void SetX(int32_t v);
    void SetY(int32_t v);
    void SetWidth(int32_t v);
    void SetHeight(int32_t v);
    void SetVisible(bool v);

    // ---- the form (client) --------------------------------------------------------------------------
    // Links the window to its form (the caller sets the form's modUI, the other way); the window
    // takes the form's place, size and shown flag, and cells added later get their live cells
    // from the factory (the GUI side's AddCell).
    using CellFactory = std::function<::Cell*(GuiBase& form, const ModCell& cell)>;
    void AttachForm(const std::shared_ptr<GuiBase>& form, CellFactory factory);
    const std::shared_ptr<GuiBase>& Form() const { return m_form; }

    // The type's "Update" and "Resize" hooks (each tick, each layout); an error closes the window.
    void RunUpdate();
    void RunResize();

    // ---- BaseUI --------------------------------------------------------------------------------------
    CellRef GetSlot(int32_t index) override;
    bool QuickInsert(CellRef stack) override;
    void OnSlotPut(int32_t slot, int32_t flags) override;
    void OnSlotPick(int32_t slot, int32_t flags) override;
    bool IsStillValid() override;
    void UpdateValues() override;
    bool OnOpen() override;
    void OnClose() override;

    GuiHookData hookData;
    int32_t posX = 0, posY = 0, width = 32, height = 32;
    bool visible = false;
    // A hook failed: the window closes at the next chance (the server's tick, the client's form).
    bool failed = false;

private:
    void MarkHookedChanged();
    // Empties the scripts' references into the window, its cells and its slots.
    void ForgetScriptReferences(bool cellsToo);
    void Report(const std::exception& e, const char* hook);

    int32_t m_typeId;
    bool m_isServer;
    std::shared_ptr<ModUIVM> m_vm;
    std::vector<std::shared_ptr<ModCell>> m_cells;
    std::map<int32_t, size_t> m_cellIds;
    std::shared_ptr<GuiBase> m_form;
    CellFactory m_factory;
};
