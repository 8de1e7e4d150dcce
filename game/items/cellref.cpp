/*
 * Runs the item operations on both cell models by reading a cell into a Held, which shares the
 * cell's object instead of copying it. HeldOf reads; Store, ClearCell and AddCount write back.
 * Because the object is shared, a count set through a Held changes the cell at once, whereas a
 * converted object is separate and has to be stored. Operations that a Slot may refuse ask it, or
 * store into it, before they empty the source. Several operations hand purely legacy cells
 * straight to the SPIE functions.
 */
#include "items/cellref.h"

#include <algorithm>

#include "items/inventory.h"
#include "items/itemregistry.h"
#include "utils/kvbytestream.h"

namespace {

// The item a cell holds, in whichever model it came from: a stack or a legacy entity. Moves keep
// the object when it goes to a cell of its own kind and convert it otherwise.
struct Held {
    // The functions here set at most one of the two. The methods below look at the stack first.
    std::shared_ptr<ItemStack> stack;
    std::shared_ptr<ItemNS::Entity> entity;

    bool Empty() const { return stack == nullptr && entity == nullptr; }
    int32_t Id() const { return stack ? stack->ItemId() : entity ? entity->id : 0; }
    int32_t Count() const { return stack ? stack->GetStackSize() : entity ? entity->count : 0; }
    void SetCount(int32_t n)
    {
        if (stack) stack->SetStackSizeRaw(n);
        else if (entity) entity->count = n;
    }
    int32_t Max() const
    {
        if (stack) return stack->MaxStackSize();
        if (entity) {
            // SPIE::Max takes a slot, so the entity is wrapped in a temporary one that shares it.
            SPIE s;
            s.item = entity;
            return SPIE::Max(s);
        }
        return 0;
    }
    int32_t Group() const
    {
        if (stack) return stack->GetItem().groupID;
        // Without a registry a legacy item has group 0, so it sorts by id and count among the
        // others of that group.
        return entity && g_itemRegistry ? g_itemRegistry->Row(entity->id).group : 0;
    }
};

Held HeldOf(const CellRef& cell)
{
    // An invalid cell gives an empty Held, which is why the reading methods need no check of their
    // own.
    Held h;
    if (cell.IsSlot()) h.stack = cell.GetSlot()->GetStack();
    else if (cell.IsLegacy()) h.entity = cell.GetSPIE()->item;
    return h;
}

std::shared_ptr<ItemNS::Entity> AsEntity(const Held& h)
{
    if (h.entity) return h.entity;
    // A converted entity is a new object: later changes to it do not reach the stack in h.
    return h.stack ? std::shared_ptr<ItemNS::Entity>(StackToLegacy(h.stack.get())) : nullptr;
}

std::shared_ptr<ItemStack> AsStack(const Held& h)
{
    if (h.stack) return h.stack;
    if (h.entity == nullptr) return nullptr;
    SPIE s;
    s.item = h.entity;
    return LegacyToStack(s);
}

bool SameSlots(const ChestContents* a, const ChestContents* b)
{
    // Missing contents and contents with nothing in them count as the same, so a chest that was
    // never filled matches one that was emptied.
    const bool emptyA = a == nullptr || a->IsEmpty(), emptyB = b == nullptr || b->IsEmpty();
    if (emptyA || emptyB) return emptyA == emptyB;
    Kelvane::ByteStream x, y;
    SPIE::WriteSlotsToByteStream(x, a->Data(), ItemNS::ItemChestEntity::SLOT_COUNT);
    SPIE::WriteSlotsToByteStream(y, b->Data(), ItemNS::ItemChestEntity::SLOT_COUNT);
    // The lengths are compared first because std::equal reads as many bytes from y as x has.
    return x.Count() == y.Count() && std::equal(x.Data(), x.Data() + x.Count(), y.Data());
}

// A stack and a legacy entity compared as stacks compare (counts and durability aside), without
// making a stack and its scripts for the entity.
bool StackAlikeEntity(const ItemStack& stack, const ItemNS::Entity& e)
{
    if (stack.ItemId() != e.id) return false;
    static const Kelvane::ArrayList<EnchantmentNS::Entity> none;
    const auto* tool = dynamic_cast<const ItemNS::ItemToolEntity*>(&e);
    const auto* chest = dynamic_cast<const ItemNS::ItemChestEntity*>(&e);
    std::vector<std::pair<int32_t, int>> x, y;
    for (const auto& en : stack.GetEnchantments()) x.emplace_back(en.id, en.level);
    for (const auto& en : tool ? tool->enchantments : none) y.emplace_back(en.id, en.level);
    // Sorting makes the order of the enchantments irrelevant: (3,1),(1,2) matches (1,2),(3,1),
    // while a different level or a missing entry does not.
    std::sort(x.begin(), x.end());
    std::sort(y.begin(), y.end());
    if (x != y) return false;
    return SameSlots(stack.GetContents().get(), chest ? chest->contents.get() : nullptr);
}

bool Alike(const Held& a, const Held& b)
{
    if (a.Empty() || b.Empty()) return false;
    if (a.stack && b.stack) return a.stack->IsItemStackEqual(*b.stack, true);
    if (a.entity && b.entity) {
        SPIE x, y;
        x.item = a.entity;
        y.item = b.entity;
        return SPIEItemsAlike(x, y);
    }
    // One side is a stack and the other an entity by now, so the stack is passed first whichever
    // side it came from.
    return a.stack ? StackAlikeEntity(*a.stack, *b.entity) : StackAlikeEntity(*b.stack, *a.entity);
}

// Whether the cell would take the held item (a Slot asks its can-push listeners).
bool CanTake(const CellRef& cell, const Held& h, std::shared_ptr<ItemStack>* converted)
{
    // Only Slots have listeners to ask; a legacy cell takes whatever it is given.
    if (!cell.IsSlot()) return true;
    std::shared_ptr<ItemStack> s = AsStack(h);
    if (converted) *converted = s;
    return cell.GetSlot()->CanPush(s);
}

// Stores the held item (the object itself when the kinds match). A Slot's listeners have been
// asked already when asked is set; otherwise a refusal gives false.
bool Store(const CellRef& cell, const Held& h, bool asked = false)
{
    if (cell.IsSlot()) {
        std::shared_ptr<ItemStack> s = AsStack(h);
        // The caller has already had its answer from CanPush, so the stack goes in directly. The
        // changed flags and the OnPush call are then seen to here.
        if (asked) {
            cell.GetSlot()->SetStackDirect(s);
            if (s) s->SetChangedFlags(s->FullMask());
            cell.GetSlot()->OnPush(s);
            return true;
        }
        return cell.GetSlot()->PushStack(s);
    }
    if (cell.IsLegacy()) {
        SPIE& spie = *cell.GetSPIE();
        // When the kinds match, the cell now shares the entity with h. The caller must empty the
        // source or pass a Copy, or two cells would hold one object.
        spie.item = AsEntity(h);
        spie.changed = true;
        return true;
    }
    return false;
}

void ClearCell(const CellRef& cell)
{
    if (cell.IsSlot()) cell.GetSlot()->ClearStack();
    else if (cell.IsLegacy()) SPIE::Clear(*cell.GetSPIE());
}

// Copies of the held item as a separate object.
Held Copy(const Held& h)
{
    Held c;
    if (h.stack) c.stack = h.stack->Clone();
    else if (h.entity) c.entity = std::shared_ptr<ItemNS::Entity>(h.entity->Clone());
    return c;
}

// Expects h to be what the cell holds now, not a copy, since the new count is written through h.
// There is no upper limit here, so callers work out the room first. At zero or below the cell is
// cleared and h is not given the new count.
void AddCount(const CellRef& cell, Held& h, int64_t delta)
{
    const int64_t n = int64_t(h.Count()) + delta;
    if (n <= 0) {
        ClearCell(cell);
        return;
    }
    h.SetCount(static_cast<int32_t>(n));
    if (cell.IsLegacy()) cell.GetSPIE()->changed = true;
}

// Adds the cell's own count to what a carried chest holds, one level deep. A chest with 10 and 5
// of the item in its slots gives 15, plus the chest's own count if it is that item.
int64_t ItemsOf(const Held& h, int itemId)
{
    int64_t n = h.Id() == itemId ? h.Count() : 0;
    const ChestContents* contents = nullptr;
    if (h.stack) contents = h.stack->GetContents().get();
    else if (auto* chest = dynamic_cast<const ItemNS::ItemChestEntity*>(h.entity.get())) contents = chest->contents.get();
    if (contents)
        for (const SPIE& s : contents->slots)
            if (SPIE::ItemId(s) == itemId) n += SPIE::Count(s);
    return n;
}

// Negative means a comes first. Group outweighs id, so group 2 with id 7 comes before group 1 with
// id 90. Two empty cells compare as equal, which the sort needs for a consistent order.
int CompareHeld(const Held& a, const Held& b)
{
    if (a.Empty() || b.Empty()) return a.Empty() == b.Empty() ? 0 : (a.Empty() ? 1 : -1);
    if (a.Group() != b.Group()) return a.Group() > b.Group() ? -1 : 1;
    if (a.Id() != b.Id()) return a.Id() > b.Id() ? -1 : 1;
    if (a.Count() != b.Count()) return a.Count() > b.Count() ? -1 : 1;
    return 0;
}

} // namespace

