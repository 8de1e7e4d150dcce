/*
 * Keeps stacks in an ordered list of slots and moves them between slots, between inventories and
 * to and from JSON. Changes to a slot's stack during play go through PushStack, which may refuse,
 * so adding and moving give up a stack only after a push succeeds, and sorting plans on copies of
 * the pointers and counts before it touches a slot. Saving runs SerializeSlots into WriteJson.
 * Reading has two paths: ReadJson with DeserializeSlots takes its size from the data, while
 * ReadSavedJson keeps the present size and skips what does not fit.
 */
#include "items/inventory.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "core/kvscriptnotify.h"
#include "items/legacyslot.h"
#include "utils/kvlog.h"

using Kelvane::Json;

namespace {

int32_t MaxOf(const ItemStack& stack) { return stack.MaxStackSize(); }

// Every item of an id in a stack, the contents of a carried chest included.
int64_t ItemsIn(const ItemStack& stack, int itemId)
{
    // Contents are counted one level deep and added once, whatever the size of the carrying stack;
    // the carrier itself counts when its own id matches.
    int64_t n = stack.ItemId() == itemId ? stack.GetStackSize() : 0;
    if (stack.GetContents()) {
        for (const SPIE& s : stack.GetContents()->slots)
            if (SPIE::ItemId(s) == itemId) n += SPIE::Count(s);
    }
    return n;
}

// "slotCount" or "index": an integer, a real truncated, else the default.
int ReadIndex(const Json* value, int fallback) { return value != nullptr && value->IsNumber() ? value->ToInt() : fallback; }

} // namespace

std::shared_ptr<Inventory> Inventory::Create(int n)
{
    auto inventory = std::make_shared<Inventory>();
    inventory->SetSlotCount(n < 0 ? 0 : n);
    return inventory;
}

std::shared_ptr<Inventory> Inventory::CreateFixed(int n)
{
    auto inventory = Create(n);
    // Set only after Create has sized the list: with the flag already on, SetSlotCount would
    // refuse to go from 0 slots to n.
    inventory->m_fixedSize = true;
    return inventory;
}

void Inventory::SetSlotCount(int n)
{
    if (m_fixedSize && n != Count())
        Kelvane::ReportAndThrow("The inventory has a fixed size of %d slots and cannot take %d.", Count(), n);
    // Shrinking drops the slots at the end together with their stacks. Growing leaves null
    // pointers that the loop below must fill, because the other methods dereference entries of
    // m_data without a null check.
    m_data.resize(static_cast<size_t>(n < 0 ? 0 : n));
    for (auto& slot : m_data)
        if (slot == nullptr) slot = Slot::Create();
}

const std::shared_ptr<Slot>& Inventory::GetSlot(int index) const
{
    // As unsigned, -1 becomes 4294967295, so one comparison rejects negative indexes as well as
    // those past the end.
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(Count()))
        Kelvane::ReportAndThrow("Inventory cannot get slot from index %d because capacity is %d!", index, Count());
    return m_data[static_cast<size_t>(index)];
}

Slot* Inventory::FindSlot(int index) const
{
    if (static_cast<uint32_t>(index) >= static_cast<uint32_t>(Count())) return nullptr;
    return m_data[static_cast<size_t>(index)].get();
}

// ---- adding -----------------------------------------------------------------------------------------

