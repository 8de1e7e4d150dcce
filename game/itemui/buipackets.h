#pragma once
// What the item-UI containers send, and the bodies they read. The containers stand below the
// network: the server's container reaches its session through BuiServerSender and the client's
// reaches the server through BuiClientSender; the game's packet writers implement both.
//
// Bodies (all varints are the stream's LEB128 of the value's 32 bits):
//   server-bound 16: gui id, slot, click type, flags
//   server-bound 18: gui id, total, n, then n x {int32 slot, int32 count}
//   client-bound 55: gui id, varint byte count, that many bytes of {varint slot, slot's item form}
//   client-bound 57: gui id, varint byte count, that many bytes of {varint index, varint value}
//   client-bound 85: gui id, the 72-byte mod-UI record
#include <array>
#include <cstdint>
#include <vector>

#include "itemui/guiids.h"
#include "utils/kvbytestream.h"

// One entry of a split: a slot and the items it receives.
struct SplitEntry {
    int32_t slot = 0;
    int32_t count = 0;
};
using SplitList = std::vector<SplitEntry>;

// The record of a mod UI opened for a player: its type, the unit it was opened for and the 60 raw
// bytes of its hook data, 72 bytes on the wire.
struct ModUIRecord {
    static constexpr unsigned HOOK_BYTES = 60;
    static constexpr unsigned WIRE_BYTES = 12 + HOOK_BYTES;
    int32_t typeId = 0;
    int32_t x = 0;
    int32_t y = 0;
    std::array<uint8_t, HOOK_BYTES> hookData{};

    void Write(Kelvane::ByteStream& out) const;
    // Throws the stream's overflow error when fewer than 72 bytes are left.
    void Read(Kelvane::ByteStream& in);
};

// The server container's packets to its session.
class BuiServerSender {
public:
    virtual ~BuiServerSender() = default;
    virtual void SendClose(GuiId id) = 0;                                     // 53
    virtual void SendRefused(GuiId id) = 0;                                   // 54
    virtual void SendSlots(GuiId id, const Kelvane::ByteStream& entries) = 0;  // 55
    virtual void SendOpened(GuiId id) = 0;                                    // 56
    virtual void SendValues(GuiId id, const Kelvane::ByteStream& entries) = 0; // 57
    virtual void SendModUI(GuiId id, const ModUIRecord& record) = 0;          // 85
};

// The client container's packets to the server.
class BuiClientSender {
public:
    virtual ~BuiClientSender() = default;
    virtual void SendClick(GuiId id, int32_t slot, int32_t type, int32_t flags) = 0; // 16
    virtual void SendClose(GuiId id) = 0;                                           // 17
    virtual void SendSplit(GuiId id, int32_t total, const SplitList& list) = 0;      // 18
    virtual void SendRefusalSeen(GuiId id) = 0;                                     // 19
    virtual void SendBlockClick(int32_t x, int32_t y) = 0;                          // 21
    virtual void SendAction(GuiId id, int32_t a, int32_t b) = 0;                    // 22
};

namespace BuiWire {

// The most entries a split may list: no UI has more slots.
constexpr uint32_t MAX_SPLIT_ENTRIES = 128;

// Server-bound 18's body after the gui id and the total: varint n, then n x 8 bytes. A count
// beyond MAX_SPLIT_ENTRIES or beyond the bytes present throws before anything is allocated.
SplitList ReadSplitList(Kelvane::ByteStream& in);
void WriteSplitList(Kelvane::ByteStream& out, const SplitList& list);

// Client-bound 55 and 57: the varint byte count and the block it announces, borrowed from `in`
// (which moves past it). A count beyond the bytes present throws.
void ReadBlock(Kelvane::ByteStream& in, Kelvane::ByteStream& block);

} // namespace BuiWire