// ---- reading ------------------------------------------------------------------------------------------

bool CellRef::IsEmpty() const { return HeldOf(*this).Empty(); }

int32_t CellRef::ItemId() const { return HeldOf(*this).Id(); }

int32_t CellRef::Count() const { return HeldOf(*this).Count(); }

int32_t CellRef::Max() const { return HeldOf(*this).Max(); }

std::shared_ptr<ItemStack> CellRef::GetStack() const { return AsStack(HeldOf(*this)); }

bool CellRef::IsAlike(const CellRef& a, const CellRef& b) { return Alike(HeldOf(a), HeldOf(b)); }

bool CellRef::IsAlike(const ItemStack& stack) const
{
    Held other;
    // The stack must already be owned by a shared pointer for shared_from_this to work. The const
    // is dropped only to fill the Held; Alike just reads it.
    other.stack = std::const_pointer_cast<ItemStack>(stack.shared_from_this());
    return Alike(HeldOf(*this), other);
}

// ---- writing ------------------------------------------------------------------------------------------

bool CellRef::PutStack(const std::shared_ptr<ItemStack>& stack)
{
    if (!IsValid()) return false;
    Held h;
    h.stack = stack;
    if (stack == nullptr) {
        // Emptying a Slot also goes through PushStack, so its answer is what the caller gets.
        if (IsSlot()) return m_slot->PushStack(nullptr);
        ClearCell(*this);
        return true;
    }
    return Store(*this, h);
}

