// An inventory's JSON form written into a flat document and read back from it directly, without
// the tree in between: how player files keep the player's inventories. Each function mirrors its
// tree counterpart in inventory.cpp (ToJson, ReadSavedJson); the item tests hold the two to the
// same bytes and the same cells.
#include <exception>
#include <optional>
#include <string>

#include "items/inventory.h"
#include "items/itemstack.h"
#include "utils/kvflatjson.h"
#include "utils/kvlog.h"

using Kelvane::FlatJson;
using Kelvane::Json;
using Kelvane::JsonType;

void Inventory::EncodeFlat(FlatJson& codec) const
{
    uint32_t stacks = 0;
    for (const auto& slot : m_data)
        if (!slot->IsEmpty()) ++stacks;
    // Room for what a stack usually takes, so that the streams grow once, not stack by stack.
    codec.Structure().Reserve(codec.Structure().Count() + 32 + stacks * 128);
    codec.Data().Reserve(codec.Data().Count() + 16 + stacks * 64);
    codec.EncodeObjectHead(2);
    codec.EncodeKey("slotCount");
    codec.EncodeInt(static_cast<int32_t>(m_data.size()));
    codec.EncodeKey("stacks");
    codec.EncodeArrayHead(stacks);
    for (size_t i = 0; i < m_data.size(); ++i) {
        const ItemStack* stack = m_data[i]->GetStackRaw();
        if (stack == nullptr) continue;
        codec.EncodeObjectHead(2);
        codec.EncodeKey("index");
        codec.EncodeInt(static_cast<int32_t>(i));
        codec.EncodeKey("stack");
        stack->EncodeFlat(codec);
    }
}

namespace {

// One entry of "stacks" as it reads: {"index": number, "stack": value}, in any order, other
// members ignored, a repeated member counting as its last value.
struct FlatEntry {
    Json index;
    std::optional<FlatJson::Mark> stack;
    bool stackIsNull = false;
    // The stack made as soon as both members were there (the usual order), and what making it
    // threw; made again at the end if a later member replaced either.
    bool made = false;
    std::shared_ptr<ItemStack> result;
    bool failed = false;
    std::string error;
};

// Reads the entry's stack, leaving the codec past it.
void MakeStack(FlatJson& codec, int depth, FlatEntry& entry)
{
    entry.made = true;
    entry.result = nullptr;
    entry.failed = false;
    entry.error.clear();
    codec.Rewind(*entry.stack);
    entry.stackIsNull = codec.PeekType() == JsonType::Null;
    if (entry.stackIsNull) {
        codec.SkipValue(depth);
        return;
    }
    try {
        entry.result = ItemStack::CreateFromSavedFlat(codec, depth);
    } catch (const std::exception& e) {
        entry.failed = true;
        entry.error = e.what();
        codec.Rewind(*entry.stack);
        codec.SkipValue(depth);
    }
}

} // namespace

int Inventory::ReadSavedFlat(FlatJson& codec, int depth, const char* what)
{
    for (const auto& slot : m_data) slot->ClearStack();
    int skipped = 0;
    const JsonType type = codec.PeekType();
    if (type != JsonType::Object) {
        codec.SkipValue(depth);
        if (type != JsonType::Null) {
            Kelvane::Log::Warn("The saved %s is not an inventory object; it is read as empty.", what);
            ++skipped;
        }
        return skipped;
    }
    const uint32_t members = codec.ReadObjectHead(depth);
    bool seen = false;
    for (uint32_t m = 0; m < members; ++m) {
        if (codec.ReadKey() != "stacks") {
            codec.SkipValue(depth + 1);
            continue;
        }
        // A repeated "stacks" counts as its last value: what an earlier one put in goes.
        if (seen) {
            for (const auto& slot : m_data) slot->ClearStack();
            skipped = 0;
        }
        seen = true;
        if (codec.PeekType() != JsonType::Array) {
            codec.SkipValue(depth + 1);
            continue;
        }
        const uint32_t count = codec.ReadArrayHead(depth + 1);
        for (uint32_t n = 0; n < count; ++n) {
            FlatEntry entry;
            if (codec.PeekType() != JsonType::Object) {
                codec.SkipValue(depth + 2);
            } else {
                const uint32_t fields = codec.ReadObjectHead(depth + 2);
                for (uint32_t f = 0; f < fields; ++f) {
                    const std::string_view key = codec.ReadKey();
                    if (key == "index") {
                        entry.index = codec.ReadValue(depth + 3);
                        entry.made = false;
                    } else if (key == "stack") {
                        entry.stack = codec.Position();
                        entry.made = false;
                        if (entry.index.IsNumber() && FindSlot(entry.index.ToInt()) != nullptr)
                            MakeStack(codec, depth + 3, entry);
                        else
                            codec.SkipValue(depth + 3);
                    } else {
                        codec.SkipValue(depth + 3);
                    }
                }
            }
            const FlatJson::Mark next = codec.Position();
            if (!entry.index.IsNumber() || !entry.stack) {
                Kelvane::Log::Warn("A malformed entry of the saved %s is skipped.", what);
                ++skipped;
                continue;
            }
            const int i = entry.index.ToInt();
            Slot* slot = FindSlot(i);
            if (slot == nullptr) {
                Kelvane::Log::Warn("Slot %d of the saved %s lies outside its %d slots; it is skipped.", i, what, Count());
                ++skipped;
                continue;
            }
            if (!entry.made) {
                MakeStack(codec, depth + 3, entry);
                codec.Rewind(next);
            }
            if (entry.stackIsNull) continue;
            if (entry.failed) {
                Kelvane::Log::Warn("Slot %d of the saved %s cannot be read and is skipped: %s", i, what, entry.error.c_str());
                ++skipped;
                continue;
            }
            if (entry.result == nullptr) {
                ++skipped; // an item no loaded mod defines (logged once per name)
                continue;
            }
            slot->SetStackDirect(std::move(entry.result));
        }
    }
    return skipped;
}
