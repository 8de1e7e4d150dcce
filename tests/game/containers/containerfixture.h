#pragma once
// Scripted-container test fixtures: a small item table, one loaded mod (index 0) as the game's
// mod list, and a stand-in for the Lua side of containers. The stand-in opens a container for
// every key above 0 (its "Lua object" is a number), and its ensure hook shows three cells of the
// player's backpack (10, 11, 12) and the trash cell, as a mod's container script would.
#include <memory>
#include <string>
#include <vector>

#include "containers/basecontainer.h"
#include "containers/containerscripts.h"
#include "containers/guicontainer.h"
#include "content/loadedmods.h"
#include "content/mod.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "players/playerentity.h"

namespace KvTest {

struct ContainerItems {
    enum : int { DIRT = 1, STONE, SWORD };
    ItemRegistry registry;
    ContainerItems()
    {
        ClearRootRegistries();
        struct Def {
            const char* name;
            int type, max, durable;
        };
        const Def defs[] = {{"dirt", BLOCKS, 64, 0}, {"stone", BLOCKS, 64, 0}, {"sword", TOOLS, 1, 100}};
        for (const Def& d : defs) {
            RootRegistry(ModKind::ITEM).Register(d.name);
            ItemTypeData row;
            row.type = d.type;
            row.max = d.max;
            row.durable = d.durable;
            row.group = 1;
            registry.rows.push_back(row);
        }
        registry.Build();
    }
    ~ContainerItems() { ClearRootRegistries(); }
    std::shared_ptr<ItemStack> Stack(int id, int count) const { return ItemStack::Create(registry.GetItemByID(id), count); }
};

class StandInScripts : public ContainerScripts {
public:
    // Backpack cells the stand-in container shows, then the trash cell.
    static constexpr int CELLS[3] = {10, 11, 12};

    std::vector<std::string> calls;
    std::vector<int32_t> released;
    bool canInteract = true;
    PlayerNS::Entity* lastPlayer = nullptr;
    int32_t nextRef = 100;

    int32_t RunOpenHooks(Mod*, int32_t key, PlayerNS::Entity& player, int32_t, int32_t) override
    {
        lastPlayer = &player;
        calls.push_back("Open " + std::to_string(key));
        return key > 0 ? nextRef++ : NO_REF;
    }
    int32_t ContainerOfGui(Mod*, int32_t) override { return nextRef++; }
    void Release(int32_t ref) override { released.push_back(ref); }
    void Ensure(BaseContainer& c) override
    {
        calls.push_back("Ensure");
        for (int cell : CELLS) c.AddSlotToContainer(lastPlayer->backpackInventory, cell, false);
        c.AddSlotToContainer(lastPlayer->trashInventory, 0, false);
    }
    bool CanInteractWith(BaseContainer&, PlayerNS::Entity&) override
    {
        calls.push_back("CanInteractWith");
        return canInteract;
    }
    void OnUpdate(BaseContainer&) override { calls.push_back("OnUpdate"); }
    void OnDetectChange(BaseContainer&) override { calls.push_back("OnDetectChange"); }
    std::vector<std::pair<int32_t, GuiDataValue>> received;
    bool HasReceiveHook() const override { return true; }
    void OnReceiveChange(BaseContainer&, int32_t key, const GuiDataValue& v) override { received.push_back({key, v}); }
    void OnEvent(BaseContainer&, int32_t id, const std::string& text) override
    {
        calls.push_back("OnEvent " + std::to_string(id) + " " + text);
    }
    void OnClose(BaseContainer&) override { calls.push_back("OnClose"); }
    void UIEnsure(GuiContainer&) override { calls.push_back("UIEnsure"); }
    void UIOnClose(GuiContainer&) override { calls.push_back("UIOnClose"); }
    void UIOnUpdate(GuiContainer&) override { calls.push_back("UIOnUpdate"); }
    void Forget(const void*, size_t) override {}
    int Count(const std::string& call) const
    {
        int n = 0;
        for (const std::string& c : calls) n += c == call;
        return n;
    }
};

// Installs the stand-in on both sides and one mod as the loaded-mod list for the test's life.
struct ContainerWorld {
    ContainerItems items;
    std::shared_ptr<StandInScripts> scripts = std::make_shared<StandInScripts>();
    std::unique_ptr<ModList> savedMods;
    Mod* mod = nullptr;

    ContainerWorld()
    {
        savedMods = std::move(g_modList);
        g_modList = std::make_unique<ModList>();
        auto m = std::make_unique<Mod>();
        m->modId = "testmod";
        mod = g_modList->Append(std::move(m));
        SetContainerScripts(true, scripts);
        SetContainerScripts(false, scripts);
    }
    ~ContainerWorld()
    {
        SetContainerScripts(true, nullptr);
        SetContainerScripts(false, nullptr);
        g_modList = std::move(savedMods);
    }
};

} // namespace KvTest
