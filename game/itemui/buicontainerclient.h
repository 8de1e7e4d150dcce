#pragma once
// BuiContainerClient: the local player's item UIs on the client. Every slot operation is applied
// here at once -- the cursor and the windows react without waiting -- and, for a UI that mirrors
// the server (remote), sent on (server-bound 16 and 18). The server re-applies it and, when the two
// disagree, refuses: it then mirrors the UI's contents (client-bound 55) and says so (54), which
// this container acknowledges (19). The server also opens block UIs (56), closes them (53),
// mirrors slots and values (55, 57) and opens mod UIs (85); the GUI's windows hear of these
// through BuiWindowEvents.
//
// The windows (game/gui) draw the cells that GetSlot of a UI answers and call OnSlotClick,
// OnSlotSplit, CloseWindow and SendAction; the held stack (HeldStack) is the local player's cursor
// cell. Fixed UIs: 1-4 permanent and open; 12 and 13 (item search) client-only, permanent, open and
// not remote; every UI but 1 and 14 keeps the cursor.
#include <cstdint>

#include "itemui/buicontainer.h"
#include "itemui/buipackets.h"

namespace Kelvane {
class ByteStream;
}

// What the client's GUI does when the server opens or closes its windows.
class BuiWindowEvents {
public:
    virtual ~BuiWindowEvents() = default;
    // Client-bound 56: the UI is open now (its contents follow); the window of the id is to show.
    virtual void OnWindowOpened(GuiId id) = 0;
    // Client-bound 53: the UI was closed by the server; the window of the id is to hide.
    virtual void OnWindowClosed(GuiId id) = 0;
    // Client-bound 85: a mod UI was opened under the id (its window is the mod UIs' business).
    virtual void OnModWindowOpened(GuiId id, const ModUIRecord& record) = 0;
};

class BuiContainerClient : public BuiContainer {
public:
    BuiContainerClient();

    // Creates the fixed client UIs (ids 1-14). The sender (not owned, may be null: nothing is
    // sent) carries the operations to the server.
    void Setup(BuiClientSender* sender);
    void SetSender(BuiClientSender* sender) { m_sender = sender; }
    // Leaving a game: every UI that is not permanent closes here (nothing is sent), and every
    // result goes back to 0.
    void Reset();
    void SetWindowEvents(BuiWindowEvents* events) { m_events = events; }

    // Applied here; sent on when accepted and the UI is remote.
    bool OnSlotClick(GuiId id, int32_t slot, int32_t type, int32_t flags) override;
    bool OnSlotSplit(GuiId id, const SplitList& list, int32_t total) override;

    // ---- what the windows ask ---------------------------------------------------------------------
    // The player closed the window of a UI: closed here, server-bound 17, and when no open UI keeps
    // the cursor the held stack goes back into the player's cells (what does not fit stays held).
    void CloseWindow(GuiId id);
    // A mod window the client cannot show (its hook data do not fit its type, its script refused
    // it): closed here when it was added, and the server is asked to close it too.
    void RefuseModWindow(GuiId id);
    // A button or control of a block UI (server-bound 22).
    void SendAction(GuiId id, int32_t a, int32_t b);
    // The player clicked a block (server-bound 21): the server opens its UI when it has one.
    void ClickBlock(int32_t x, int32_t y);

    // ---- the server's packets ------------------------------------------------------------------------
    void OnServerClosed(GuiId id);                                // 53
    void OnRefused(GuiId id);                                     // 54
    void ReadSlots(GuiId id, Kelvane::ByteStream& entries);       // 55
    void OnServerOpened(GuiId id);                                // 56
    void ReadValues(GuiId id, Kelvane::ByteStream& entries);      // 57
    void OnModUIOpened(GuiId id, const ModUIRecord& record);      // 85

    // Packets of the server that named no open UI (ignored).
    uint64_t IgnoredPackets() const { return m_ignored; }

private:
    BuiClientSender* m_sender = nullptr;
    BuiWindowEvents* m_events = nullptr;
    uint64_t m_ignored = 0;
};
