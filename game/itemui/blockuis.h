#pragma once
// The block UIs: furnace (6), brewing stand (7), chest and personal storage (10), shooter (11) and
// portal (14). On the server each binds the block entity at the unit it was opened for and maps its
// slots onto the entity's legacy slots (the personal storage onto the player's ender inventory);
// on the client each keeps slots of its own, filled by the server's mirror and emptied when the
// window closes. Output cells (the furnace's 2 and 3, the brewing stand's 3) take nothing, on both
// sides.
#include <memory>

#include "itemui/baseui.h"
#include "itemui/buiworld.h"
#include "itemui/guiids.h"

class BuiContainerServer;

// Whether a block UI's slot takes items put in (the output cells do not).
bool BlockUISlotTakesItems(GuiId id, int32_t slot);

// ---- server -----------------------------------------------------------------------------------------

class BlockEntityBUIServer : public BaseUI {
public:
    BlockEntityBUIServer(BuiContainerServer* owner, GuiId id, int32_t kind);
    // A live block entity of the kind at (x, y) that is the bound one.
    bool IsStillValid() override;
    // Binds the entity at (x, y); false when there is none.
    bool OnOpen() override;
    void OnClose() override;
    bool CanPut(int32_t slot, const CellRef&) override { return BlockUISlotTakesItems(m_id, slot); }

    std::shared_ptr<BuiBlockEntity> Bound() const { return m_bound.lock(); }

protected:
    BuiWorld* World() const;
    // The bound entity's slot, invalid when unbound or outside its slots.
    CellRef EntitySlot(int32_t index) const;
    void Notify();
    void MarkEntityChanged();
    // Moves the cell's items into the player (backpack, then hot bar).
    void MoveIntoPlayer(CellRef cell);

    GuiId m_id;
    int32_t m_kind;
    std::weak_ptr<BuiBlockEntity> m_bound;
};

class SmeltBUIServer : public BlockEntityBUIServer {
public:
    explicit SmeltBUIServer(BuiContainerServer* owner);
    CellRef GetSlot(int32_t index) override { return EntitySlot(index); }
    void OnSlotPut(int32_t slot, int32_t flags) override;
    void OnSlotPick(int32_t slot, int32_t flags) override;
    bool QuickInsert(CellRef stack) override;
    // Value 0 cooking, value 1 burning, both in sixteenths.
    void UpdateValues() override;
};

class BrewBUIServer : public BlockEntityBUIServer {
public:
    explicit BrewBUIServer(BuiContainerServer* owner);
    // UI slots 0, 1, 2, 3 are the stand's 0, 1, 3, 2.
    CellRef GetSlot(int32_t index) override;
    void OnSlotPut(int32_t slot, int32_t flags) override { OnSlotPick(slot, flags); }
    void OnSlotPick(int32_t slot, int32_t flags) override;
    bool QuickInsert(CellRef stack) override;
    // Value 0 stays 0, value 1 the fuel counter (0 when negative).
    void UpdateValues() override;
};

class StorageBUIServer : public BlockEntityBUIServer {
public:
    enum Action : int32_t { SORT = 0, TAKE_ALL = 1, PUT_ALL = 2, FILL_UP = 3 };
    explicit StorageBUIServer(BuiContainerServer* owner);
    CellRef GetSlot(int32_t index) override;
    bool IsStillValid() override;
    bool OnOpen() override;
    void OnClose() override;
    void OnSlotPut(int32_t slot, int32_t flags) override;
    void OnSlotPick(int32_t slot, int32_t flags) override;
    bool QuickInsert(CellRef stack) override;
    void OnAction(int32_t a, int32_t b) override;
    bool IsPersonal() const { return m_personal; }

private:
    std::vector<CellRef> Cells();
    bool m_personal = false;
};

class ShooterBUIServer : public BlockEntityBUIServer {
public:
    explicit ShooterBUIServer(BuiContainerServer* owner);
    CellRef GetSlot(int32_t index) override { return EntitySlot(index); }
    bool OnOpen() override;
    void OnSlotPut(int32_t slot, int32_t flags) override;
    void OnSlotPick(int32_t slot, int32_t flags) override;
    bool QuickInsert(CellRef stack) override;
};

class PortalBUIServer : public BaseUI {
public:
    explicit PortalBUIServer(BuiContainerServer* owner);
};

// ---- client -----------------------------------------------------------------------------------------

// Own slots, mirrored by the server; emptied when the window closes.
class BlockEntityBUIClient : public BaseUI {
public:
    BlockEntityBUIClient(BuiContainer* owner, GuiId id);
    void OnClose() override;
    bool CanPut(int32_t slot, const CellRef&) override { return BlockUISlotTakesItems(m_id, slot); }
    // Quick-moved out of the block (flag 1): into the player, as the server does.
    void OnSlotPick(int32_t slot, int32_t flags) override;

protected:
    GuiId m_id;
};

class SmeltBUIClient : public BlockEntityBUIClient {
public:
    explicit SmeltBUIClient(BuiContainer* owner) : BlockEntityBUIClient(owner, GuiIds::SMELT) {}
};
class BrewBUIClient : public BlockEntityBUIClient {
public:
    explicit BrewBUIClient(BuiContainer* owner) : BlockEntityBUIClient(owner, GuiIds::BREW) {}
};
class StorageBUIClient : public BlockEntityBUIClient {
public:
    explicit StorageBUIClient(BuiContainer* owner) : BlockEntityBUIClient(owner, GuiIds::STORAGE) {}
    // The personal storage's picks do not move anything; the client cannot tell the two apart,
    // so the server's mirror settles what a quick move did.
    void OnSlotPick(int32_t, int32_t) override {}
};
class ShooterBUIClient : public BlockEntityBUIClient {
public:
    explicit ShooterBUIClient(BuiContainer* owner) : BlockEntityBUIClient(owner, GuiIds::SHOOTER) {}
};
class PortalBUIClient : public BlockEntityBUIClient {
public:
    explicit PortalBUIClient(BuiContainer* owner) : BlockEntityBUIClient(owner, GuiIds::PORTAL) {}
};
