#pragma once
// SlotCommandQueue: the item moves a scripted container's client makes, queued in order and
// carried out again by the server (the player's RunSlotCommands). Each command names up to two
// slots, each by (mod index, container key, slot index); a slot index of -1 names the player's
// cursor slot, a container of -1 none.
//
// Wire form: varint count, then per command a varint type and its values as varints (-1 travels
// as its 32-bit pattern): type 0 (ensure empty) mod A, container A, slot A; type 1 (ensure holds)
// those and item id, count; type 2 (swap) A then mod B, container B, slot B; type 3 (move) A, B
// and count.
#include <cstdint>
#include <string>
#include <vector>

#include "utils/kvbytestream.h"

class BaseContainer;

class SlotCommandQueue {
public:
    enum Type : int32_t { ENSURE_SLOT_EMPTY = 0, ENSURE_SLOT_HAS_ITEM = 1, SWAP_SLOT = 2, SLOT_MOVE_TO = 3 };

    struct SlotCommandElement {
        int32_t type = 0;
        int32_t itemId = 0;
        int32_t modA = -1, containerA = -1, slotA = 0;
        int32_t modB = -1, containerB = -1, slotB = 0;
        int32_t count = 0;
        bool operator==(const SlotCommandElement& o) const
        {
            return type == o.type && itemId == o.itemId && modA == o.modA && containerA == o.containerA &&
                   slotA == o.slotA && modB == o.modB && containerB == o.containerB && slotB == o.slotB &&
                   count == o.count;
        }
    };

    // The fewest bytes a command takes on the wire (type 0: four one-byte varints).
    static constexpr unsigned MIN_COMMAND_BYTES = 4;

    // Each appends one command; a null container leaves its mod and container -1, otherwise they
    // are the container's mod index and id.
    void EnsureSlotEmpty(const BaseContainer* container, int32_t slot);
    void EnsureSlotHasItem(const BaseContainer* container, int32_t slot, int32_t itemId, int32_t count);
    void SwapSlot(const BaseContainer* a, int32_t slotA, const BaseContainer* b, int32_t slotB);
    void SlotMoveTo(const BaseContainer* a, int32_t slotA, const BaseContainer* b, int32_t slotB, int32_t count);

    void Append(const SlotCommandElement& element) { m_elements.push_back(element); }
    const std::vector<SlotCommandElement>& Elements() const { return m_elements; }
    size_t Size() const { return m_elements.size(); }
    bool Empty() const { return m_elements.empty(); }
    void Clear() { m_elements.clear(); }

    void Write(Kelvane::ByteStream& stream) const;
    static void WriteElement(Kelvane::ByteStream& stream, const SlotCommandElement& e);
    // Replaces the queue by the commands read. A type outside 0-3 throws Kelvane::Exception
    // "Failed to read slot command", a body that ends early the stream's overflow error; the
    // count is checked against the bytes present first. On a failure the queue is left empty.
    void Read(Kelvane::ByteStream& stream);

    // The command as its log text: "[%d] empty", "[%d] has %s(size:%d)" (itemName: the item's
    // registered name), "[%d]<==>[%d]", "[%d]==>(%d)==>[%d]"; empty for another type.
    static std::string Text(const SlotCommandElement& e, const std::string& itemName = std::string());

private:
    std::vector<SlotCommandElement> m_elements;
};