std::shared_ptr<ItemStack> Inventory::AddItemStack(const std::shared_ptr<ItemStack>& stack)
{
    if (stack == nullptr || stack->GetStackSize() <= 0) return nullptr;
    int64_t left = stack->GetStackSize();
    const int32_t max = MaxOf(*stack);
    // Merge into equal stacks below their maximum (no listener runs for merges).
    if (max > 1) {
        for (const auto& slot : m_data) {
            ItemStack* s = slot->GetStackRaw();
            if (s == nullptr || !s->IsItemStackEqual(*stack, true)) continue;
            // With a maximum of 64, a slot holding 50 has room for 14; of 30 offered, 14 go in and
            // 16 stay in left for the next slots.
            const int64_t room = int64_t(MaxOf(*s)) - s->GetStackSize();
            if (room <= 0) continue;
            const int64_t take = std::min(room, left);
            s->SetStackSizeRaw(static_cast<int32_t>(s->GetStackSize() + take));
            left -= take;
            if (left == 0) return nullptr;
        }
    }
    // One full stack into the first empty slot that takes it.
    for (const auto& slot : m_data) {
        if (!slot->IsEmpty()) continue;
        // The slot gets a clone, so the caller's stack is neither shared with the inventory nor
        // resized. A refused clone is dropped and left stays as it was, so the next empty slot is
        // offered the same amount.
        std::shared_ptr<ItemStack> part = stack->Clone();
        const int64_t placed = std::min<int64_t>(left, max);
        part->SetStackSizeRaw(static_cast<int32_t>(placed));
        if (!slot->PushStack(part)) continue;
        left -= placed;
        break;
    }
    if (left <= 0) return nullptr;
    // Reached when no empty slot accepted a push or when left was above the maximum: 100 offered
    // at a maximum of 64, with nothing to merge into, places 64 and returns 36.
    std::shared_ptr<ItemStack> remainder = stack->Clone();
    remainder->SetStackSizeRaw(static_cast<int32_t>(left));
    return remainder;
}

// An empty slot answers true without being asked whether it would accept the stack, so a later
// AddItemStack can still hand back the full amount.
bool Inventory::CanAddItemStack(const std::shared_ptr<ItemStack>& stack) const
{
    if (stack == nullptr) return false;
    for (const auto& slot : m_data)
        if (slot->IsEmpty()) return true;
    // The first loop found no empty slot, which is why GetStackRaw can be dereferenced here
    // without a null check.
    for (const auto& slot : m_data)
        if (slot->GetStackRaw()->GetMergeCount(*stack) > 0) return true;
    return false;
}

// ---- sorting ----------------------------------------------------------------------------------------

