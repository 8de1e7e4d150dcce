// The item-UI rows of the client-bound reader (53 closed, 54 refused, 55 slot mirror, 56 opened,
// 57 value mirror, 85 mod UI opened) on the local player's container, between the player's own
// clicks and splits. Nothing may crash or throw anything but a standard exception; the reader
// holds no stream after a packet; every cell the mirror fills holds 1..max items of an item of the
// table; a mirror that fails to read changes nothing; and the player's own operations neither make
// nor lose items.
//
// Input: records of {selector byte, u16 length, body}. Selectors 0-5 read client-bound 53, 54, 55,
// 56, 57 and 85; 6 is a click (gui id, slot, type, flags as four bytes); 7 a split (gui id byte,
// then up to 8 {slot byte, count byte} entries, the total their sum).
#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "gamefuzz.h"
#include "itemui/buicontainerclient.h"
#include "itemuifuzz.h"
#include "net/clientboundreader.h"
#include "utils/kvbytestream.h"
#include "kvfuzzreader.h"

using namespace ItemUIFuzz;

namespace {

const uint32_t IDS[] = {53, 54, 55, 56, 57, 85};

struct Run {
    PlayerNS::Entity local;
    BuiContainerClient container;
    ClientBoundPacketReader reader{[this] {
        ClientBoundPacketReader::Context c;
        c.itemUIs = &container;
        return c;
    }()};
    Kelvane::Session engine;
    Kelvane::SessionEntity entity{&engine};

    Run()
    {
        container.SetPlayerSource([this] { return &local; });
        container.Setup(nullptr);
    }

    // Every run starts from the same items with no block window open (the objects are kept across
    // runs, as a client keeps them across packets).
    void Reset()
    {
        container.Reset();
        for (GuiId id : container.UIIds()) {
            BaseUI* ui = container.FindUI(id);
            for (int32_t i = 0; i < ui->SlotCount(); ++i) SPIE::Clear(ui->OwnSlot(i));
            for (BaseUI::Value& v : ui->values) v.value = 0;
        }
        local.Empty();
        Put(CellRef(local.backpackInventory->GetSlot(0)), DIRT, 64);
        Put(CellRef(local.backpackInventory->GetSlot(14)), APPLE, 5);
        Put(CellRef(local.mouseInventory->GetSlot(0)), STONE, 12);
    }

    // The items of the player's cells and of the block windows' mirrored slots (counted in place:
    // a list of them built twice a step was much of a run in the sanitiser's allocator).
    Counts CountCells()
    {
        Counts c = CountAll(local, nullptr);
        for (GuiId gui : {6, 7, 10, 11, 14})
            if (BaseUI* ui = container.FindUI(gui))
                for (int32_t i = 0; i < ui->SlotCount(); ++i) CountCell(c, ui->Cell(i));
        return c;
    }

    void Step(uint8_t selector, const uint8_t* body, size_t n)
    {
        const Counts before = CountCells();
        selector %= 8;
        if (selector < 6) {
            Kelvane::ByteStream stream;
            stream.Borrow(body, static_cast<unsigned>(n));
            try {
                reader.ReadPacket(IDS[selector], entity, stream);
            } catch (const std::exception&) {
                // The engine drops the packet.
            }
            if (reader.HeldStream() != nullptr) __builtin_trap();
            CountCells();
            return;
        }
        const TrashBefore trash(*local.trashInventory);
        if (selector == 6) {
            if (n < 4) return;
            container.OnSlotClick(static_cast<int8_t>(body[0]), static_cast<int8_t>(body[1]), body[2] % 8, body[3] % 8);
        } else {
            if (n < 1) return;
            SplitList list;
            int32_t total = 0;
            for (size_t i = 1; i + 1 < n && list.size() < 8; i += 2) {
                list.push_back({static_cast<int8_t>(body[i]), static_cast<int8_t>(body[i + 1])});
                total += static_cast<int8_t>(body[i + 1]);
            }
            container.OnSlotSplit(static_cast<int8_t>(body[0]), list, total);
        }
        // A move keeps every count, except the trash's old stack when the trash takes a new one.
        const Counts after = CountCells();
        CheckMove(before, after, trash);
    }
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("itemuiclient");
    Items();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Run run;
    run.Reset();
    KvFuzz::ForEachRecord(data, size, 256, [](uint8_t selector, const uint8_t* body, size_t n) { run.Step(selector, body, n); });
    return 0;
}
