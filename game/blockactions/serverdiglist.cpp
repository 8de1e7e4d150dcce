/*
 * Tracks digs as records keyed by unit and layer, and breaks a block only when the record's own
 * progress has reached the hardness. Dig, Stop and Finish change a record on a player's request,
 * Update moves the records on by one tick, and SendStages tells the clients about the cracks. All
 * of them share one vector. A record ends in steps: it is marked stopped, SendStages then sets
 * changed, and the next Update erases it, so SendStages has to run between Updates or ended
 * records pile up.
 */
#include "blockactions/serverdiglist.h"

#include <algorithm>

#include "blockactions/actionserver.h"
#include "blockactions/toolcheck.h"
#include "blocks/blockdata.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
#include "items/itemregistry.h"
#include "items/slot.h"
#include "players/digtool.h"
#include "players/player.h"
#include "players/playerentity.h"
#include "utils/kvbytestream.h"
#include "world/chunkloaderhost.h"
#include "world/sessionview.h"
#include "world/worldmap.h"

namespace {

constexpr int32_t DIG_STAGE_PACKET = 50;

// The far edges are exclusive: with x 10 and w 5, columns 10 to 14 are in view. The 64-bit sums
// keep a rectangle near the int32 limit from overflowing.
bool InView(const WorldNS::ViewRect& v, int32_t x, int32_t y)
{
    return int64_t(x) >= v.x && int64_t(x) < int64_t(v.x) + v.w && int64_t(y) >= v.y && int64_t(y) < int64_t(v.y) + v.h;
}

} // namespace

ServerDigList::ServerDigList(BlockNS::ActionServer& actions, PlayerNS::Player& players)
    : m_actions(actions), m_players(players)
{
}

DigProgressRecord* ServerDigList::Find(int32_t x, int32_t y, bool front)
{
    for (DigProgressRecord& r : m_records)
        if (r.Is(x, y, front)) return &r;
    return nullptr;
}

PlayerNS::Entity* ServerDigList::LivePlayer(const UNIQUE_ENTITY& handle) const
{
    return m_players.Table().Resolve(handle);
}

int32_t ServerDigList::BlockAt(int32_t x, int32_t y, bool front) const
{
    const WorldNS::Unit* u = m_actions.Map().Chunks().FindUnit(x, y);
    if (!u) return 0;
    return static_cast<int32_t>(front ? u->FrontID() : u->WallID());
}

// A wall need only be present. A front must also resolve to an origin, and a tile with a tree
// directly above it is refused; when the unit at y - 1 is not found, that counts as no tree.
bool ServerDigList::Diggable(int32_t x, int32_t y, bool front) const
{
    WorldNS::WorldMap& map = m_actions.Map();
    if (!front) return BlockAt(x, y, false) > 0;
    const int32_t id = BlockAt(x, y, true);
    if (id <= 0) return false;
    // A tile that carries a tree is dug only once the tree is gone, as the client decides.
    const WorldNS::Unit* above = map.Chunks().FindUnit(x, y - 1);
    if (map.Block(id).type == BlockNS::TILE && above && above->HasFront() &&
        map.Block(static_cast<int>(above->FrontID())).treeId > 0)
        return false;
    int ox = x, oy = y;
    return map.ResolveFrontOrigin(ox, oy);
}

// A front is marked over its whole area from its origin, as it may cover several units. A wall, an
// empty front or one without an origin falls back to the surroundings of the unit itself, so
// something is marked in every case.
void ServerDigList::ResendUnit(int32_t x, int32_t y, bool front)
{
    WorldNS::WorldMap& map = m_actions.Map();
    int ox = x, oy = y;
    const int32_t id = BlockAt(x, y, true);
    if (front && id > 0 && map.ResolveFrontOrigin(ox, oy))
        map.MarkFrontAreaChanged(ox, oy, BlockAt(ox, oy, true));
    else
        map.MarkNeighboursChanged(x, y);
}

