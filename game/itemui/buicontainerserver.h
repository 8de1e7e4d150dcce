#pragma once
// BuiContainerServer: the authoritative item UIs of one session's player. It re-applies what the
// client applied and refuses what does not hold on the server -- then mirrors the UI (client-bound
// 55, with the cursor's cell) and says so (54), refusing further operations on that UI until the
// client acknowledges (server-bound 19). Each tick it recomputes values, mirrors changed slots and
// values, and closes UIs that became invalid or whose block is more than 192 pixels from the
// player's centre (53). A block click within that reach opens the block's UI (56).
//
// The mirror (client-bound 55) carries one entry per slot; an entry with slot -1 carries the
// cursor's cell, sent with every forced mirror (an opening, a refusal), so a client whose cursor
// ran ahead of a refused operation gets it back.
#include <cstdint>
#include <memory>

#include "itemui/buicontainer.h"
#include "itemui/buipackets.h"
#include "itemui/buiworld.h"
#include "players/digtool.h"

class BuiContainerServer : public BuiContainer {
public:
    // How far (pixels) from the player's centre a block UI stays open and a block can be clicked.
    static constexpr double REACH = PlayerNS::BLOCK_REACH;
    // The slot number of the cursor's entry in client-bound 55.
    static constexpr int32_t CURSOR_ENTRY = -1;

    BuiContainerServer();

    // Creates the fixed UIs (ids 1-11 and 14; 1-4 permanent and open, 1-3 not mirrored: the
    // player's own inventories travel with the player; all but 1 and 14 keep the cursor, as on the
    // client). The sender and the world are not owned.
    void Setup(BuiServerSender* sender, BuiWorld* world);
    BuiWorld* World() const { return m_world; }
    BuiServerSender* Sender() const { return m_sender; }

    // A UI whose last operation was refused refuses at once until acknowledged; a refusal is
    // answered with a mirror and client-bound 54 (or 53 when the UI is not open).
    bool OnSlotClick(GuiId id, int32_t slot, int32_t type, int32_t flags) override;
    bool OnSlotSplit(GuiId id, const SplitList& list, int32_t total) override;

    // ---- the session's packets -------------------------------------------------------------------
    // Server-bound 17 and 38: closes the UI of the id when there is one; then, when no open UI keeps
    // the cursor, the held stack goes back into the player's cells (what does not fit stays held).
    void OnCloseRequest(GuiId id);
    // Server-bound 19: the client saw the refusal; the UI takes operations again.
    void OnRefusalSeen(GuiId id);
    // Server-bound 21: opens the block's UI when the block is within reach and has one.
    void OnBlockClick(int32_t x, int32_t y);
    // Server-bound 22: a UI's action, for ids 1-14 whose UI is open.
    void OnAction(GuiId id, int32_t a, int32_t b);

    // ---- once per server tick ------------------------------------------------------------------
    void Update();
    // Mirrors a UI's slots (changed ones, or all when forced, with the cursor) and values.
    void SyncUI(GuiId id, bool force);
    // The round trip (ms) the session's pings measured: values are mirrored every
    // ceil(roundTrip x 0.5 / 60) ticks (every tick at 0).
    void SetRoundTrip(int32_t milliseconds);
    // A mod UI to open at the next Update (a later request in the same tick replaces it).
    void RequestModUI(const ModUIRecord& record, std::shared_ptr<BaseUI> ui);

    // Refused operations answered with a resynchronisation.
    uint64_t Refusals() const { return m_refusals; }

private:
    void ResyncAfterFailedClick(GuiId id);
    void SendCursorOnly(GuiId id);
    // The player's centre in whole pixels; false without a player.
    bool PlayerCentre(double& cx, double& cy) const;
    bool WithinReach(int32_t x, int32_t y) const;

    BuiServerSender* m_sender = nullptr;
    BuiWorld* m_world = nullptr;
    int32_t m_valueInterval = 1;
    int32_t m_valueCounter = 0;
    bool m_valuesDue = true;
    ModUIRecord m_pendingRecord;
    std::shared_ptr<BaseUI> m_pendingUI;
    uint64_t m_refusals = 0;
    Kelvane::ByteStream m_block;
    Kelvane::ByteStream m_form;
};