std::shared_ptr<ItemStack> CellRef::TakeStack(int n)
{
    Held h = HeldOf(*this);
    if (h.Empty() || n < 1) return nullptr;
    if (IsSlot()) return m_slot->DecrStackSize(n);
    const int32_t take = std::min<int32_t>(n, h.Count());
    // For a legacy cell this is a converted stack of its own, so setting its size leaves the cell
    // alone. The cell's count drops only in the DecrCount call after it.
    std::shared_ptr<ItemStack> part = AsStack(h);
    part->SetStackSizeRaw(take);
    SPIE::DecrCount(*m_spie, take);
    return part;
}

void CellRef::MarkChanged()
{
    if (IsSlot()) m_slot->SetReplaced(true);
    else if (IsLegacy()) m_spie->changed = true;
}

// ---- the legacy operations ----------------------------------------------------------------------------

void CellRef::Clear(CellRef cell) { ClearCell(cell); }

void CellRef::Create(CellRef cell, int id, int count)
{
    if (cell.IsLegacy()) {
        SPIE::Create(*cell.GetSPIE(), id, count);
        return;
    }
    if (!cell.IsSlot()) return;
    // An id or count below 1, or a missing registry, empties the Slot instead of leaving the old
    // item in it.
    if (id < 1 || count < 1 || g_itemRegistry == nullptr) {
        cell.GetSlot()->ClearStack();
        return;
    }
    std::shared_ptr<ItemStack> stack = ItemStack::Create(g_itemRegistry->GetItemByID(id), 1);
    stack->SetStackSize(count);
    cell.GetSlot()->SetStackDirect(std::move(stack));
}

bool CellRef::Replace(CellRef cell, const CellRef& other)
{
    if (!cell.IsValid() || cell == other) return false;
    const Held h = HeldOf(other);
    if (h.Empty()) {
        if (cell.IsSlot()) return cell.GetSlot()->PushStack(nullptr);
        ClearCell(cell);
        return true;
    }
    // Stores a copy, as otherwise both cells would share one object and a count changed in one
    // would change in the other.
    return Store(cell, Copy(h));
}

bool CellRef::Swap(CellRef a, CellRef b)
{
    if (!a.IsValid() || !b.IsValid() || a == b) return false;
    if (a.IsLegacy() && b.IsLegacy()) {
        SPIE::Swap(*a.GetSPIE(), *b.GetSPIE());
        return true;
    }
    // Both items are read before either cell is written, and the two Held keep the objects alive
    // while the cells are overwritten.
    const Held ha = HeldOf(a), hb = HeldOf(b);
    // Both cells must take what they get before anything moves.
    if (!CanTake(a, hb, nullptr) || !CanTake(b, ha, nullptr)) return false;
    Store(a, hb, true);
    Store(b, ha, true);
    if (a.IsSlot()) a.GetSlot()->SetReplaced(true);
    if (b.IsSlot()) b.GetSlot()->SetReplaced(true);
    return true;
}