// Makes room for one more record: with 4 running, the first one found is stopped, which leaves 3
// plus the new one. New records are appended, so list order stands for age. Stopped records do not
// count, as they are already on their way out.
void ServerDigList::EvictOldestOf(const UNIQUE_ENTITY& player)
{
    int count = 0;
    DigProgressRecord* oldest = nullptr;
    for (DigProgressRecord& r : m_records)
        if (!r.stopped && r.player == player) {
            ++count;
            if (!oldest) oldest = &r;
        }
    if (count < MAX_RECORDS_PER_PLAYER || !oldest) return;
    // Its crack is cleared on the clients by the stage sent as it goes.
    oldest->stopped = 1;
    oldest->stage = 0;
}

ServerDigList::Result ServerDigList::Dig(PlayerNS::Entity& player, int32_t x, int32_t y, bool front, int32_t cell)
{
    WorldNS::WorldMap& map = m_actions.Map();
    if (!map.IsUnitLoaded(x, y)) return NOT_LOADED;
    Slot* slot = cell >= 0 && cell < BlockNS::ActionServer::BACKPACK_CELLS ? player.backpackInventory->FindSlot(cell) : nullptr;
    ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
    // The order of the tests below matters: the id is known to be positive and the stack to exist
    // before map.Block(id) and *stack are used.
    Result refusal = DONE;
    const int32_t id = BlockAt(x, y, front);
    if (!PlayerNS::UnitWithinReach(player, x, y))
        refusal = OUT_OF_REACH;
    else if (id <= 0)
        refusal = NO_BLOCK;
    else if (!stack)
        refusal = BAD_CELL;
    else if (!Diggable(x, y, front))
        refusal = UNBREAKABLE;
    else if (!PlayerNS::ToolDigsBlock(*stack, map.Block(id)))
        refusal = WRONG_TOOL;
    if (refusal != DONE) {
        if (slot) slot->SetReplaced(true);
        return refusal;
    }

    const PlayerNS::DigLevels levels = PlayerNS::ReadDigLevels(*stack);
    const UNIQUE_ENTITY handle = player.GetKeyValue();
    DigProgressRecord* r = Find(x, y, front);
    if (r && r->stopped) {
        // A record that ended (its block broken, or given way) is not resumed: a dig starts afresh,
        // from the stage the clients were last told.
        const int32_t sent = r->sentStage;
        *r = DigProgressRecord();
        r->x = x;
        r->y = y;
        r->front = front ? 1 : 0;
        r->sentStage = sent;
        EvictOldestOf(handle);
    } else if (!r) {
        EvictOldestOf(handle);
        // Eviction only marks a record and moves nothing, but emplace_back may reallocate the
        // list, so r is taken from it afterwards.
        m_records.emplace_back();
        r = &m_records.back();
        r->x = x;
        r->y = y;
        r->front = front ? 1 : 0;
    }
    // A running record arrives here with its progress kept, so repeated digs carry on, and a dig
    // by another player takes the record over together with that progress. Resetting idleTicks is
    // what keeps Update from letting the dig decay.
    r->stopped = 0;
    r->player = handle;
    r->slot = cell;
    r->mode = 0;
    r->idleTicks = 0;
    r->silkTouch = levels.silkTouch;
    r->fortune = levels.fortune;
    r->speed = PlayerNS::DigSpeed(player, *stack, levels.efficiency);
    return DONE;
}

ServerDigList::Result ServerDigList::Stop(PlayerNS::Entity& player, int32_t x, int32_t y, bool front)
{
    DigProgressRecord* r = Find(x, y, front);
    if (!r || r->stopped) return NO_RECORD;
    if (r->player != player.GetKeyValue()) return NOT_OWNER;
    // A repeated stop returns here, so the tool is not worn twice for the same progress.
    if (r->mode == 1) return DONE;
    r->mode = 1;
    r->finished = 0;
    r->finishWait = 0;
    ApplyToolWear(*r);
    return DONE;
}

