/*
 * Simulates drops on the server, from creation through pull, merging, burning and pick-up to chunk
 * records and session updates. Tick drives it: drops choose a player, step and move freely, the
 * locator is refilled, the sweep corrects the moves, and touching drops merge. SyncToSessions then
 * reports what clients cannot work out themselves, relying on lastTarget, stackChanged and the
 * previous state bits left by the tick. Searches share the m_results list, so code walking it must
 * not start another search. Drops are looked up again from their handles, because an earlier step
 * may have removed them.
 */
#include "drops/dropserver.h"

#include <cmath>
#include <exception>

#include "drops/droppackets.h"
#include "entities/entitycollider.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/legacyslot.h"
#include "players/player.h"
#include "players/playerentity.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"
#include "world/unit.h"

namespace DropNS {

using Kelvane::Log;

namespace {

// Held as a double, so multiplying a chunk coordinate by it cannot overflow an integer.
constexpr double CHUNK_PIXELS = WorldNS::CHUNK_UNITS * WorldNS::UNIT_PIXELS;

double CentreDistance(const EntityNS::Active& a, const EntityNS::Active& b)
{
    const double dx = (a.x + a.width / 2) - (b.x + b.width / 2);
    const double dy = (a.y + a.height / 2) - (b.y + b.height / 2);
    return std::sqrt(dx * dx + dy * dy);
}

// "x", "y" and "disappearTime" of a record: an integer or a real, anything else 0.
double RecordNumber(const Kelvane::Json& record, const char* key)
{
    const Kelvane::Json* value = record.TryGetMember(key);
    return value && value->IsNumber() ? value->ToDouble() : 0.0;
}

// The stack of a record: "itemStack" in the stack's JSON form, or, in records of old files,
// "item" in the legacy item-entity form. Null when neither gives an item.
std::shared_ptr<ItemStack> RecordStack(const Kelvane::Json& record)
{
    if (const Kelvane::Json* json = record.TryGetMember("itemStack")) return ItemStack::CreateFromSavedJson(*json);
    if (const Kelvane::Json* legacy = record.TryGetMember("item")) {
        SPIE slot;
        SPIE::FromJson(*legacy, slot);
        return LegacyToStack(slot);
    }
    return nullptr;
}

} // namespace

// The collider is kept twice: the base class sweeps with it, while m_entityCollider is asked
// whether a drop's area is loaded.
DropServer::DropServer(WorldNS::ChunkManager& chunks, EntityNS::EntityCollider& collider, PlayerNS::Player& players)
    : Drop(true, &collider), m_chunks(chunks), m_entityCollider(collider), m_players(players)
{
}

DropServer::~DropServer() = default;

// Unlike ForEachLive, this also visits drops that were added but are not live yet.
template <class F>
void DropServer::ForEachInUse(F&& f)
{
    for (int32_t i = m_table.Head(); i != -1;) {
        const auto& entry = m_table.EntryAt(i);
        // Read before the callback runs, because the callback may remove this drop and with it the
        // entry's link.
        const int32_t next = entry.next;
        if (entry.alive && entry.object != nullptr &&
            (entry.state == EntityNS::ENTRY_ADDED || entry.state == EntityNS::ENTRY_LIVE))
            f(*entry.object);
        i = next;
    }
}

// ---- making drops ----------------------------------------------------------------------------

Entity* DropServer::CreateDrop(int32_t itemId, int32_t count, int32_t pickupDelay, double x, double y, double speedX,
                               double speedY)
{
    // Makes at most one stack: a count of 500 for an item with a maximum of 99 gives a single drop
    // of 99, and the rest is not made. An item maximum below 1 counts as 1. An unknown item or a
    // count of 0 or less gives null.
    if (count <= 0 || g_itemRegistry == nullptr) return nullptr;
    const auto it = g_itemRegistry->items.find(itemId);
    if (it == g_itemRegistry->items.end() || !it->second) return nullptr;
    const Item* item = it->second.get();
    const int32_t max = item->maxStackSize > 1 ? item->maxStackSize : 1;
    return CreateDrop(ItemStack::Create(item, count < max ? count : max), pickupDelay, x, y, speedX, speedY);
}

// The drop shares the given stack rather than copying it, so a later change through the caller's
// pointer also changes what the drop carries.
Entity* DropServer::CreateDrop(const std::shared_ptr<ItemStack>& stack, int32_t pickupDelay, double x, double y,
                               double speedX, double speedY)
{
    if (!stack || stack->GetStackSize() <= 0) return nullptr;
    // A position or speed that is not finite would never move, save or draw sensibly.
    if (!std::isfinite(x) || !std::isfinite(y)) return nullptr;
    // A bad speed is replaced by rest, whereas a bad position above refuses the drop, since there
    // is no sensible place to put it.
    if (!std::isfinite(speedX)) speedX = 0.0;
    if (!std::isfinite(speedY)) speedY = 0.0;
    // A negative delay must become 0: StepMotion counts down only above 0, while FindTarget and
    // PickUp want exactly 0, so a delay of -5 would bar the drop from players for good.
    return &Create(false, pickupDelay < 0 ? 0 : pickupDelay, stack, x, y, speedX, speedY);
}

// ---- the tick ----------------------------------------------------------------------------------

void DropServer::Tick()
{
    // The order matters. The locator is refilled after the free move and before Update, and
    // merging comes last because UpdateAI cleared the standing bits and MergeNearby needs the ones
    // the sweep set.
    Prepare();
    UpdateAI();
    RebuildLocator();
    Update();
    MergeNearby();
}

void DropServer::UpdateAI()
{
    ForEachLive([this](Entity& drop) {
        if (drop.HasControl(EntityNS::CONTROL_INACTIVE)) return;
        UpdateDrop(drop);
        CountTick(drop);
        // A frozen drop takes no sub-steps either: they would replay an old path.
        if (drop.HasControl(EntityNS::CONTROL_OUT_OF_LOADED)) drop.subSteps = 0;
    });
    // The second movement pass: the free move the sweep then corrects. A drop whose area is not
    // loaded stands still.
    ForEachLive([](Entity& drop) {
        if (drop.HasControl(EntityNS::CONTROL_INACTIVE | EntityNS::CONTROL_OUT_OF_LOADED)) return;
        // Must come before the bits are cleared and the drop moves: SyncToSessions compares the
        // stored standing bit with the new one to notice a landing or a take-off.
        drop.StorePrevious();
        // Cleared so that contacts from the last tick do not outlive it; the sweep sets those that
        // still hold.
        drop.stateBits &= static_cast<uint8_t>(~(EntityNS::STATE_STAND | EntityNS::STATE_COL_TOP |
                                                 EntityNS::STATE_COL_LEFT | EntityNS::STATE_COL_RIGHT |
                                                 EntityNS::STATE_COL_OVER));
        drop.x += drop.spx;
        drop.y += drop.spy;
    });
}

void DropServer::UpdateDrop(Entity& drop)
{
    // Age counts before the loaded test, so a drop in an unloaded area still runs out. Step 18000
    // is the last one it survives, and step 18001 removes it.
    if (++drop.age > LIFETIME) {
        Remove(drop);
        return;
    }
    const bool loaded = m_entityCollider.IsAreaLoaded(drop);
    // Set afresh on each step, so a frozen drop moves again once its area is loaded. While frozen
    // it neither searches, falls nor counts down its pick-up delay.
    drop.SetControl(EntityNS::CONTROL_OUT_OF_LOADED, !loaded);
    if (!loaded) return;
    Step(drop);
}

PlayerNS::Entity* DropServer::ResolvePlayer(const UNIQUE_ENTITY& handle) const
{
    return handle.entityID != 0 ? m_players.Resolve(handle) : nullptr;
}

void DropServer::Step(Entity& drop)
{
    // Saved before FindTarget, which may clear the target and then choose the same player again.
    // Comparing against this copy shows a change only when the player really differs.
    drop.lastTarget = drop.target;
    FindTarget(drop);
    const PlayerNS::Entity* player = ResolvePlayer(drop.target);
    if (StepMotion(drop, player, m_chunks)) Burn(drop);
}

void DropServer::FindTarget(Entity& drop)
{
    // A player who is gone is let go at once, on any tick, without waiting for the next search.
    if (drop.target.entityID != 0 && ResolvePlayer(drop.target) == nullptr) {
        drop.target = UNIQUE_ENTITY();
        drop.attracted = false;
    }
    // A new search runs on every fourth tick; on the three between, the drop keeps the target it
    // has.
    if (drop.pickupDelay != 0 || drop.time % 4 != 0) return;
    // Cleared before the search, so the pull ends when nobody qualifies any more, for instance
    // because the backpack filled up or the player walked off.
    drop.attracted = false;
    drop.target = UNIQUE_ENTITY();
    // The square around the centre is a coarse filter; the distance test below decides. Passing
    // players replace one another in the order of the results, so the last one is kept, not the
    // nearest.
    m_chunks.SearchByRect(WorldNS::LOCATOR_PLAYER, m_results, TARGET_SEARCH, TARGET_SEARCH,
                          drop.CentreX() - TARGET_SEARCH / 2, drop.CentreY() - TARGET_SEARCH / 2);
    PlayerNS::Entity* kept = nullptr;
    for (WorldNS::LocatorHandle key : m_results) {
        PlayerNS::Entity* player = m_players.Resolve(EntityNS::EntityOfLocatorHandle(key));
        if (player == nullptr || player->dying) continue;
        if (player->backpackInventory->CanAddItemStack(drop.itemStack) && CentreDistance(*player, drop) < TARGET_RANGE)
            kept = player;
    }
    if (kept == nullptr) return;
    // Target and flag are set together because StepMotion pulls only when both are present.
    drop.target = UNIQUE_ENTITY{kept->entityID, kept->uniqueID};
    drop.attracted = true;
}

void DropServer::Burn(Entity& drop)
{
    // The event comes first because it reads the drop's place and size, which belong to a record
    // about to be removed.
    if (m_events) m_events->Burn(drop.CentreX(), drop.CentreY(), drop.width, drop.height);
    Remove(drop);
}

void DropServer::RebuildLocator() { EntityNS::RebuildLocator(m_chunks, WorldNS::LOCATOR_DROP, *this); }

void DropServer::MergeNearby()
{
    ForEachLive([this](Entity& p) {
        // The search covers the drop's own box, so it can also return the drop itself, which is
        // skipped below along with handles that no longer resolve.
        m_chunks.SearchByRect(WorldNS::LOCATOR_DROP, m_results, p.width, p.height, p.x, p.y);
        for (WorldNS::LocatorHandle key : m_results) {
            Entity* c = Resolve(EntityNS::EntityOfLocatorHandle(key));
            if (c == nullptr || c == &p) continue;
            const bool pStands = p.HasState(EntityNS::STATE_STAND), cStands = c->HasState(EntityNS::STATE_STAND);
            // Two standing drops may merge, and so may two airborne ones that are both rising.
            // Falling pairs wait until they have landed.
            if (!((pStands && cStands) || (!pStands && !cStands && p.spy < 0.0 && c->spy < 0.0))) continue;
            ItemStack& into = *p.itemStack;
            ItemStack& from = *c->itemStack;
            // The larger drop absorbs the smaller: two drops that cannot become one would
            // otherwise pass items back and forth every tick, and be sent again every tick.
            if (into.GetStackSize() < from.GetStackSize()) continue;
            // With stacks of 90 and 20 and a merge count of 9, the drops end at 99 and 11, and the
            // 11 stays a drop of its own.
            const int f = into.GetMergeCount(from);
            if (f <= 0) continue;
            const int32_t before = into.GetStackSize();
            into.SetStackSize(into.GetStackSize() + f);
            from.SetStackSize(from.GetStackSize() - f);
            // Marks the drop to be sent again, since the state packet carries no item count.
            if (into.GetStackSize() != before) p.stackChanged = true;
            c->stackChanged = true;
            // A drop that gave up only part of its stack stays; an emptied one must go, as a drop
            // is expected to carry something.
            if (from.GetStackSize() == 0) Remove(*c);
        }
    });
}

void DropServer::SyncToSessions(SyncHost& host)
{
    host.CollectDropSessions(m_sessions);
    for (const SyncSession& s : m_sessions) {
        if (s.known == nullptr) continue;
        EntityNS::KnownEntityTable& known = *s.known;
        // Starts a new round of marks: drops found below are marked, and whatever is left unmarked
        // at the end is removed on the client.
        known.BeginPass();
        // The view is in units and the locator in pixels, hence the factor 16: a view starting at
        // unit 10 starts at pixel 160.
        m_chunks.SearchByRect(WorldNS::LOCATOR_DROP, m_results, s.view.w * 16, s.view.h * 16, s.view.x * 16.0,
                              s.view.y * 16.0);
        for (WorldNS::LocatorHandle key : m_results) {
            Entity* drop = Resolve(EntityNS::EntityOfLocatorHandle(key));
            if (drop == nullptr) continue;
            // Fetched before MarkKnown, which records the drop as known and would hide that the
            // client still needs its creation.
            const EntityNS::KnownEntityTable::Record* before = known.Get(drop->entityID);
            // A record of another drop that held the same index also needs the creation: the
            // client replaces the copy it holds for the index.
            if (before == nullptr || before->state != EntityNS::KnownEntityTable::KNOWN ||
                before->uniqueID != drop->uniqueID || drop->stackChanged) {
                // The creation has to precede the state packet, since the client ignores a state
                // whose index has no copy.
                WriteCreate(*drop, host.BeginPacket(s, PACKET_CREATE));
                host.EndPacket(s);
            }
            if (known.MarkKnown(drop->entityID, drop->uniqueID) == nullptr) continue;
            // The XOR leaves the standing bit set when exactly one of the two states has it, so
            // both landing and losing the ground count.
            const bool standChanged =
                ((drop->stateBits ^ drop->previous.stateBits) & EntityNS::STATE_STAND) != 0;
            // State goes out when the target changed, on each tick of a pull and when standing
            // changed. In between, the client runs the same motion by itself and needs no packet.
            if (drop->lastTarget != drop->target || drop->attracted || standChanged) {
                WriteState(*drop, host.BeginPacket(s, PACKET_SYNC));
                host.EndPacket(s);
            }
        }
        // These drops left the view or no longer exist; the client is told the same in both cases.
        known.ForEachUnseen([&](int32_t index) {
            WriteRemove(index, host.BeginPacket(s, PACKET_REMOVE));
            host.EndPacket(s);
        });
    }
    // Cleared after the last session: doing it inside the loop would hide the change from the
    // sessions that follow.
    ForEachLive([](Entity& drop) { drop.stackChanged = false; });
}

// ---- pick-up -------------------------------------------------------------------------------------

int32_t DropServer::PickUp(Entity& drop, PlayerNS::Entity& player)
{
    // A drop already taken, merged or burnt no longer resolves: nobody takes it again.
    if (Resolve(UNIQUE_ENTITY{drop.entityID, drop.uniqueID}) != &drop) return 0;
    if (drop.pickupDelay != 0 || player.dying || !drop.itemStack) return 0;
    // Size and id are read before the stack is handed over, because the drop may be removed or
    // carry another stack by the time they are used.
    const int32_t n = drop.itemStack->GetStackSize();
    const int32_t itemId = drop.itemStack->ItemId();
    std::shared_ptr<ItemStack> remainder = player.backpackInventory->AddItemStack(drop.itemStack);
    int32_t taken;
    if (!remainder) {
        Remove(drop);
        taken = n;
    } else {
        // From a stack of 30 with a remainder of 12, 18 were taken. A remainder of 30 means
        // nothing was taken, and the drop stays unchanged.
        taken = n - remainder->GetStackSize();
        // A creative player's remainder goes with the drop, but only when something was taken:
        // a full backpack leaves the drop where it lies.
        if (taken > 0 && player.gameMode == GAME_MODE_CREATIVE) {
            Remove(drop);
        } else if (taken > 0) {
            // The drop goes on with what did not fit, and the flag makes the next sync send it
            // again with the new count.
            drop.itemStack = std::move(remainder);
            drop.stackChanged = true;
        }
    }
    // The tip appears 8 pixels above the player's top edge, the sound at the player's centre; a
    // pick-up that took nothing gives neither.
    if (taken > 0 && m_events) {
        m_events->ItemTip(itemId, taken, player.x + player.width / 2, player.y - 8);
        m_events->PlayPop(player.x + player.width / 2, player.y + player.height / 2);
    }
    return taken > 0 ? taken : 0;
}

int32_t DropServer::PickUpTouchingDrops(PlayerNS::Entity& player)
{
    if (player.dying) return 0;
    // The search fills the list PickUp leaves alone.
    m_chunks.SearchByRect(WorldNS::LOCATOR_DROP, m_results, player.width, player.height, player.x, player.y);
    // Adds up items, not drops: taking stacks of 5 and 12 returns 17.
    int32_t taken = 0;
    for (WorldNS::LocatorHandle key : m_results)
        if (Entity* drop = Resolve(EntityNS::EntityOfLocatorHandle(key))) taken += PickUp(*drop, player);
    return taken;
}

// ---- chunk records -------------------------------------------------------------------------------

void DropServer::SaveChunkDrops(int32_t cx, int32_t cy, bool removing, std::vector<Kelvane::Json>& out)
{
    const double left = static_cast<double>(cx) * CHUNK_PIXELS;
    const double top = static_cast<double>(cy) * CHUNK_PIXELS;
    unsigned lost = 0;
    // Drops made this tick are not live yet but belong to the chunk all the same.
    ForEachInUse([&](Entity& drop) {
        const double x = drop.CentreX(), y = drop.CentreY();
        // The lower edge belongs to the chunk and the upper one does not, so a drop exactly on a
        // border is saved by one chunk and not by both neighbours.
        if (!(x >= left && x < left + CHUNK_PIXELS && y >= top && y < top + CHUNK_PIXELS)) return;
        if (out.size() < MAX_CHUNK_RECORDS && drop.itemStack) {
            try {
                Kelvane::Json record = Kelvane::Json::MakeObject(4);
                record["x"] = x;
                record["y"] = y;
                // Despite its key, the value is the number of ticks already lived, and
                // RestoreChunkDrops reads it back as the age.
                record["disappearTime"] = static_cast<int>(drop.age);
                record["itemStack"] = drop.itemStack->ToJson();
                out.push_back(std::move(record));
            } catch (const std::exception& e) {
                // The exception is caught per drop, so one that cannot be written is counted and
                // the others are still saved.
                Log::ServerWarn("Chunk(%d,%d): a drop could not be saved: %s", cx, cy, e.what());
                ++lost;
            }
        } else {
            ++lost;
        }
        // With removing set, the drop goes whether or not its record could be written.
        if (removing) Remove(drop);
    });
    if (lost > 0) Log::ServerWarn("Chunk(%d,%d): %u drops were not saved.", cx, cy, lost);
}

int32_t DropServer::RestoreChunkDrops(int32_t cx, int32_t cy, const std::vector<Kelvane::Json>& records)
{
    const double left = static_cast<double>(cx) * CHUNK_PIXELS;
    const double top = static_cast<double>(cy) * CHUNK_PIXELS;
    int32_t made = 0;
    unsigned skipped = 0;
    size_t read = 0;
    for (const Kelvane::Json& record : records) {
        if (read++ >= MAX_CHUNK_RECORDS) {
            // Counts all the records past the limit at once: with 10 too many, the first one past
            // it adds 10 and ends the loop.
            skipped += static_cast<unsigned>(records.size() - MAX_CHUNK_RECORDS);
            break;
        }
        std::shared_ptr<ItemStack> stack;
        try {
            stack = RecordStack(record);
        } catch (const std::exception& e) {
            // The stack is still null after an exception, so the test below counts the record as
            // skipped.
            Log::ServerWarn("Chunk(%d,%d): a saved drop is damaged: %s", cx, cy, e.what());
        }
        if (!stack) {
            ++skipped;
            continue;
        }
        // A centre outside the chunk (a file edited by hand) is brought to its edge: the drop is
        // kept, in the chunk whose file holds it.
        double x = RecordNumber(record, "x"), y = RecordNumber(record, "y");
        // The negated tests also catch NaN. The upper edge is lowered by 1 because that edge
        // already belongs to the next chunk, which would otherwise save the drop.
        if (!(x >= left)) x = left;
        if (!(x < left + CHUNK_PIXELS)) x = left + CHUNK_PIXELS - 1;
        if (!(y >= top)) y = top;
        if (!(y < top + CHUNK_PIXELS)) y = top + CHUNK_PIXELS - 1;
        const double age = std::trunc(RecordNumber(record, "disappearTime"));
        // The record holds neither speed nor pick-up delay, so a restored drop starts at rest and
        // can be taken at once.
        Entity& drop = Create(true, 0, std::move(stack), x, y, 0.0, 0.0);
        // Limits the age to 0 through LIFETIME before the cast. Negative values and NaN become 0;
        // a huge one becomes 18000, and the drop is removed on its next step.
        drop.age = age > 0.0 ? (age < LIFETIME ? static_cast<int32_t>(age) : LIFETIME) : 0;
        ++made;
    }
    if (skipped > 0) Log::ServerWarn("Chunk(%d,%d): %u saved drops could not be brought back.", cx, cy, skipped);
    return made;
}

} // namespace DropNS
