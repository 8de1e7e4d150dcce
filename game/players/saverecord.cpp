#include "players/saverecord.h"

#include <exception>

#include "items/inventory.h"
#include "players/playerentity.h"
#include "players/playerscripts.h"
#include "utils/kvlog.h"

namespace PlayerNS {

namespace {

// The inventory's form written at the end of the record's document.
void CaptureInventory(const Inventory& inventory, const std::shared_ptr<Kelvane::FlatJson>& document,
                      InventoryForm& form)
{
    form.start = document->Structure().Count();
    inventory.EncodeFlat(*document);
    form.end = document->Structure().Count();
    form.document = document;
    form.whole = true;
    form.present = true;
}

} // namespace

void SaveRecord::Capture(const Entity& player)
{
    x.Set(player.x);
    y.Set(player.y);
    isSpawning.Set(player.isSpawning != 0);
    hasSpawn.Set(player.hasSpawn != 0);
    dying.Set(player.dying != 0);
    spawnXi.Set(player.spawnXi);
    spawnYi.Set(player.spawnYi);
    health.Set(player.health);
    maxHealth.Set(player.maxHealth);
    mana.Set(player.mana);
    maxMana.Set(player.maxMana);
    foodSaturation.Set(player.foodSaturation);
    hunger.Set(player.hunger);
    expLevel.Set(player.expLevel);
    remainExp.Set(player.remainExp);
    gameMode.Set(player.gameMode);
    commandGameMode.Set(player.commandGameMode);
    op.Set(player.op);
    buffs.Set(player.buffs.ToJson());
    advancements.Set(player.advancements.ToJson());
    // The five forms, one after the other in one document: the file's document takes them whole.
    auto forms = std::make_shared<Kelvane::FlatJson>();
    CaptureInventory(*player.backpackInventory, forms, backpack);
    CaptureInventory(*player.equipmentInventory, forms, equipment);
    CaptureInventory(*player.enderInventory, forms, ender);
    CaptureInventory(*player.trashInventory, forms, trash);
    CaptureInventory(*player.mouseInventory, forms, mouse);
    name = player.account.name;
}

namespace {

template <class V, class F>
void ApplyField(const SaveField<V>& field, F& target)
{
    if (field.present) target = static_cast<F>(field.value);
}

// The inventory keeps its size whatever the file says; entries it cannot take are skipped and
// logged by the reader.
void ApplyInventory(const InventoryForm& form, Inventory& inventory, const char* what)
{
    if (!form.present) return;
    Kelvane::FlatJson reader;
    form.Read(reader);
    try {
        inventory.ReadSavedFlat(reader, 0, what);
    } catch (const std::exception& e) {
        // Only a record made by hand can hold no whole value: what was read so far stays.
        Kelvane::Log::Warn("The saved %s cannot be read: %s", what, e.what());
    }
}

} // namespace

void SaveRecord::Apply(Entity& player) const
{
    ApplyField(x, player.x);
    ApplyField(y, player.y);
    ApplyField(isSpawning, player.isSpawning);
    ApplyField(hasSpawn, player.hasSpawn);
    ApplyField(dying, player.dying);
    ApplyField(spawnXi, player.spawnXi);
    ApplyField(spawnYi, player.spawnYi);
    // The file does not say whether a bed made the spawn point: the first look finds out, and
    // keeps the point either way (a home made by command has no bed to find).
    if (hasSpawn.present) {
        player.hasBedSpawn = player.hasSpawn;
        player.bedSpawnXi = player.spawnXi;
        player.bedSpawnYi = player.spawnYi;
        player.bedSpawnUnsure = player.hasSpawn;
    }
    ApplyField(health, player.health);
    ApplyField(maxHealth, player.maxHealth);
    ApplyField(mana, player.mana);
    ApplyField(maxMana, player.maxMana);
    ApplyField(foodSaturation, player.foodSaturation);
    ApplyField(hunger, player.hunger);
    ApplyField(expLevel, player.expLevel);
    ApplyField(remainExp, player.remainExp);
    ApplyField(gameMode, player.gameMode);
    ApplyField(commandGameMode, player.commandGameMode);
    ApplyField(op, player.op);
    if (buffs.present) {
        // A broken entry keeps the player and the buffs read before it.
        try {
            player.buffs.FromJson(buffs.value);
        } catch (const std::exception& e) {
            Kelvane::Log::Warn("The saved buffs are read only in part: %s", e.what());
        }
    }
    if (advancements.present) player.advancements.FromJson(advancements.value);
    ApplyInventory(backpack, *player.backpackInventory, "backpack");
    ApplyInventory(equipment, *player.equipmentInventory, "equipment");
    ApplyInventory(ender, *player.enderInventory, "ender");
    ApplyInventory(trash, *player.trashInventory, "trash");
    ApplyInventory(mouse, *player.mouseInventory, "mouse");
    if (scriptData.present) RunLoad(player, scriptData.value);
}

void SaveRecord::CaptureScripts(Entity& player)
{
    Kelvane::Json data = RunSave(player);
    scriptData = SaveField<Kelvane::Json>();
    if (!data.IsNull()) scriptData.Set(std::move(data));
}

std::string SaveRecord::SaveString(Entity& player)
{
    SaveRecord r;
    r.Capture(player);
    r.CaptureScripts(player);
    return r.ToJson().Dump();
}

bool SaveRecord::JoinsSpawning() const
{
    return (isSpawning.present && isSpawning.value) || (dying.present && dying.value);
}

} // namespace PlayerNS