void CellRef::DecrCount(CellRef cell, int n)
{
    // A negative n would add items, so it is ignored.
    if (n < 0) return;
    if (cell.IsLegacy()) {
        SPIE::DecrCount(*cell.GetSPIE(), n);
        return;
    }
    Held h = HeldOf(cell);
    if (h.Empty()) return;
    AddCount(cell, h, -int64_t(n));
}

// True when the cell ends up empty, which includes a cell that was empty to begin with.
bool CellRef::RemoveOne(CellRef cell)
{
    if (cell.IsLegacy()) return SPIE::RemoveOne(*cell.GetSPIE());
    Held h = HeldOf(cell);
    if (h.Empty()) return true;
    AddCount(cell, h, -1);
    return cell.IsEmpty();
}

int32_t CellRef::SetCount(CellRef cell, int n)
{
    if (cell.IsLegacy()) return SPIE::SetCount(*cell.GetSPIE(), n);
    Held h = HeldOf(cell);
    if (h.Empty()) return 0;
    if (n == h.Count()) return n;
    if (n <= 0) {
        ClearCell(cell);
        return 0;
    }
    // Capped at the item's maximum: asking for 100 of an item with a maximum of 64 sets and
    // returns 64.
    h.SetCount(std::min(n, h.Max()));
    return h.Count();
}

int32_t CellRef::MoveTo(CellRef cell, CellRef target)
{
    if (!cell.IsValid() || !target.IsValid() || cell == target) return 0;
    if (cell.IsLegacy() && target.IsLegacy()) return SPIE::MoveTo(*cell.GetSPIE(), *target.GetSPIE());
    Held from = HeldOf(cell);
    if (from.Empty()) return 0;
    Held to = HeldOf(target);
    if (to.Empty()) {
        const int32_t count = from.Count();
        // Stored before the source is cleared, so a refusal leaves the item where it was.
        if (!Store(target, from)) return 0;
        ClearCell(cell);
        return count;
    }
    if (!Alike(from, to)) return 0;
    // Can be negative when the target already holds more than the maximum; nothing moves then.
    // With 60 of 64 in the target and 10 in the source, 4 move and 6 stay.
    const int64_t room = int64_t(to.Max()) - to.Count();
    if (room <= 0) return 0;
    const int32_t moved = static_cast<int32_t>(std::min<int64_t>(room, from.Count()));
    AddCount(target, to, moved);
    AddCount(cell, from, -int64_t(moved));
    return moved;
}

// Works in two passes: first it tops up alike cells, then it puts the whole rest into one empty
// cell. With 10 items, alike cells at 60 and 62 of 64 and an empty one, it moves 4, 2 and 4 and
// returns 10.
int32_t CellRef::QuickMoveTo(CellRef cell, const std::vector<CellRef>& cells)
{
    Held from = HeldOf(cell);
    if (from.Empty()) return 0;
    int32_t moved = 0;
    for (const CellRef& t : cells) {
        if (t == cell || !t.IsValid()) continue;
        Held to = HeldOf(t);
        if (!Alike(from, to)) continue;
        const int64_t room = int64_t(to.Max()) - to.Count();
        if (room <= 0) continue;
        const int32_t part = static_cast<int32_t>(std::min<int64_t>(room, from.Count()));
        AddCount(t, to, part);
        moved += part;
        if (part == from.Count()) {
            ClearCell(cell);
            return moved;
        }
        // Also lowers the count that from reports, so the next round and the second pass see only
        // what is left.
        AddCount(cell, from, -int64_t(part));
    }
    for (const CellRef& t : cells) {
        if (t == cell || !t.IsValid() || !t.IsEmpty()) continue;
        const int32_t count = from.Count();
        if (!Store(t, from)) continue; // refused: the next empty cell
        ClearCell(cell);
        return moved + count;
    }
    return moved;
}