ServerDigList::Result ServerDigList::Finish(PlayerNS::Entity& player, int32_t x, int32_t y, bool front)
{
    DigProgressRecord* r = Find(x, y, front);
    Result refusal = DONE;
    if (!r || r->stopped)
        refusal = NO_RECORD;
    else if (r->player != player.GetKeyValue())
        refusal = NOT_OWNER;
    else if (!PlayerNS::UnitWithinReach(player, x, y))
        refusal = OUT_OF_REACH;
    if (refusal != DONE) {
        // The client took the block away already: it gets it back.
        ResendUnit(x, y, front);
        return refusal;
    }
    const int32_t id = BlockAt(x, y, front);
    if (id <= 0) return NO_BLOCK;
    if (r->mode == 0 && r->progress >= static_cast<float>(m_actions.Map().Block(id).hardness)) {
        Break(*r);
        return DONE;
    }
    // The finish is kept for Update to complete. With hardness 100 and speed 4, a record at 30
    // passes 100 on the 18th tick and breaks; one at 10 is only at 90 on the 20th tick, so it is
    // given up and decays. Setting mode to 0 also turns a decaying record back into a digging one.
    r->finished = 1;
    r->finishWait = FINISH_WAIT_TICKS;
    r->mode = 0;
    return WAITING;
}

// Callers compare progress with the hardness first, as nothing is tested here. Wear is taken from
// the record's progress, and the record itself stays in the list until a later Update.
void ServerDigList::Break(DigProgressRecord& r)
{
    BlockNS::DestroyParameter p;
    p.silkTouch = r.silkTouch;
    p.fortune = r.fortune;
    WorldNS::WorldMap& map = m_actions.Map();
    if (r.front) {
        int ox = r.x, oy = r.y;
        if (map.ResolveFrontOrigin(ox, oy)) m_actions.DestroyFront(ox, oy, p);
    } else {
        m_actions.RemoveWall(r.x, r.y, p);
    }
    ApplyToolWear(r);
    r.stopped = 1;
    r.finished = 0;
    r.stage = 0;
}

void ServerDigList::Update()
{
    // A record goes once the stage sent after it ended told the clients (a packet may end it
    // between two ticks' stage sends).
    m_records.erase(std::remove_if(m_records.begin(), m_records.end(),
                                   [](const DigProgressRecord& r) { return r.stopped != 0 && r.changed != 0; }),
                    m_records.end());
    const bool effectTick = m_tick % EFFECT_PERIOD == 0;
    // Break may destroy blocks whose cascades touch other records: walk by index over a list
    // that does not grow here.
    for (size_t k = 0; k < m_records.size(); ++k) {
        DigProgressRecord& r = m_records[k];
        if (r.stopped) continue;
        const int32_t id = BlockAt(r.x, r.y, r.front != 0);
        if (id <= 0) {
            r.stopped = 1;
            continue;
        }
        const BlockNS::BlockData& b = m_actions.Map().Block(id);
        const float h = static_cast<float>(b.hardness);
        // A waiting finish is exempt from these two tests: finishWait limits it instead, and its
        // owner is looked up once the progress is full. Otherwise the 21st tick without a Dig
        // turns the record to decay.
        if (r.mode == 0 && !r.finished && !LivePlayer(r.player)) r.mode = 1;
        if (r.mode == 0 && !r.finished && ++r.idleTicks > IDLE_TICKS) r.mode = 1;
        if (r.mode == 0) {
            r.progress += r.speed;
            // Progress is held at the hardness: without a finish from the player the block is not
            // broken.
            if (r.progress >= h) {
                r.progress = h;
                if (r.finished) {
                    PlayerNS::Entity* owner = LivePlayer(r.player);
                    if (owner && PlayerNS::UnitWithinReach(*owner, r.x, r.y)) {
                        Break(r);
                        continue;
                    }
                    r.finished = 0;
                    r.mode = 1;
                    ResendUnit(r.x, r.y, r.front != 0);
                }
            } else {
                if (r.finished && --r.finishWait <= 0) {
                    // The client's finish came far ahead of any progress the tool could make.
                    r.finished = 0;
                    r.mode = 1;
                    ResendUnit(r.x, r.y, r.front != 0);
                } else if (effectTick) {
                    m_actions.EmitBlockParticles(r.x, r.y, 1, r.front != 0);
                    m_actions.PlayBlockSound(r.x, r.y, id);
                }
            }
        } else {
            // Decay from full takes 256 ticks whatever the hardness: at hardness 512 each tick
            // removes 2, and the last step sets 0 and ends the record.
            const float d = h / 256.0f;
            if (r.progress > d) {
                r.progress -= d;
                if (r.progress == 0.0f) r.stopped = 1;
            } else {
                r.progress = 0.0f;
                r.stopped = 1;
            }
            if (effectTick) m_actions.EmitBlockParticles(r.x, r.y, 1, r.front != 0);
        }
        r.stage = DigCrackStage(r.progress, b.hardness);
    }
    ++m_tick;
}