void Inventory::Sort(int start, int count)
{
    const uint32_t n = static_cast<uint32_t>(Count());
    if (static_cast<uint32_t>(start) >= n || count == 0) return;
    uint32_t range = static_cast<uint32_t>(count);
    // The sum is taken in 64 bits so it cannot wrap. With 36 slots, start 30 and count 20 shrink
    // to a range of 6; a negative count turns into a huge unsigned one and likewise ends at the
    // last slot.
    if (uint64_t(start) + range > n) range = n - static_cast<uint32_t>(start);

    // The new arrangement is worked out first on the stack pointers and counts; it is applied only
    // when every slot takes what it is given, so a refusing slot never loses a stack.
    std::vector<std::shared_ptr<ItemStack>> arranged(n);
    for (uint32_t i = 0; i < n; ++i) arranged[i] = m_data[i]->GetStack();
    const auto before = [](const std::shared_ptr<ItemStack>& a, const std::shared_ptr<ItemStack>& b) {
        // Two empty entries must compare as equal, hence the second half of the test;
        // std::stable_sort needs a strict ordering. Stacks equal in group, id and size keep their
        // present order.
        if (a == nullptr || b == nullptr) return a == nullptr && b != nullptr;
        if (a->GetItem().groupID != b->GetItem().groupID) return a->GetItem().groupID < b->GetItem().groupID;
        if (a->ItemId() != b->ItemId()) return static_cast<uint32_t>(a->ItemId()) < static_cast<uint32_t>(b->ItemId());
        return static_cast<uint32_t>(a->GetStackSize()) < static_cast<uint32_t>(b->GetStackSize());
    };
    std::stable_sort(arranged.begin() + start, arranged.begin() + start + range, before);

    // Merge pass: only equal stacks merge, each into the last stack of its kind below the maximum.
    std::vector<int64_t> counts(n, 0);
    for (uint32_t i = 0; i < n; ++i)
        if (arranged[i]) counts[i] = arranged[i]->GetStackSize();
    // Index of the stack now being filled, -1 before the first. Its entry in arranged is never
    // reset, since only a later entry is emptied into it, so it can be dereferenced without a
    // check. This pass and the packing cover the whole inventory, not just the ordered range.
    int last = -1;
    for (uint32_t i = 0; i < n; ++i) {
        const ItemStack* s = arranged[i].get();
        // Gaps and unstackable items leave last alone, so equal stacks on either side of them can
        // still merge.
        if (s == nullptr || MaxOf(*s) <= 1) continue;
        if (last < 0 || !arranged[static_cast<size_t>(last)]->IsItemStackEqual(*s, true)) {
            last = static_cast<int>(i);
            continue;
        }
        const int64_t max = MaxOf(*s);
        int64_t& head = counts[static_cast<size_t>(last)];
        if (head >= max) continue; // a full head stays the head
        if (head + counts[i] <= max) {
            head += counts[i];
            counts[i] = 0;
            arranged[i].reset();
        } else {
            // With 20 in the head, 50 here and a maximum of 64, the head takes 44 and 6 stay, and
            // this entry becomes the new head. The subtraction must come before head is
            // overwritten. What stays is above 0, so no stack of size zero reaches the packing
            // pass.
            counts[i] -= max - head;
            head = max;
            last = static_cast<int>(i);
        }
    }
    // Packing pass: every stack to the front, in order.
    std::vector<std::shared_ptr<ItemStack>> packed;
    std::vector<int64_t> packedCounts;
    packed.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        if (arranged[i] == nullptr) continue;
        packed.push_back(arranged[i]);
        packedCounts.push_back(counts[i]);
    }
    // Pads the tail with nulls so that packed has one entry per slot again; those slots are
    // cleared below.
    packed.resize(n);
    packedCounts.resize(n, 0);

    for (uint32_t i = 0; i < n; ++i) {
        // Slots that keep their own stack or end up empty have nothing new to accept and are not
        // asked.
        if (packed[i] == m_data[i]->GetStack() || packed[i] == nullptr) continue;
        if (!m_data[i]->CanPush(packed[i])) {
            Kelvane::Log::Warn("An inventory is not sorted: slot %u refuses the stack it would get.", i);
            // Sizes and slots are still untouched here, so giving up leaves the inventory as it
            // was.
            return;
        }
    }
    // Final sizes are written before the pushes, so a slot is handed its stack with the count it
    // will keep.
    for (uint32_t i = 0; i < n; ++i)
        if (packed[i]) packed[i]->SetStackSizeRaw(static_cast<int32_t>(packedCounts[i]));
    for (uint32_t i = 0; i < n; ++i) {
        Slot& slot = *m_data[i];
        if (packed[i] == nullptr) slot.ClearStack();
        else if (!slot.PushStack(packed[i])) slot.SetStackDirect(packed[i]); // asked above already
        slot.SetReplaced(true);
        if (packed[i]) packed[i]->SetChangedFlags(ItemStack::CHANGED_ALL);
    }
}

// ---- moving everything --------------------------------------------------------------------------------

