// Item moves under arbitrary sequences: a backpack of stack slots, a legacy chest of SPIE slots and
// a cursor slot, some of whose slots refuse what they are offered, driven through the cell
// reference's operations and the inventory's sort, push and add. Whatever the sequence, every
// item is somewhere: the count of each item over all cells only changes by what an operation
// adds on purpose, and no cell holds more than its item's maximum or less than one.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "../tests/game/items/itemfixture.h"
#include "gamefuzz.h"
#include "items/cellref.h"
#include "items/inventory.h"
#include "items/legacyslot.h"

namespace {

using KvTest::TestItems;

KvTest::TestItems& Items()
{
    static KvTest::TestItems* items = [] {
        GameFuzz::QuietScratchFolder("itemmoves");
        return new KvTest::TestItems();
    }();
    return *items;
}

struct Reader {
    const uint8_t* p;
    size_t n;
    int Next()
    {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    bool More() const { return n > 0; }
};

constexpr int kItems[] = {TestItems::DIRT, TestItems::STONE, TestItems::SWORD, TestItems::CHEST, TestItems::APPLE, TestItems::PICK};

int64_t Total(const std::vector<CellRef>& cells, int id) { return CellRef::CountItems(cells, id); }

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    TestItems& items = Items();
    Reader r{data, size};
    auto backpack = Inventory::Create(8);
    auto cursor = Inventory::Create(1);
    std::vector<SPIE> chest(6);
    // Some slots refuse tools, one refuses everything.
    const int refusing = r.Next() % 8;
    backpack->GetSlot(refusing)->CanPushListeners().AddNative([](Slot*, const std::shared_ptr<ItemStack>& s) { return s == nullptr; });
    backpack->GetSlot((refusing + 3) % 8)->CanPushListeners().AddNative(
        [](Slot*, const std::shared_ptr<ItemStack>& s) { return s == nullptr || !s->GetItem().isTool; });

    std::vector<CellRef> cells = CellsOf(*backpack);
    for (CellRef c : CellsOf(chest.data(), 6)) cells.push_back(c);
    cells.emplace_back(cursor->GetSlot(0));
    const auto cell = [&](int b) { return cells[static_cast<size_t>(b) % cells.size()]; };

    int64_t expected[sizeof kItems / sizeof kItems[0]] = {};
    const auto recount = [&] {
        for (size_t i = 0; i < sizeof kItems / sizeof kItems[0]; ++i) expected[i] = Total(cells, kItems[i]);
    };
    try {
        while (r.More()) {
            const int op = r.Next() % 12;
            const int a = r.Next(), b = r.Next(), n = r.Next();
            switch (op) {
            case 0: // new items on purpose
                CellRef::Create(cell(a), kItems[b % 6], n);
                recount();
                break;
            case 1: CellRef::MoveTo(cell(a), cell(b)); break;
            case 2: CellRef::Swap(cell(a), cell(b)); break;
            case 3: CellRef::QuickMoveTo(cell(a), cells); break;
            case 4: CellRef::SortAndMerge(cells); break;
            case 5: backpack->Sort(a % 10, b % 10); break;
            case 6: backpack->QuickPushAllTo(a % 9, b % 9, *backpack, n % 9, (a ^ b) % 9, n & 1); break;
            case 7: { // pick up part of a cell and put it into another, else back
                std::shared_ptr<ItemStack> part = cell(a).TakeStack(n % 70);
                if (part == nullptr) break;
                if (cell(b).IsEmpty() && cell(b).PutStack(part)) break;
                if (!cell(a).IsEmpty()) CellRef::SetCount(cell(a), cell(a).Count() + part->GetStackSize());
                else if (cell(a).IsSlot()) cell(a).GetSlot()->SetStackDirect(part);
                else cell(a).PutStack(part);
                break;
            }
            case 8: { // adding on purpose: what is not placed comes back
                auto offered = items.Stack(kItems[b % 6], 1);
                offered->SetStackSizeRaw(1 + n % 100);
                auto remainder = backpack->AddItemStack(offered);
                const int64_t placed = offered->GetStackSize() - (remainder ? remainder->GetStackSize() : 0);
                if (placed < 0) __builtin_trap();
                expected[b % 6] += placed;
                break;
            }
            case 9: CellRef::Replace(cell(a), cell(b)); recount(); break;
            case 10: CellRef::SortAndMerge(CellsOf(chest.data(), 6)); break;
            default: CellRef::Clear(cell(a)); recount(); break;
            }
            for (size_t i = 0; i < sizeof kItems / sizeof kItems[0]; ++i)
                if (Total(cells, kItems[i]) != expected[i]) __builtin_trap();
            for (const CellRef& c : cells)
                if (!c.IsEmpty() && (c.Count() < 1 || c.Count() > c.Max())) __builtin_trap();
        }
    } catch (const std::exception&) {
        __builtin_trap(); // no move throws
    }
    return 0;
}
