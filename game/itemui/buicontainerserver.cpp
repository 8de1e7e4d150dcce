/*
 * Keeps the server's side of one player's item UIs: it runs each reported slot operation again and
 * mirrors the outcome to the client. A refused operation leaves its result on the UI, which blocks
 * further operations there until OnRefusalSeen clears it. SyncUI is the common way out for
 * contents, forced after an opening or a refusal and limited to changes when Update calls it each
 * tick. Setup has to run before packets or ticks are handled, as it supplies the sender, the world
 * and the fixed UIs.
 */
#include "itemui/buicontainerserver.h"

#include <cmath>

#include "itemui/blockuis.h"
#include "itemui/cellforms.h"
#include "itemui/playeruis.h"
#include "itemui/repairui.h"
#include "players/digtool.h"
#include "players/playerentity.h"

BuiContainerServer::BuiContainerServer() : BuiContainer(true) {}

void BuiContainerServer::Setup(BuiServerSender* sender, BuiWorld* world)
{
    m_sender = sender;
    m_world = world;
    AddUI(GuiIds::SHORTCUT, std::make_shared<ShortcutBUIServer>(this));
    AddUI(GuiIds::INVENTORY, std::make_shared<InventoryBUIServer>(this));
    AddUI(GuiIds::STATS, std::make_shared<StatsBUIServer>(this));
    AddUI(GuiIds::CRAFT, std::make_shared<CraftBUIServer>(this, GuiIds::CRAFT));
    AddUI(GuiIds::CRAFT_TABLE, std::make_shared<CraftBUIServer>(this, GuiIds::CRAFT_TABLE));
    AddUI(GuiIds::SMELT, std::make_shared<SmeltBUIServer>(this));
    AddUI(GuiIds::BREW, std::make_shared<BrewBUIServer>(this));
    AddUI(GuiIds::REPAIR, std::make_shared<RepairBUIServer>(this));
    AddUI(GuiIds::ENCHANT, std::make_shared<EnchantBUIServer>(this));
    AddUI(GuiIds::STORAGE, std::make_shared<StorageBUIServer>(this));
    AddUI(GuiIds::SHOOTER, std::make_shared<ShooterBUIServer>(this));
    AddUI(GuiIds::PORTAL, std::make_shared<PortalBUIServer>(this));
    // As on the client: every UI but the hot bar and the portal keeps the cursor, so both sides
    // release a held stack on the same closes.
    for (GuiId id : UIIds()) FindUI(id)->keepsCursor = id != GuiIds::SHORTCUT && id != GuiIds::PORTAL;
    for (GuiId id : {GuiIds::SHORTCUT, GuiIds::INVENTORY, GuiIds::STATS, GuiIds::CRAFT}) {
        BaseUI* ui = FindUI(id);
        // Permanent also keeps OnBlockClick from binding these UIs to a block and Update from
        // closing them by distance.
        ui->permanent = true;
        ui->open = true;
        // The player's own inventories travel with the player; the grid is mirrored here.
        ui->syncSlots = id == GuiIds::CRAFT;
    }
}

// ---- slot operations --------------------------------------------------------------------------------

bool BuiContainerServer::OnSlotClick(GuiId id, int32_t slot, int32_t type, int32_t flags)
{
    BaseUI* ui = OperationUI(id);
    // Operations on a blocked UI are dropped without an answer. If the client sent clicks A, B and
    // C before learning that A was refused, B and C end here, since they were made on contents the
    // mirror has replaced.
    if (!ui || ui->result != UIResult::ACCEPTED) return false;
    if (BuiContainer::OnSlotClick(id, slot, type, flags)) return true;
    ResyncAfterFailedClick(id);
    return false;
}

bool BuiContainerServer::OnSlotSplit(GuiId id, const SplitList& list, int32_t total)
{
    BaseUI* ui = OperationUI(id);
    if (!ui || ui->result != UIResult::ACCEPTED) return false;
    if (BuiContainer::OnSlotSplit(id, list, total)) return true;
    ResyncAfterFailedClick(id);
    return false;
}

