// The stored forms of items under arbitrary input: stacks, slots, legacy slots and slot arrays in
// their stream forms, and stacks, legacy slot lists and inventories in their JSON forms. The
// first byte picks a form. A form that reads must write bytes that read back to the same bytes;
// reads never grow past their bounds (counts within the item's maximum, inventories within their
// size), whatever they refuse.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "../tests/game/items/itemfixture.h"
#include "gamefuzz.h"
#include "items/inventory.h"
#include "items/legacyslot.h"
#include "items/slot.h"
#include "utils/kvbytestream.h"
#include "utils/kvjson.h"

using Kelvane::ByteStream;
using Kelvane::Json;

namespace {

// The table is built on the first call and kept through a pointer that is not deleted, so it
// outlives every run and no destructor runs at exit. The scratch folder is set up before the table
// is constructed.
KvTest::TestItems& Items()
{
    static KvTest::TestItems* items = [] {
        GameFuzz::QuietScratchFolder("itemforms");
        return new KvTest::TestItems();
    }();
    return *items;
}

// The lengths are compared first, so memcmp never runs past the end of the shorter stream.
bool SameBytes(const ByteStream& a, const ByteStream& b)
{
    return a.Count() == b.Count() && std::memcmp(a.Data(), b.Data(), a.Count()) == 0;
}

// Null stands for an empty slot and passes. A count of 0 passes too, unlike in CheckSlots, so
// SlotStream tests for it separately.
void CheckCount(const ItemStack* s)
{
    if (s != nullptr && (s->GetStackSize() < 0 || s->GetStackSize() > s->MaxStackSize())) __builtin_trap();
}

void CheckSlots(const SPIE* slots, int n)
{
    for (int i = 0; i < n; ++i) {
        if (slots[i].IsEmpty()) continue;
        if (SPIE::Count(slots[i]) < 1 || SPIE::Count(slots[i]) > SPIE::Max(slots[i])) __builtin_trap();
    }
}

void StackStream(ByteStream& in)
{
    std::shared_ptr<ItemStack> a = ItemStack::CreateFromByteStream(in);
    CheckCount(a.get());
    ByteStream out;
    // The id goes in by hand ahead of the masked fields, because CreateFromByteStream has to find
    // it there when it reads the stream back. The full mask is used so that the comparison does
    // not depend on which fields the input happened to set.
    out.WriteVarInt(a->ItemId());
    a->WriteToByteStream(out, a->FullMask());
    std::shared_ptr<ItemStack> b = ItemStack::CreateFromByteStream(out);
    // Bytes left over would mean that the writer and the reader disagree about the length of the
    // form.
    if (out.ReadableCount() != 0) __builtin_trap();
    ByteStream again;
    again.WriteVarInt(b->ItemId());
    b->WriteToByteStream(again, b->FullMask());
    if (!SameBytes(out, again) || !b->IsItemStackEqual(*a, false)) __builtin_trap();
}

// The low bit of the first byte is only peeked at, not consumed: an input starting with 3 puts a
// pick in the slot, and that same 3 is then the first byte the slot reads.
void SlotStream(ByteStream& in)
{
    auto slot = Slot::Create();
    // Half the time the slot holds a stack, so partial updates apply.
    if (in.ReadableCount() > 0 && (in.ReadPointer()[0] & 1)) slot->SetStackDirect(Items().Stack(KvTest::TestItems::PICK, 1));
    // Updates are applied to the same slot until the input runs out or a read throws, so each
    // later one meets the state left by those before it.
    while (in.ReadableCount() > 0) {
        slot->ReadFromByteStream(in);
        CheckCount(slot->GetStackRaw());
        if (slot->GetStackRaw() && slot->GetStackRaw()->GetStackSize() == 0) __builtin_trap();
    }
    ByteStream full;
    slot->WriteFull(full);
    // The mirror starts empty, so the full form alone must carry the whole state of the slot.
    auto mirror = Slot::Create();
    mirror->ReadFromByteStream(full);
    ByteStream again;
    mirror->WriteFull(again);
    // Reading the mirror moved this stream's position, so it is rewound before the comparison.
    full.SetReadPosition(0);
    if (!SameBytes(full, again)) __builtin_trap();
}

// Without the array flag only the first entry is read and the other 29 stay as constructed. All 30
// are written in either case, so a single entry is also checked through the array form.
void LegacyStream(ByteStream& in, bool array)
{
    std::vector<SPIE> slots(30);
    if (array) SPIE::ReadSlotsFromByteStream(in, slots.data(), 30);
    else SPIE::ReadFromByteStream(in, slots[0]);
    CheckSlots(slots.data(), 30);
    ByteStream out;
    SPIE::WriteSlotsToByteStream(out, slots.data(), 30);
    std::vector<SPIE> back(30);
    SPIE::ReadSlotsFromByteStream(out, back.data(), 30);
    ByteStream again;
    SPIE::WriteSlotsToByteStream(again, back.data(), 30);
    if (out.ReadableCount() != 0 || !SameBytes(out, again)) __builtin_trap();
}

void StackJson(const Json& json, bool saved)
{
    // The two readers differ only on the way in. What is written is read back with CreateFromJson
    // in both cases, so a stack taken from a save must come out in the form that reader accepts.
    std::shared_ptr<ItemStack> a = saved ? ItemStack::CreateFromSavedJson(json) : ItemStack::CreateFromJson(json);
    if (a == nullptr) return;
    CheckCount(a.get());
    const Json written = a->ToJson();
    std::shared_ptr<ItemStack> b = ItemStack::CreateFromJson(written);
    if (!b->IsItemStackEqual(*a, false) || b->ToJson().Dump() != written.Dump()) {
        // KV_FUZZ_SHOW=1 prints the three forms of a finding.
        if (std::getenv("KV_FUZZ_SHOW")) std::fprintf(stderr, "%s\n%s\n%s\n", json.Dump().c_str(), written.Dump().c_str(), b->ToJson().Dump().c_str());
        __builtin_trap();
    }
}

// The same value is tried as a slot list and then as a single entry. If the list read throws, the
// single read is not reached.
void LegacyJson(const Json& json)
{
    std::vector<SPIE> slots(30);
    SPIE::ReadSlotsFromJson(json, slots.data(), 30);
    CheckSlots(slots.data(), 30);
    const Json written = SPIE::WriteSlotsToJson(slots.data(), 30);
    std::vector<SPIE> back(30);
    SPIE::ReadSlotsFromJson(written, back.data(), 30);
    if (SPIE::WriteSlotsToJson(back.data(), 30).Dump() != written.Dump()) __builtin_trap();
    SPIE one;
    SPIE::FromJson(json, one);
    CheckSlots(&one, 1);
}

void InventoryJson(const Json& json)
{
    std::shared_ptr<Inventory> a = Inventory::CreateFromJson(json);
    if (a->GetSlotCount() > Inventory::MAX_SLOTS) __builtin_trap();
    for (int i = 0; i < a->GetSlotCount(); ++i) CheckCount(a->GetSlot(i)->GetStackRaw());
    const Json written = a->ToJson();
    if (Inventory::CreateFromJson(written)->ToJson().Dump() != written.Dump()) __builtin_trap();
}

// The save is read into an inventory that already has 50 slots, and the read must leave that
// number alone. Nothing is written back here.
void SavedInventoryJson(const Json& json)
{
    auto backpack = Inventory::Create(50);
    backpack->ReadSavedJson(json, "backpack");
    if (backpack->GetSlotCount() != 50) __builtin_trap();
    for (int i = 0; i < 50; ++i) CheckCount(backpack->GetSlot(i)->GetStackRaw());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Items();
    if (size < 1) return 0;
    // Remainders 0 to 3 pick the stream forms and 4 to 7 the JSON forms, while 8 and 9 both reach
    // the saved inventory. A first byte of 27 gives 7, an inventory.
    const int which = data[0] % 10;
    ByteStream in;
    in.Borrow(data + 1, static_cast<unsigned>(size - 1));
    const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
    // Only standard exceptions count as a refusal. A failed check traps, which this handler does
    // not catch, and an exception of another type would escape.
    try {
        switch (which) {
        case 0: StackStream(in); break;
        case 1: SlotStream(in); break;
        case 2: LegacyStream(in, true); break;
        case 3: LegacyStream(in, false); break;
        default: {
            std::vector<std::string> diagnostics;
            const Json json = Json::Load(text, &diagnostics);
            switch (which) {
            case 4: StackJson(json, false); break;
            case 5: StackJson(json, true); break;
            case 6: LegacyJson(json); break;
            case 7: InventoryJson(json); break;
            default: SavedInventoryJson(json); break;
            }
        }
        }
    } catch (const std::exception&) {
        // Refused input: a clear error, nothing else.
    }
    return 0;
}
