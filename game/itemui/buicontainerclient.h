#pragma once
// BuiContainerClient: the local player's item UIs on the client. Every slot operation is applied
// here at once -- the cursor and the windows react without waiting -- and, for a UI that mirrors
// the server (remote), sent on (server-bound 16 and 18). The server re-applies it and, when the two
// disagree, refuses: it then mirrors the UI's contents (client-bound 55) and says so (54), which
// this container acknowledges (19). The server also opens block UIs (56), closes them (53),
// mirrors slots and values (55, 57) and opens mod UIs (85). The windows that those packets show or
// hide are kept as window changes, which the GUI takes at its next update (TakeWindowChanges):
// the network's readers call this container and nothing above it, so a packet never reaches up
// into the GUI while it is read.
//
// The windows (game/gui) draw the cells that GetSlot of a UI answers and call OnSlotClick,
// OnSlotSplit, CloseWindow and SendAction; the held stack (HeldStack) is the local player's cursor
// cell. Fixed UIs: 1-4 permanent and open; 12 and 13 (item search) client-only, permanent, open and
// not remote; every UI but 1 and 14 keeps the cursor.
#include <cstdint>
#include <vector>

#include "itemui/buicontainer.h"
#include "itemui/buipackets.h"

namespace Kelvane {
class ByteStream;
}

// A window the server opened or closed, for the GUI to show or hide.
struct BuiWindowChange {
    enum Kind : uint8_t {
        OPENED,     // client-bound 56: the UI is open now (its contents follow); its window shows
        CLOSED,     // client-bound 53: the server closed the UI; its window hides
        MOD_OPENED, // client-bound 85: a mod UI was opened under the id (record says which)
    };
    Kind kind = OPENED;
    GuiId id = 0;
    ModUIRecord record; // MOD_OPENED only
};

class BuiContainerClient : public BuiContainer {
public:
    BuiContainerClient();

    // Creates the fixed client UIs (ids 1-14). The sender (not owned, may be null: nothing is
    // sent) carries the operations to the server.
    void Setup(BuiClientSender* sender);
    void SetSender(BuiClientSender* sender) { m_sender = sender; }
    // Leaving a game: every UI that is not permanent closes here (nothing is sent), every result
    // goes back to 0 and the window changes not taken yet are dropped.
    void Reset();

    // The most window changes kept until the GUI takes them: the GUI takes them every update, so
    // only a server flooding 53, 56 or 85 reaches it; what comes beyond is ignored (counted).
    static constexpr size_t MAX_WINDOW_CHANGES = 256;
    // The window changes since the last call, oldest first; the list is left empty.
    std::vector<BuiWindowChange> TakeWindowChanges();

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
    void AddWindowChange(const BuiWindowChange& change);

    BuiClientSender* m_sender = nullptr;
    std::vector<BuiWindowChange> m_windowChanges;
    uint64_t m_ignored = 0;
};