void BuiContainerServer::ResyncAfterFailedClick(GuiId id)
{
    BaseUI* ui = FindUI(id);
    if (!ui) return;
    ++m_refusals;
    switch (ui->result) {
    case UIResult::REFUSED:
        // The contents go out before the refusal, so the client has them when it acknowledges. The
        // result stays REFUSED until then.
        SyncUI(id, true);
        if (m_sender) m_sender->SendRefused(id);
        break;
    // The client skips slot entries for a closed UI, so the cursor's cell is enough. No refusal is
    // sent that could be acknowledged, so the result is cleared here, or the UI would stay
    // blocked.
    case UIResult::NOT_OPEN:
        SendCursorOnly(id);
        if (m_sender) m_sender->SendClose(id);
        ui->result = UIResult::ACCEPTED;
        break;
    case UIResult::NOT_VALID:
        SendCursorOnly(id);
        ui->result = UIResult::ACCEPTED;
        break;
    default: break;
    }
}

// Sends a block with a single entry, the cursor's, built in the shared buffer m_block.
void BuiContainerServer::SendCursorOnly(GuiId id)
{
    if (!m_sender) return;
    m_block.Clear();
    m_block.WriteVarInt(CURSOR_ENTRY);
    ItemUICells::WriteCell(m_block, HeldStack());
    m_sender->SendSlots(id, m_block);
}

void BuiContainerServer::SyncUI(GuiId id, bool force)
{
    BaseUI* ui = FindUI(id);
    if (!ui || !m_sender) return;
    // A forced sync goes on even for a UI without slots, so that the cursor's entry is still sent.
    if (ui->open && (ui->SlotCount() > 0 || force)) {
        m_block.Clear();
        for (int32_t i = 0; i < ui->SlotCount(); ++i) {
            m_form.Clear();
            ItemUICells::WriteCell(m_form, ui->Cell(i));
            // The cell is written to m_form first, and that written form decides whether the slot
            // is due. If only slot 1 of 3 changed, the block holds the entry for slot 1 alone.
            if (!ui->TakeSlotChange(i, m_form.Data(), m_form.Count(), force)) continue;
            m_block.WriteVarInt(i);
            m_block.AddBatch(m_form.Data(), m_form.Count());
        }
        if (force) {
            m_block.WriteVarInt(CURSOR_ENTRY);
            ItemUICells::WriteCell(m_block, HeldStack());
        }
        if (m_block.Count() > 0) m_sender->SendSlots(id, m_block);
    }
    // Unforced values wait for a tick that Update marked as due; slots above do not wait.
    if (ui->ValueCount() == 0 || !ui->open || (!force && !m_valuesDue)) return;
    m_block.Clear();
    for (int32_t i = 0; i < ui->ValueCount(); ++i) {
        BaseUI::Value& v = ui->values[static_cast<size_t>(i)];
        // Compared with the last value sent, so one that goes from 5 to 7 and back to 5 between
        // two due ticks costs nothing.
        if (!force && v.value == v.lastSent) continue;
        v.lastSent = v.value;
        m_block.WriteVarInt(i);
        m_block.WriteVarInt(v.value);
    }
    if (m_block.Count() > 0) m_sender->SendValues(id, m_block);
}

void BuiContainerServer::SetRoundTrip(int32_t milliseconds)
{
    // At 250 ms this is 125 / 60 = 2.08, rounded up to 3 ticks. Zero or less gives 1, and from
    // 120000 ms on the interval stays at 1000.
    const double ticks = std::ceil(static_cast<double>(milliseconds > 0 ? milliseconds : 0) * 0.5 / 60.0);
    m_valueInterval = ticks < 1 ? 1 : ticks > 1000 ? 1000 : static_cast<int32_t>(ticks);
}

// ---- the session's packets ------------------------------------------------------------------------

void BuiContainerServer::OnCloseRequest(GuiId id)
{
    if (FindUI(id)) CloseUI(id);
    // Tried even when the id had no UI, and only after the close, since the closing UI may be the
    // one keeping the cursor.
    if (CanReleaseHeldStack()) ReleaseHeldStack();
}

void BuiContainerServer::OnRefusalSeen(GuiId id)
{
    if (id < 1) return;
    if (BaseUI* ui = FindUI(id)) ui->result = UIResult::ACCEPTED;
}

void BuiContainerServer::OnAction(GuiId id, int32_t a, int32_t b)
{
    // Mod ids end here; only fixed UIs take actions this way.
    if (!IsFixedGuiId(id)) return;
    BaseUI* ui = FindUI(id);
    if (ui && ui->open) ui->OnAction(a, b);
}

bool BuiContainerServer::PlayerCentre(double& cx, double& cy) const
{
    PlayerNS::Entity* player = Player();
    if (!player) return false;
    cx = player->x + static_cast<double>(player->width / 2);
    cy = player->y + static_cast<double>(player->height / 2);
    // A position that is not finite counts as no centre. With NaN the distance comparison in
    // Update would be false and a bound UI would stay open.
    return std::isfinite(cx) && std::isfinite(cy);
}