void Inventory::QuickPushAllTo(int start, int count, Inventory& target, int targetStart, int targetCount, bool mergeOnly)
{
    // Ranges are half open and computed in 64 bits, so start plus count cannot wrap; a negative
    // start or count becomes a huge number and fails the bounds test below.
    const uint64_t s0 = static_cast<uint32_t>(start), s1 = s0 + static_cast<uint32_t>(count);
    const uint64_t t0 = static_cast<uint32_t>(targetStart), t1 = t0 + static_cast<uint32_t>(targetCount);
    if (s1 > static_cast<uint64_t>(Count()) || t1 > static_cast<uint64_t>(target.Count())) return;
    // In one inventory, 0 to 9 and 9 to 36 only touch and are allowed, while 0 to 10 and 9 to 36
    // share slot 9 and are turned away.
    if (&target == this && s0 < t1 && s1 > t0) return;
    for (uint64_t i = s0; i < s1; ++i) {
        Slot& source = *m_data[static_cast<size_t>(i)];
        // The whole target range is tried for merging before any empty slot is used, so partly
        // filled stacks fill up first. Clearing the source ends the loop through its condition,
        // before the emptied slot is dereferenced again.
        for (uint64_t j = t0; j < t1 && !source.IsEmpty(); ++j) {
            ItemStack* t = target.m_data[static_cast<size_t>(j)]->GetStackRaw();
            if (t == nullptr) continue;
            ItemStack& from = *source.GetStackRaw();
            const int m = t->GetMergeCount(from);
            if (m <= 0) continue;
            t->SetStackSizeRaw(t->GetStackSize() + m);
            from.SetStackSizeRaw(from.GetStackSize() - m);
            if (from.GetStackSize() <= 0) source.ClearStack();
        }
        if (source.IsEmpty() || mergeOnly) continue;
        for (uint64_t j = t0; j < t1; ++j) {
            Slot& slot = *target.m_data[static_cast<size_t>(j)];
            if (!slot.IsEmpty()) continue;
            // The source is cleared only after the push succeeds; clearing first would lose the
            // stack on a refusal.
            if (!slot.PushStack(source.GetStack())) continue; // refused: the next empty slot
            source.ClearStack();
            break;
        }
    }
}

int64_t Inventory::CountItems(int itemId) const
{
    int64_t n = 0;
    for (const auto& slot : m_data)
        if (const ItemStack* s = slot->GetStackRaw()) n += ItemsIn(*s, itemId);
    return n;
}

// ---- JSON ---------------------------------------------------------------------------------------------

std::vector<Json> Inventory::SerializeSlots() const
{
    std::vector<Json> values;
    values.reserve(m_data.size());
    // Empty slots are written as null rather than left out, because a value's position is its slot
    // index.
    for (const auto& slot : m_data) values.push_back(slot->IsEmpty() ? Json() : slot->GetStackRaw()->ToJson());
    return values;
}

// Takes the list by value so the stack trees can be moved into the result. The size includes the
// nulls: null, A, null gives a slotCount of 3 and a single entry with index 1, so empty slots at
// the end survive a round trip.
Json Inventory::WriteJson(std::vector<Json> values)
{
    Json json = Json::MakeObject();
    json["slotCount"] = Json(static_cast<int>(values.size()));
    Json stacks = Json::MakeArray();
    for (size_t i = 0; i < values.size(); ++i) {
        if (values[i].IsNull()) continue;
        Json entry = Json::MakeObject();
        entry["index"] = Json(static_cast<int>(i));
        entry["stack"] = std::move(values[i]);
        stacks.Append(std::move(entry));
    }
    json["stacks"] = std::move(stacks);
    return json;
}

std::vector<Json> Inventory::ReadJson(const Json& json)
{
    // A missing or non-numeric slotCount reads as 1 and, further down, such an index as 0. The
    // bounds are checked before the vector is allocated, so data cannot ask for an arbitrary size.
    const int slotCount = ReadIndex(json.IsObject() ? json.TryGetMember("slotCount") : nullptr, 1);
    if (slotCount < 0 || slotCount > MAX_SLOTS)
        throw std::runtime_error("An inventory of " + std::to_string(slotCount) + " slots lies outside 0 to " +
                                 std::to_string(MAX_SLOTS) + ".");
    std::vector<Json> values(static_cast<size_t>(slotCount));
    const Json* stacks = json.IsObject() ? json.TryGetMember("stacks") : nullptr;
    if (stacks == nullptr || !stacks->IsArray()) return values;
    for (const Json& element : stacks->Elements()) {
        const bool object = element.IsObject();
        const int index = ReadIndex(object ? element.TryGetMember("index") : nullptr, 0);
        if (static_cast<uint32_t>(index) >= values.size()) throw std::out_of_range("invalid vector<T> subscript");
        const Json* stack = object ? element.TryGetMember("stack") : nullptr;
        // When an index is repeated, the last entry wins, even if it has no stack and so stores
        // null.
        values[static_cast<size_t>(index)] = stack ? *stack : Json();
    }
    return values;
}

