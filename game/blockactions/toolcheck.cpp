/*
 * Carries out the use of held items: a box is placed along the aim, tested against the map and
 * used to strike what it covers. UpdatePlayers turns a pending useItem into UsePlayerItem, which
 * fills one UseContext and passes it through the map test, the hits and, for a shooting use, the
 * shot. That order is fixed, since the hits read what the map test wrote. A strike may empty the
 * held slot, so the slot is tested again between steps. Searches share m_results and sweeps share
 * the collider, so their results last only until the next one.
 */
#include "blockactions/toolcheck.h"

#include <algorithm>
#include <cmath>

#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "items/durablerandom.h"
#include "items/itemai.h"
#include "items/itemregistry.h"
#include "items/itemscripthost.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "players/player.h"
#include "world/chunkmanager.h"
#include "world/rays.h"
#include "world/unit.h"
#include "world/worlddata.h"
#include "world/worldmap.h"

namespace ToolNS {

namespace {

// The use's box as the collider takes it (negative sizes as none).
ObbDouble BoxOf(const UseContext& ctx)
{
    ObbDouble box;
    box.centreX = ctx.centreX;
    box.centreY = ctx.centreY;
    box.width = static_cast<uint32_t>(std::max(ctx.boxWidth, 0));
    box.height = static_cast<uint32_t>(std::max(ctx.boxHeight, 0));
    box.angle = static_cast<float>(ctx.boxAngle);
    return box;
}

constexpr int32_t GAME_MODE_ADVENTURE = 2;
// The server takes a client's use this many ticks before its own count of the weapon's cool-down
// ends: the uses of a client swinging as fast as the item allows arrive with the network's jitter.
constexpr int32_t SERVER_COLD_SLACK = 2;

ItemScriptHost* ScriptHost() { return g_itemRegistry ? g_itemRegistry->ScriptHost() : nullptr; }

// An item whose AI has a script on the server strikes natively, unless the script takes hits
// over with "CheckHitPlayer".
bool StrikesPlayersNatively(const Item& item)
{
    // The answer is also false when there is no script host or the item has no script;
    // HitWithUseBox then skips the native player hit and its wear.
    ItemScriptHost* host = ScriptHost();
    return host && host->HasScript(item) && !host->DefinesHook(item, "CheckHitPlayer");
}

// The player's backpack cell at its held index, or null when the index is outside the backpack.
Slot* HeldSlot(const PlayerNS::Entity& player)
{
    if (player.heldSlot < 0 || player.heldSlot >= PlayerNS::Inventories::BACKPACK_SLOTS) return nullptr;
    return player.backpackInventory->GetSlot(player.heldSlot).get();
}

} // namespace

Check::Check(const World& world, bool isServer) : m_world(world), m_isServer(isServer)
{
    if (!m_world.collider && m_world.chunks) {
        m_ownCollider = std::make_unique<EntityNS::EntityCollider>(isServer, *m_world.chunks, m_world.blocks);
        m_world.collider = m_ownCollider.get();
    }
}

Check::~Check() = default;

ObbDouble Check::UseBoxAlong(double centreX, double centreY, double angle, const Item& item)
{
    ObbDouble box;
    box.width = static_cast<uint32_t>(item.entityWidth > 0 ? item.entityWidth : DEFAULT_BOX_SIZE);
    box.height = static_cast<uint32_t>(item.entityHeight > 0 ? item.entityHeight : DEFAULT_BOX_SIZE);
    const double a = std::isfinite(angle) ? angle : 0.0;
    box.angle = static_cast<float>(a);
    // The box reaches out from the user's centre along the aim.
    const double reach = box.width / 2.0;
    // With a width of 32, a user's centre of (100, 50) and angle 0, the box is centred on (116,
    // 50), so its near edge lies on the user's centre.
    box.centreX = centreX + std::cos(a) * reach;
    box.centreY = centreY + std::sin(a) * reach;
    return box;
}

void Check::FillUseFromBox(const ObbDouble& box, int32_t slotIndex, bool facingRight, const ItemStack& stack,
                           UseContext& ctx)
{
    // Clears all former contents, so callers set the use state, user and hit flags after this
    // call.
    ctx = UseContext{};
    ctx.slotIndex = slotIndex;
    ctx.centreX = box.centreX;
    ctx.centreY = box.centreY;
    // The fire point is the middle of the far edge: a box 32 wide centred on (116, 50) at angle 0
    // fires from (132, 50).
    ctx.fireX = box.centreX + std::cos(box.angle) * (box.width / 2.0);
    ctx.fireY = box.centreY + std::sin(box.angle) * (box.width / 2.0);
    ctx.boxWidth = static_cast<int32_t>(box.width);
    ctx.boxHeight = static_cast<int32_t>(box.height);
    ctx.boxAngle = box.angle;
    ctx.facingRight = facingRight ? 1 : 0;
    ctx.facingBoxAngle = ctx.boxAngle + (facingRight ? 0.0 : PI);
    ctx.aimAngle = WorldNS::FixAngle(box.angle);
    ctx.aiId = g_itemRegistry ? g_itemRegistry->Row(stack.ItemId()).ai : 0;
}

ObbDouble Check::PlayerUseBox(const PlayerNS::Entity& player, const Item& item)
{
    return UseBoxAlong(player.x + player.width / 2, player.y + player.height / 2, player.mouseAngle, item);
}

// Fails for an empty hand or an item without AI data, and ctx is then untouched. On success the
// held slot is known to hold a stack, which UsePlayerItem relies on.
bool Check::MakePlayerUseContext(const PlayerNS::Entity& player, UseContext& ctx) const
{
    Slot* slot = HeldSlot(player);
    if (!slot || slot->IsEmpty()) return false;
    const ItemStack& stack = *slot->GetStackRaw();
    if (!ItemAIOf(stack.ItemId())) return false;
    FillUseFromBox(PlayerUseBox(player, stack.GetItem()), player.heldSlot, player.facing != 0, stack, ctx);
    ctx.useState = player.useState;
    ctx.userKind = USER_PLAYER;
    ctx.userIndex = player.entityID;
    ctx.userGeneration = static_cast<int32_t>(player.uniqueID);
    ctx.isPlayerUse = 1;
    ctx.allowPlayerHits = 1;
    return true;
}

void Check::UpdatePlayers()
{
    if (!m_world.players) return;
    m_world.players->ForEachLive([this](PlayerNS::Entity& player) {
        if (player.useColdTime > 0) --player.useColdTime;
        if (player.useItem) {
            // Cleared whether or not the use goes ahead, so a use asked for during the cool-down
            // is lost rather than queued.
            player.useItem = 0;
            // A use while the weapon still cools down is dropped (a client asking too often).
            if (player.useColdTime <= 0) {
                if (Slot* slot = HeldSlot(player); slot && !slot->IsEmpty()) {
                    // On the server a shootable item's use is a shooting use.
                    if (m_isServer && slot->GetStackRaw()->GetItem().shootable) player.useState = 1;
                    const int32_t cold = std::max(slot->GetStackRaw()->GetItem().coldTime, 1);
                    // With a coldTime of 20 the server counts 18, so the next use is taken on the
                    // 18th tick after this one; elsewhere it is the 20th. The lower bound covers
                    // quick items: a coldTime of 2 would otherwise give 0.
                    player.useColdTime = m_isServer ? std::max(cold - SERVER_COLD_SLACK, 1) : cold;
                }
                UsePlayerItem(player);
            }
        }
        // Reset after the use has read it, so that a shooting use does not carry over to the next
        // tick.
        if (m_isServer) player.useState = 0;
    });
}

void Check::UsePlayerItem(PlayerNS::Entity& player)
{
    UseContext ctx;
    if (!MakePlayerUseContext(player, ctx)) return;
    Slot* slot = HeldSlot(player);
    const ItemAIData* ai = ItemAIOf(slot->GetStackRaw()->ItemId());
    if (!ai) return;
    // An adventurer never cuts blocks.
    CollideUseBoxWithMap(ctx, ai->destroyFragileBlocks && player.gameMode != GAME_MODE_ADVENTURE);
    // Has to come after the map test, which sets ctx.touchesSolid; that flag decides here whether
    // the weapon may hit at all.
    HitWithUseBox(ctx, *slot, &player);
    // A use that is only a swing ends here, as does one whose weapon the swing used up.
    if (slot->IsEmpty() || ctx.useState != 1) return;
    ShootWithUse(player, ctx, *slot, *ai);
}

// Returns whether the trimmed box touches blocks, and leaves the touched units in the collider's
// StuckContacts until the next sweep. Each side loses 6 but is tested as at least 4: 32 by 8
// becomes 26 by 4. Values that are not finite report no contact.
bool Check::SweepBox(double centreX, double centreY, int32_t width, int32_t height, double angle)
{
    if (!m_world.collider || !std::isfinite(centreX) || !std::isfinite(centreY) || !std::isfinite(angle)) return false;
    // The weapon's box is tested a little smaller than it is drawn.
    const int32_t w = std::max(width - 6, 4), h = std::max(height - 6, 4);
    EntityNS::EntityCollider& collider = *m_world.collider;
    collider.SetRotatedBox(w, h, angle, centreX - w / 2, centreY - h / 2);
    if (!collider.MoveRotatedBox()) return false;
    return collider.StuckContacts().count > 0;
}

void Check::CollideUseBoxWithMap(UseContext& ctx, bool destroy)
{
    bool destroyed = false;
    bool hitSolid = false;
    const ObbDouble box = BoxOf(ctx);
    WeaponCollideWithMap(box, destroy, hitSolid, destroyed);
    if (hitSolid) ctx.touchesSolid = 1;
}

void Check::WeaponCollideWithMap(const ObbDouble& box, bool destroy, bool& hitSolid, bool& destroyed)
{
    hitSolid = false;
    destroyed = false;
    if (!m_world.chunks || !m_world.blocks) return;
    // Capped while still unsigned: a width of 3000000000 does not fit an int32, and here it
    // becomes 65536.
    const int32_t width = static_cast<int32_t>(std::min<uint32_t>(box.width, 1u << 16));
    const int32_t height = static_cast<int32_t>(std::min<uint32_t>(box.height, 1u << 16));
    if (!SweepBox(box.centreX, box.centreY, width, height, box.angle)) return;
    // A copy: cutting a block may run code that sweeps the collider again.
    const auto& contacts = m_world.collider->StuckContacts();
    std::vector<EntityNS::EntityCollider::TilePos> touched(contacts.begin(), contacts.end());
    WorldNS::ChunkManager& chunks = *m_world.chunks;
    for (const EntityNS::EntityCollider::TilePos& t : touched) {
        WorldNS::Unit* unit = chunks.FindUnit(t.tileX, t.tileY);
        if (!unit) continue;
        if (destroy && m_isServer) {
            const uint32_t id = unit->FrontID();
            if (id != 0 && m_world.blocks->Get(static_cast<int>(id)).isDestroyByWeapon) {
                DestroyFragileBlock(t.tileX, t.tileY);
                destroyed = true;
                // Looked up again because cutting may have changed the unit. What stands there now
                // decides hitSolid, so a fragile block that is gone no longer stops the weapon.
                unit = chunks.FindUnit(t.tileX, t.tileY);
                if (!unit) continue;
            }
        }
        const uint32_t id = unit->FrontID();
        if (id != 0 && m_world.blocks->Get(static_cast<int>(id)).collision == BlockNS::SOLID) hitSolid = true;
    }
}

// The returned reference is to m_results, which the next search overwrites; callers that run other
// code while walking it take a copy first.
const std::vector<WorldNS::LocatorHandle>& Check::SearchPlayers(const ObbDouble& box)
{
    m_results.clear();
    if (!m_world.chunks || !std::isfinite(box.centreX) || !std::isfinite(box.centreY) || !std::isfinite(box.angle))
        return m_results;
    const int32_t width = static_cast<int32_t>(std::min<uint32_t>(box.width, 1u << 16));
    const int32_t height = static_cast<int32_t>(std::min<uint32_t>(box.height, 1u << 16));
    m_world.chunks->SearchByRotatedRect(WorldNS::LOCATOR_PLAYER, m_results, width, height, box.centreX, box.centreY,
                                        box.angle);
    return m_results;
}

// Strikes NPCs first, then other players, and stops as soon as the slot is found empty. Player
// hits need allowPlayerHits, directHitPlayer and a world without noPvp, and land only with
// m_isServer.
void Check::HitWithUseBox(UseContext& ctx, Slot& slot, PlayerNS::Entity* user)
{
    if (slot.IsEmpty() || ctx.userKind != USER_PLAYER || !user || !m_world.players) return;
    const ItemAIData* ai = ItemAIOf(slot.GetStackRaw()->ItemId());
    if (!ai) return;
    // A weapon inside a solid block hits nothing.
    if (ctx.touchesSolid && !ai->crossTiles) return;
    const bool wearAllowed = user->gameMode != GAME_MODE_CREATIVE;
    const BaseAttack attack = user->baseAttack;
    const double direction = ctx.facingRight ? 0.0 : PI;
    const ObbDouble box = BoxOf(ctx);
    if (ai->directHitNpc) {
        HitNpcs(ctx, slot, *user, box, direction, attack);
        if (slot.IsEmpty()) return;
    }
    if (!ctx.allowPlayerHits || !ai->directHitPlayer) return;
    if (m_world.worldData && m_world.worldData->noPvp) return;
    // A copy: a strike may run scripts that search again.
    const std::vector<WorldNS::LocatorHandle> found = SearchPlayers(box);
    for (WorldNS::LocatorHandle key : found) {
        PlayerNS::Entity* target = m_world.players->Resolve(EntityNS::EntityOfLocatorHandle(key));
        if (!target || target == user || target->dying || target->isSpawning) continue;
        if (m_isServer && StrikesPlayersNatively(slot.GetStackRaw()->GetItem())) {
            HitPlayer(ctx, *target, direction, attack, slot.GetStackRaw()->ItemId());
            // Each player struck costs wear, so one swing through three players pays
            // hitDecreaseDurable three times unless the weapon is used up first.
            if (wearAllowed && ai->hitDecreaseDurable > 0 && !slot.IsEmpty()) WearSlot(*user, slot, ai->hitDecreaseDurable);
        }
        if (slot.IsEmpty()) return;
    }
}

// Takes the first player found that is neither spawning nor lastHit, and looks no further. When
// the stack's item has a script, the script's answer is returned, otherwise true. hit is set
// either way, so a false result with hit filled means the script refused.
bool Check::WeaponCollide(const std::shared_ptr<ItemStack>& stack, const ObbDouble& box, const BaseAttack& attack,
                          const UNIQUE_ENTITY& lastHit, BaseAttack& outAttack, UNIQUE_ENTITY& hit)
{
    outAttack = attack;
    hit = UNIQUE_ENTITY{};
    if (!m_world.players) return false;
    const std::vector<WorldNS::LocatorHandle> found = SearchPlayers(box);
    for (WorldNS::LocatorHandle key : found) {
        const UNIQUE_ENTITY handle = EntityNS::EntityOfLocatorHandle(key);
        PlayerNS::Entity* target = m_world.players->Resolve(handle);
        if (!target || target->isSpawning || handle == lastHit) continue;
        bool result = true;
        ItemScriptHost* host = ScriptHost();
        if (stack && host && host->HasScript(stack->GetItem())) result = host->ModifyHitPlayer(*stack, *target, outAttack);
        hit = handle;
        return result;
    }
    return false;
}

// Only raises the request; UpdatePlayers carries it out when it next runs. A second request before
// then is refused, because useItem is still set.
bool RequestLocalUse(PlayerNS::Entity& player)
{
    if (player.useColdTime > 0 || player.useItem || player.dying) return false;
    Slot* slot = HeldSlot(player);
    if (!slot || slot->IsEmpty()) return false;
    const int32_t itemId = slot->GetStackRaw()->ItemId();
    if (!ItemAIOf(itemId)) return false;
    player.useItem = 1;
    player.actionId = itemId;
    player.actionPending = 1;
    return true;
}

// Returns true only when the tool broke and the slot was cleared, so a caller must not go on using
// a stack pointer it took from the slot earlier.
bool WearToolInSlot(Slot& slot, double amount)
{
    ItemStack* stack = slot.GetStackRaw();
    if (!stack || !g_itemRegistry || !std::isfinite(amount)) return false;
    if (stack->GetItem().type != TOOLS) return false;
    // A tool without durability (a bucket, a book) has nothing to wear: at 0 it would break on
    // its first use.
    if (stack->GetItem().maxDurable <= 0) return false;
    const ItemTypeData& row = g_itemRegistry->Row(stack->ItemId());
    if (row.isNoLoss) return false;
    LoseDurable(*stack, amount);
    stack->AddChangedFlags(ItemStack::CHANGED_DURABLE);
    // A tool with isNoBreaking stays in its slot at 0 durability instead of being cleared.
    if (stack->GetDurable() != 0 || row.isNoBreaking) return false;
    slot.ClearStack();
    return true;
}

} // namespace ToolNS