bool BuiContainerServer::WithinReach(int32_t x, int32_t y) const
{
    // The same reach as digging and placing: one measure for every block action.
    PlayerNS::Entity* player = Player();
    return player && PlayerNS::UnitWithinReach(*player, x, y);
}

void BuiContainerServer::OnBlockClick(int32_t x, int32_t y)
{
    PlayerNS::Entity* player = Player();
    if (!player || !m_world) return;
    if (!m_world->ResolveFront(x, y)) return;
    // A block out of the player's reach is not clicked (its window would close at once).
    if (!WithinReach(x, y)) return;
    const GuiId id = m_world->ClickBlock(x, y, *player);
    if (id <= 0) return;
    BaseUI* ui = FindUI(id);
    if (!ui || ui->permanent || id >= GuiIds::FIRST_MOD) return;
    // Shares ownership so the UI outlives the calls below, even if its table entry is released
    // meanwhile.
    std::shared_ptr<BaseUI> hold = m_entries[static_cast<size_t>(FindUIIndex(id))].ui;
    if (ui->open && ui->x == x && ui->y == y && ui->IsStillValid()) {
        // The same block again: its window is shown again with everything in it.
        if (m_sender) m_sender->SendOpened(id);
        SyncUI(id, true);
        return;
    }
    // Another block of the same UI: the first one is closed (its lid, its binding) first.
    if (ui->open) CloseUI(id);
    ui->open = true;
    ui->distanceBound = true;
    ui->x = x;
    ui->y = y;
    ui->result = UIResult::ACCEPTED;
    // What was recorded as sent belongs to the former block and must not be compared with the new
    // one's contents.
    ui->ForgetSent();
    if (!ui->OnOpen()) {
        // A refused opening takes both flags back; the client has not been told of it yet.
        ui->open = false;
        ui->distanceBound = false;
        return;
    }
    // The opening goes first, because the client skips slots and values for a UI it still holds as
    // closed.
    if (m_sender) m_sender->SendOpened(id);
    SyncUI(id, true);
}

// ---- the tick -------------------------------------------------------------------------------------

void BuiContainerServer::RequestModUI(const ModUIRecord& record, std::shared_ptr<BaseUI> ui)
{
    m_pendingRecord = record;
    m_pendingUI = std::move(ui);
}

void BuiContainerServer::Update()
{
    // With an interval of 3 the counter runs 1, 2, 0, so every third tick is due. The >= also
    // catches a counter left beyond an interval that has just become shorter.
    if (++m_valueCounter >= m_valueInterval) m_valueCounter = 0;
    m_valuesDue = m_valueCounter == 0;
    double cx = 0, cy = 0;
    const bool hasCentre = PlayerCentre(cx, cy);
    for (GuiId id : UIIds()) {
        BaseUI* ui = FindUI(id);
        if (!ui || !ui->open) continue;
        // Keeps the UI alive for the rest of this pass, as ui is still used after calls that run
        // its own code.
        std::shared_ptr<BaseUI> hold = m_entries[static_cast<size_t>(FindUIIndex(id))].ui;
        if (!ui->IsStillValid()) {
            CloseUI(id);
            if (m_sender) m_sender->SendClose(id);
            continue;
        }
        ui->UpdateValues();
        if (ui->syncSlots || ui->ValueCount() > 0) SyncUI(id, false);
        if (!ui->permanent && ui->distanceBound) {
            // Measured from the middle of the block, 16 pixels to a unit: block 10 gives 168.
            // Squares are compared, so no root is needed, and a block exactly at REACH stays open.
            const double dx = 16.0 * ui->x + 8.0 - cx;
            const double dy = 16.0 * ui->y + 8.0 - cy;
            if (!hasCentre || dx * dx + dy * dy > REACH * REACH) {
                CloseUI(id);
                if (m_sender) m_sender->SendClose(id);
            }
        }
    }
    if (m_pendingUI) {
        // The move empties the request, so it gets one attempt: when OnOpen refuses, the id is 0
        // and nothing is sent. Coming after the loop, the new UI is first checked on the next
        // tick.
        std::shared_ptr<BaseUI> ui = std::move(m_pendingUI);
        const GuiId id = AddModUI(m_pendingRecord, ui);
        if (id > 0 && m_sender) m_sender->SendModUI(id, m_pendingRecord);
    }
}