// Plans the whole result on the side, asks the Slots, and only then writes. A cell must not be
// listed twice, because its items would be counted twice.
void CellRef::SortAndMerge(const std::vector<CellRef>& cells)
{
    const size_t n = cells.size();
    if (n == 0) return;
    std::vector<Held> held(n);
    for (size_t i = 0; i < n; ++i) held[i] = HeldOf(cells[i]);
    const auto order = [](const Held& a, const Held& b) { return CompareHeld(a, b) < 0; };
    std::vector<Held> sorted = held;
    // Brings equal ids together, with the larger counts first, so that the merge below can work
    // along runs.
    std::stable_sort(sorted.begin(), sorted.end(), order);
    // Merge alike items into the head of their run, counts worked out apart from the objects.
    std::vector<int64_t> counts(n);
    for (size_t i = 0; i < n; ++i) counts[i] = sorted[i].Count();
    int head = -1;
    for (size_t i = 0; i < n; ++i) {
        const Held& s = sorted[i];
        // Items that do not stack are passed over without ending the current run.
        if (s.Empty() || s.Max() <= 1) continue;
        if (head < 0 || !Alike(sorted[static_cast<size_t>(head)], s)) {
            head = static_cast<int>(i);
            continue;
        }
        const int64_t max = s.Max();
        int64_t& h = counts[static_cast<size_t>(head)];
        if (h >= max) continue;
        // With a maximum of 64, counts of 40 and 20 become 60 and 0, and 40 and 30 become 64 and
        // 6.
        if (h + counts[i] <= max) {
            h += counts[i];
            counts[i] = 0;
        } else {
            counts[i] -= max - h;
            h = max;
        }
    }
    std::vector<std::pair<Held, int64_t>> result;
    result.reserve(n);
    for (size_t i = 0; i < n; ++i)
        if (!sorted[i].Empty() && counts[i] > 0) result.emplace_back(sorted[i], counts[i]);
    // Sorted again because merging changed the counts. If 50 and 30 merge into 64 and 16 beside 20
    // of the same id with other data, the order must become 64, 20, 16.
    std::stable_sort(result.begin(), result.end(), [](const std::pair<Held, int64_t>& a, const std::pair<Held, int64_t>& b) {
        if (a.first.Group() != b.first.Group()) return a.first.Group() > b.first.Group();
        if (a.first.Id() != b.first.Id()) return a.first.Id() > b.first.Id();
        return a.second > b.second;
    });
    // Applied only when every cell takes its new item: nothing is lost to a refusing cell.
    std::vector<Held> target(n);
    for (size_t i = 0; i < result.size(); ++i) target[i] = result[i].first;
    for (size_t i = 0; i < n; ++i) {
        // A cell that keeps its own object is not asked again, and neither is one that is to be
        // emptied.
        if (target[i].Empty() || (target[i].stack == held[i].stack && target[i].entity == held[i].entity)) continue;
        // One refusal calls off the whole sort. The new counts are still only in result, so no
        // cell has changed yet.
        if (cells[i].IsSlot() && !cells[i].GetSlot()->CanPush(AsStack(target[i]))) return;
    }
    // Must come before the stores, so that an item converted for the other kind of cell takes its
    // merged count along.
    for (size_t i = 0; i < result.size(); ++i) result[i].first.SetCount(static_cast<int32_t>(result[i].second));
    for (size_t i = 0; i < n; ++i) {
        if (target[i].Empty()) ClearCell(cells[i]);
        else Store(cells[i], target[i], true);
        // The cast is only for calling a non-const method: it changes the Slot or SPIE behind the
        // reference, not the caller's list.
        const_cast<CellRef&>(cells[i]).MarkChanged();
    }
}

int64_t CellRef::CountItems(const std::vector<CellRef>& cells, int itemId)
{
    int64_t n = 0;
    for (const CellRef& c : cells) n += ItemsOf(HeldOf(c), itemId);
    return n;
}

std::vector<CellRef> CellsOf(const Inventory& inventory, int start, int count)
{
    std::vector<CellRef> cells;
    const int total = inventory.GetSlotCount();
    // A negative start moves to 0 without shortening count: -3 and 5 give slots 0 to 4.
    if (start < 0) start = 0;
    if (start >= total || count <= 0) return cells;
    // Added in 64 bits so that a huge count cannot overflow. With 36 slots, start 30 and count 10
    // give slots 30 to 35.
    const int end = static_cast<int>(std::min<int64_t>(int64_t(start) + count, total));
    cells.reserve(static_cast<size_t>(end - start));
    for (int i = start; i < end; ++i) cells.emplace_back(inventory.GetSlot(i));
    return cells;
}

std::vector<CellRef> CellsOf(const Inventory& inventory) { return CellsOf(inventory, 0, inventory.GetSlotCount()); }

std::vector<CellRef> CellsOf(SPIE* slots, int length)
{
    std::vector<CellRef> cells;
    // A null array or a length below 1 gives an empty list, which the operations over cell lists
    // accept.
    if (slots == nullptr || length <= 0) return cells;
    cells.reserve(static_cast<size_t>(length));
    for (int i = 0; i < length; ++i) cells.emplace_back(&slots[i]);
    return cells;
}
