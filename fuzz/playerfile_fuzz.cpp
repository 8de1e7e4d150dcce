// The player file's payload under arbitrary bytes. The first byte picks the form (odd: the current
// flat JSON of mode 2, even: the older text of mode 1), the rest is the payload. A payload either
// reads or is refused without a thrown error; one that reads is applied to a player, whose five
// inventories keep their sizes and hold no stack above its maximum; that player saved and read
// back, then saved again, gives the same record (nothing made, lost or changed by a round). A flat
// payload that reads gives the player the same cells as its JSON tree read and applied does, and
// hands the stacks' scripts the same data in the same order.
#include <cstddef>
#include <cstdint>
#include <string>

#include "game/players/playeritemsfixture.h"
#include "gamefuzz.h"
#include "items/inventory.h"
#include "items/itemscripthost.h"
#include "players/playerentity.h"
#include "players/saverecord.h"
#include "utils/kvbytestream.h"
#include "utils/kvflatjson.h"
#include "world/encodedfile.h"

using Kelvane::ByteStream;
using Kelvane::Json;

namespace {

PlayerItemsTest::TestItems* g_items = nullptr;

// Every stack has a script, which saves nothing and records, as stored bytes, the data it is handed
// to load.
class RecordingHost : public ItemScriptHost {
public:
    bool HasScript(const Item&) override { return true; }
    std::shared_ptr<ItemScriptState> CreateScript(ItemStack&) override { return nullptr; }
    Json Save(ItemStack&) override { return Json(); }
    void Load(ItemStack&, const Json& tag) override
    {
        ByteStream bytes;
        Kelvane::FlatJson::Write(tag, bytes);
        loaded.append(reinterpret_cast<const char*>(bytes.Data()), bytes.Count());
    }
    std::string loaded;
};
RecordingHost* g_host = nullptr;

void CheckCells(const Inventory& inventory, int size)
{
    if (inventory.GetSlotCount() != size) __builtin_trap();
    for (int i = 0; i < size; ++i) {
        const ItemStack* s = inventory.GetSlotRaw(i)->GetStackRaw();
        if (s && (s->GetStackSize() < 1 || s->GetStackSize() > s->MaxStackSize())) __builtin_trap();
    }
}

// The record of a player, saved into a mode-2 payload and read back.
PlayerNS::SaveRecord RoundTrip(const PlayerNS::Entity& p)
{
    PlayerNS::SaveRecord r;
    r.Capture(p);
    ByteStream payload;
    Kelvane::FlatJson::Write(r.ToJson(), payload);
    PlayerNS::SaveRecord back;
    if (!back.ReadPayload(payload, WorldNS::ENCODED_MODE)) __builtin_trap();
    return back;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    GameFuzz::QuietScratchFolder("playerfile");
    g_items = new PlayerItemsTest::TestItems();
    g_host = new RecordingHost();
    g_items->registry.SetScriptHost(g_host);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1 || size > (1u << 16)) return 0;
    ByteStream payload;
    if (size > 1) payload.AddBatch(data + 1, static_cast<unsigned>(size - 1));
    PlayerNS::SaveRecord r;
    const ByteStream original = payload;
    if (!r.ReadPayload(payload, (data[0] & 1) ? WorldNS::ENCODED_MODE : 1)) return 0;

    PlayerNS::Entity p;
    g_host->loaded.clear();
    r.Apply(p);
    const std::string flatLoads = g_host->loaded;
    if (data[0] & 1) {
        // The flat readers against the tree's: read whole as a tree, the payload was an object.
        ByteStream again = original;
        PlayerNS::SaveRecord byTree;
        byTree.FromJson(Kelvane::FlatJson::Read(again));
        PlayerNS::Entity t;
        g_host->loaded.clear();
        byTree.Apply(t);
        if (g_host->loaded != flatLoads) __builtin_trap();
        // Compared as stored bytes: a NaN durability equals itself there.
        const auto same = [](const Inventory& a, const Inventory& b) {
            ByteStream x, y;
            Kelvane::FlatJson::Write(a.ToJson(), x);
            Kelvane::FlatJson::Write(b.ToJson(), y);
            if (x.Buffer() != y.Buffer()) __builtin_trap();
        };
        same(*p.backpackInventory, *t.backpackInventory);
        same(*p.equipmentInventory, *t.equipmentInventory);
        same(*p.enderInventory, *t.enderInventory);
        same(*p.trashInventory, *t.trashInventory);
        same(*p.mouseInventory, *t.mouseInventory);
    }
    CheckCells(*p.mouseInventory, 1);
    CheckCells(*p.backpackInventory, 50);
    CheckCells(*p.equipmentInventory, 24);
    CheckCells(*p.enderInventory, 30);
    CheckCells(*p.trashInventory, 1);

    // Saved and read back into another player, then saved again: the same record.
    const PlayerNS::SaveRecord once = RoundTrip(p);
    PlayerNS::Entity q;
    once.Apply(q);
    const PlayerNS::SaveRecord twice = RoundTrip(q);
    ByteStream a, b;
    Kelvane::FlatJson::Write(once.ToJson(), a);
    Kelvane::FlatJson::Write(twice.ToJson(), b);
    if (a.Count() != b.Count() || std::string(reinterpret_cast<const char*>(a.Data()), a.Count()) !=
                                      std::string(reinterpret_cast<const char*>(b.Data()), b.Count()))
        __builtin_trap();
    for (int id = 1; id <= g_items->registry.ItemCount(); ++id)
        if (p.CountItems(id) != q.CountItems(id)) __builtin_trap();
    return 0;
}