void ServerDigList::SendStages(WorldNS::ChunkLoaderHost& host)
{
    std::vector<WorldNS::ServerSession> sessions;
    bool collected = false;
    for (DigProgressRecord& r : m_records) {
        // A stopped record passes even with an unchanged stage, because it has to get its changed
        // mark here before Update may erase it.
        if (!r.stopped && r.stage == r.sentStage) continue;
        // A record that ends takes its crack away with it; then it may go.
        const int32_t stage = r.stopped ? 0 : r.stage;
        if (r.stopped) r.changed = 1;
        if (r.stopped && r.sentStage == 0) continue;
        r.sentStage = stage;
        if (!collected) {
            host.CollectSessions(sessions);
            collected = true;
        }
        for (const WorldNS::ServerSession& s : sessions) {
            if (s.state != WorldNS::SESSION_IN_GAME || !s.view || !InView(s.view->clientView, r.x, r.y)) continue;
            Kelvane::ByteStream& out = host.BeginPacket(s, DIG_STAGE_PACKET);
            out.WriteVarInt(r.x);
            out.WriteVarInt(r.y);
            out.Write<uint8_t>(r.front);
            out.WriteVarInt(stage);
            host.EndPacket(s);
        }
    }
}

// Wears the item that lies in the recorded cell now, which may differ from the one the dig began
// with; an empty cell or one without a tool costs nothing.
void ServerDigList::ApplyToolWear(const DigProgressRecord& record)
{
    PlayerNS::Entity* player = LivePlayer(record.player);
    if (!player || player->gameMode == GAME_MODE_CREATIVE) return;
    if (record.slot < 0 || record.slot >= player->backpackInventory->GetSlotCount()) return;
    Slot* slot = player->backpackInventory->FindSlot(record.slot);
    ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
    if (!stack || !g_itemRegistry) return;
    const int32_t itemId = stack->ItemId();
    if (itemId <= 0 || itemId > g_itemRegistry->ItemCount()) return;
    const ItemTypeData& row = g_itemRegistry->Row(itemId);
    // Only tools wear; blocks and materials dug with stay whole.
    if (row.type != TOOLS || row.isNoLoss || stack->GetItem().maxDurable <= 0) return;
    // A progress of 90 costs 1.5 durability before any sparing.
    const double amount = static_cast<double>(record.progress) / 60.0;
    if (!(amount > 0.0)) return;
    if (ToolNS::WearToolInSlot(*slot, amount)) {
        if (SoundSender* sounds = m_actions.GetServices().sounds)
            PlaySoundAt(sounds, player->x + player->width / 2, player->y + player->height / 2, g_sounds.broken, false);
    }
}