void Inventory::DeserializeSlots(const std::vector<Json>& values)
{
    SetSlotCount(static_cast<int>(values.size())); // a fixed size refuses before any slot changes
    for (size_t i = 0; i < values.size(); ++i) {
        Slot& slot = *m_data[i];
        slot.ClearStack();
        slot.SetReplaced(true);
        if (values[i].IsNull()) continue;
        std::shared_ptr<ItemStack> stack;
        // Caught per slot, so one unreadable stack does not stop the slots after it from being
        // filled.
        try {
            stack = ItemStack::CreateFromJson(values[i]);
        } catch (const std::exception& e) {
            Kelvane::Log::Warn("Slot %d of an inventory cannot be read and is left empty: %s", static_cast<int>(i), e.what());
            continue;
        }
        if (!slot.PushStack(stack)) slot.SetStackDirect(stack); // a read restores what was there
    }
}

std::shared_ptr<Inventory> Inventory::CreateFromJson(const Json& json)
{
    auto inventory = Create(1);
    // The single starting slot is only a placeholder, since reading resizes the list. Errors
    // thrown by ReadJson for a bad size or index reach the caller.
    inventory->ReadFromJson(json);
    return inventory;
}

int Inventory::ReadSavedJson(const Json& json, const char* what)
{
    // Cleared before anything is checked, so the early returns below leave an empty inventory, not
    // the previous stacks.
    for (const auto& slot : m_data) slot->ClearStack();
    int skipped = 0;
    if (!json.IsObject()) {
        if (!json.IsNull()) {
            Kelvane::Log::Warn("The saved %s is not an inventory object; it is read as empty.", what);
            ++skipped;
        }
        return skipped;
    }
    const Json* stacks = json.TryGetMember("stacks");
    if (stacks == nullptr || !stacks->IsArray()) return skipped;
    for (const Json& element : stacks->Elements()) {
        const Json* index = element.IsObject() ? element.TryGetMember("index") : nullptr;
        const Json* value = element.IsObject() ? element.TryGetMember("stack") : nullptr;
        // Stricter than ReadJson: an entry without a numeric index is skipped instead of landing
        // in slot 0.
        if (index == nullptr || !index->IsNumber() || value == nullptr) {
            Kelvane::Log::Warn("A malformed entry of the saved %s is skipped.", what);
            ++skipped;
            continue;
        }
        const int i = index->ToInt();
        // FindSlot is used because it returns null for a bad index; GetSlot would throw and cut
        // off the entries still to come.
        Slot* slot = FindSlot(i);
        if (slot == nullptr) {
            Kelvane::Log::Warn("Slot %d of the saved %s lies outside its %d slots; it is skipped.", i, what, Count());
            ++skipped;
            continue;
        }
        // A null stack is a valid entry and is not counted as skipped. It also leaves the slot
        // alone, so a stack set by an earlier entry with the same index stays.
        if (value->IsNull()) continue;
        std::shared_ptr<ItemStack> stack;
        try {
            stack = ItemStack::CreateFromSavedJson(*value);
        } catch (const std::exception& e) {
            Kelvane::Log::Warn("Slot %d of the saved %s cannot be read and is skipped: %s", i, what, e.what());
            ++skipped;
            continue;
        }
        if (stack == nullptr) {
            ++skipped; // an item no loaded mod defines (logged once per name)
            continue;
        }
        slot->SetStackDirect(std::move(stack));
    }
    return skipped;
}

Inventory& InventoryPtr::Get() const
{
    // The dereference below relies on this call throwing. The returned reference does not own the
    // inventory, so it must not outlive the last shared pointer to it.
    if (inventory == nullptr) Kelvane::ReportAndThrow("InventoryPtr is empty");
    return *inventory;
}
