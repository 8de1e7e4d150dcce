#include "blockactions/actionserver.h"

#include <algorithm>
#include <cmath>

#include "blockactions/blockanimationlist.h"
#include "blockactions/blockentityhost.h"
#include "blockactions/clickparameter.h"
#include "blockactions/dropcreator.h"
#include "blockactions/liquidsimulator.h"
#include "npcs/npcbodies.h"
#include "blockactions/nativebehaviours.h"
#include "blockactions/toolcheck.h"
#include "blockentities/machines.h"
#include "blockactions/trackedblocklist.h"
#include "blocks/blockdata.h"
#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
#include "effects/effectbroadcaster.h"
#include "effects/soundnames.h"
#include "effects/soundsender.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/legacyslot.h"
#include "items/slot.h"
#include "players/playerref.h"
#include "utils/kvlog.h"
#include "blockactions/wiresystem.h"
#include "players/digtool.h"
#include "players/player.h"
#include "players/playerentity.h"
#include "world/worldclock.h"
#include "world/worlddata.h"
#include "world/worldmap.h"

namespace BlockNS {

namespace {

// Destroy cascades deeper than this stop: a crafted chain of hanging furniture cannot exhaust the
// stack.
constexpr int MAX_CASCADE_DEPTH = 256;
// Fortune beyond any enchantment's level: a count is never sized by a value a stack brings in.
constexpr int32_t MAX_FORTUNE = 15;

double Draw01() { return GameRandomDraw() / 65536.0; }

void LogUnloaded(int x, int y)
{
    Kelvane::Log::Error("Unit(%d,%d) is not exist because chunk(%d,%d) is unloaded.", x, y, WorldNS::ChunkOf(x),
                        WorldNS::ChunkOf(y));
}

} // namespace

ActionServer::ActionServer(const Services& services) : m_services(services) {}

const BlockData* ActionServer::BlockOf(int id) const
{
    if (id <= 0 || id > m_services.map->Blocks().BlockCount()) return nullptr;
    return &m_services.map->Block(id);
}

// ---- fronts -----------------------------------------------------------------------------------

bool ActionServer::PlayerOverlaps(int x, int y) const
{
    if (!m_services.players) return false;
    const double left = 16.0 * x, top = 16.0 * y;
    bool hit = false;
    m_services.players->ForEachLive([&](PlayerNS::Entity& p) {
        if (hit || p.dying) return;
        if (p.x < left + 16.0 && p.x + p.width > left && p.y < top + 16.0 && p.y + p.height > top) hit = true;
    });
    return hit;
}

bool ActionServer::CanSetFront(int x, int y, int id, bool noReplace, bool skipEntityCheck, bool skipSupportCheck)
{
    const BlockData* b = BlockOf(id);
    if (!b) return false;
    if (!Map().CanPlaceFront(x, y, id, noReplace, skipSupportCheck)) return false;
    if (b->collision != SOLID || skipEntityCheck) return true;
    return !PlayerOverlaps(x, y) && !(m_npcs && NpcNS::AnyNpcOverlaps(*m_npcs, 16.0 * x, 16.0 * y, 16.0, 16.0));
}

bool ActionServer::PlaceFront(int x, int y, int id, int32_t placeDir, bool skipSupportCheck, bool showEffect,
                              bool playSound)
{
    if (!CanSetFront(x, y, id, false, false, skipSupportCheck)) return false;
    const BlockData& b = Map().Block(id);
    const WorldNS::WorldMap::Area a = Map().FurnitureArea(x, y, id);
    // Fragile fronts in the way break as if dug: drops, particles and sound, each once.
    for (int i = a.left; i <= a.Right(); ++i)
        for (int j = a.top; j <= a.Bottom(); ++j) {
            int ox = i, oy = j;
            if (Map().ResolveFrontOrigin(ox, oy)) DestroyFront(ox, oy, DestroyParameter::Plain());
        }
    Map().PlaceFront(x, y, id);
    const PlaceParameter parameter{placeDir, 0, 0};
    // A block that carries an entity gets it here unless its own placed behaviour makes it.
    if (b.pOnPlaced.Empty() && b.hasEntity && m_services.entities) {
        try {
            m_services.entities->PlaceEntity(x, y, b.entityKind, b.blockEntityId, parameter);
        } catch (const std::exception& e) {
            ReportHookFailure("PlaceEntity", x, y, e.what());
        }
    }
    // The script hears of the placement once the entity is there.
    bool stands = true;
    const HookRun placed = b.serverVM ? b.serverVM->RunPlaced(x, y, parameter) : HookRun::ABSENT;
    RunScriptHook("OnPlaced", x, y, placed);
    if (placed != HookRun::ABSENT) {
        // The script may have replaced or removed the block (even if it raised later): its native
        // behaviour is then not run.
        int now = 0;
        stands = Map().GetFrontID(x, y, now) == WorldNS::WorldMap::OK && now == id;
    }
    if (stands && !b.pOnPlaced.Empty()) {
        try {
            RunPlacedBehaviour(*this, b.pOnPlaced, x, y, parameter);
        } catch (const std::exception& e) {
            ReportHookFailure("pOnPlaced", x, y, e.what());
        }
    }
    if (b.type == TILE) {
        if (showEffect) EmitBlockParticles(x, y, 1, true);
        static const int nx[4] = {-1, 0, 0, 1};
        static const int ny[4] = {0, -1, 1, 0};
        for (int k = 0; k < 4; ++k) WakeLiquid(x + nx[k], y + ny[k]);
        for (int k = 0; k < 4; ++k) TouchLiquid(x, y, x + nx[k], y + ny[k]);
        if (b.gravity) TrackFalling(x, y);
    }
    if (playSound) PlayPlaceSound(x, y, id);
    return true;
}

void ActionServer::DestroyFront(int x, int y, const DestroyParameter& p)
{
    const WorldNS::Unit* u = Map().Chunks().FindUnit(x, y);
    if (!u || !u->HasFront()) return;
    const int id = static_cast<int>(u->FrontID());
    const BlockData& b = Map().Block(id);
    // A script's OnDestroy takes the place of the native destroy behaviour: the block then goes
    // the default way, entity and all.
    if (HasScriptHook(b.serverVM, ScriptHook::ON_DESTROY)) {
        if (m_cascadeDepth >= MAX_CASCADE_DEPTH) return;
        ++m_cascadeDepth;
        RunScriptHook("OnDestroy", x, y, b.serverVM->RunDestroy(x, y, p));
        --m_cascadeDepth;
        // The hook may have changed the block itself: only the block it was told of goes.
        int now = 0;
        if (Map().GetFrontID(x, y, now) != WorldNS::WorldMap::OK || now != id) return;
        DefaultDestroy(x, y, p);
        return;
    }
    // A block bound to no destroy behaviour stays where it is.
    if (b.pOnDestroy == DEFAULT_DESTROY) {
        DefaultDestroy(x, y, p);
        return;
    }
    if (b.pOnDestroy.Empty() || m_cascadeDepth >= MAX_CASCADE_DEPTH) return;
    ++m_cascadeDepth;
    try {
        RunDestroyBehaviour(*this, b.pOnDestroy, x, y, p);
    } catch (const std::exception& e) {
        ReportHookFailure("pOnDestroy", x, y, e.what());
    }
    --m_cascadeDepth;
}

void ActionServer::DefaultDestroy(int x, int y, const DestroyParameter& p)
{
    if (m_cascadeDepth >= MAX_CASCADE_DEPTH) return;
    int id = 0;
    uint32_t tag = 0;
    if (Map().GetFrontIDTag(x, y, id, tag) != WorldNS::WorldMap::OK || id <= 0) return;
    const BlockData& b = Map().Block(id);

    int amount = 3;
    if (p.boom) amount = (GameRandomDraw() & 1) ? 1 : 0;
    if (p.showEffect && amount > 0) EmitBlockParticles(x, y, amount, true);
    if (p.playSound) PlaySoundAt(x, y, b.soundId, b.soundGroupId);
    bool drops = true;
    if (p.boom) drops = (GameRandomDraw() & 1) == 0;
    if (drops && p.dropItem) DropBlockItems(x, y, id, p.silkTouch, p.fortune);

    WorldNS::ChunkManager& chunks = Map().Chunks();
    if (!p.boom && chunks.IsAreaLoaded(x - 2, y - 2, 4, 4)) {
        auto solid = [&](int i, int j) {
            const WorldNS::Unit* n = chunks.FindUnit(i, j);
            return n && n->HasFront() && Map().Block(static_cast<int>(n->FrontID())).collision == SOLID;
        };
        for (int dx = -1; dx <= 1; ++dx)
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx == 0 && dy == 0) continue;
                const int i = x + dx, j = y + dy;
                if (!(solid(i, j) && solid(i - 1, j) && solid(i, j - 1) && solid(i, j + 1) && solid(i + 1, j))) continue;
                WorldNS::Unit* n = chunks.FindUnit(i, j);
                if (n && (n->word2 & WorldNS::Unit::FRONT_SLOPE)) {
                    n->word2 &= ~WorldNS::Unit::FRONT_SLOPE;
                    chunks.MarkUnitChanged(i, j);
                }
            }
    }

    // Whatever the entity holds is not destroyed with it.
    DropEntityContents(x, y, b);
    if (b.hasEntity) RemoveBlockEntity(x, y, 0, p);
    Map().RemoveFront(x, y);
    ++m_cascadeDepth;
    if (b.type == TILE)
        UpdateAroundArea(x, y, x + 1, y + 1, 15);
    else
        UpdateAroundArea(x - b.width / 2, y - b.height + 1, x + b.width - b.width / 2, y + 1, b.attachable);
    --m_cascadeDepth;
}

void ActionServer::BreakFrontAt(int x, int y, int32_t silkTouch, int32_t fortune)
{
    if (!Map().ResolveFrontOrigin(x, y)) return;
    DestroyParameter p;
    p.silkTouch = silkTouch;
    p.fortune = fortune;
    DestroyFront(x, y, p);
}

bool ActionServer::RemoveFrontAt(int x, int y, const DestroyParameter& p)
{
    if (!Map().ResolveFrontOrigin(x, y)) return false;
    DestroyFront(x, y, p);
    return true;
}

// ---- walls ------------------------------------------------------------------------------------

bool ActionServer::PlaceWall(int x, int y, int id, bool showEffect, bool playSound, bool needNeighbour)
{
    if (!BlockOf(id)) return false;
    if (!Map().CanSetWall(x, y, id, needNeighbour)) return false;
    Map().SetWall(x, y, id);
    if (showEffect) EmitBlockParticles(x, y, 1, false);
    if (playSound) PlayBlockSound(x, y, id);
    return true;
}

void ActionServer::DestroyWall(int x, int y, const DestroyParameter& p)
{
    int id = 0;
    if (Map().GetWallID(x, y, id) != WorldNS::WorldMap::OK) id = 0;
    if (p.showEffect) {
        if (p.boom) {
            if ((GameRandomDraw() & 3) == 0) EmitBlockParticles(x, y, 1, false);
        } else {
            EmitBlockParticles(x, y, 3, false);
        }
    }
    if (id > 0 && p.playSound) {
        const BlockData& b = Map().Block(id);
        PlaySoundAt(x, y, b.soundId, b.soundGroupId);
    }
    if (p.dropItem) {
        bool drops = true;
        if (p.boom) drops = (GameRandomDraw() & 1) == 0;
        if (drops && id > 0) DropBlockItems(x, y, id, p.silkTouch, p.fortune);
    }
    Map().RemoveWall(x, y);
}

bool ActionServer::RemoveWall(int x, int y, const DestroyParameter& p)
{
    const WorldNS::Unit* u = Map().Chunks().FindUnit(x, y);
    if (!u || !u->HasWall()) return false;
    DestroyWall(x, y, p);
    return true;
}

// ---- side effects -----------------------------------------------------------------------------

void ActionServer::MakeDrop(double cx, double cy, int32_t itemId, int32_t count)
{
    // Both draws are taken whether or not a drop can be made, so the generator's order holds.
    const double u1 = Draw01();
    const double u2 = Draw01();
    // A count past a stack's size makes several stacks (fortune on chips), never one oversized.
    CreateDrop(cx, cy, itemId, count, 2.0 * u2 - 1.0, 2.0 * u1 - 3.0);
}

void ActionServer::DropStack(double cx, double cy, const std::shared_ptr<ItemStack>& stack)
{
    const double u1 = Draw01();
    const double u2 = Draw01();
    if (!m_services.drops || !stack) return;
    m_services.drops->CreateDrop(ItemStackPtr(stack), cx, cy, 2.0 * u2 - 1.0, 2.0 * u1 - 3.0, BLOCK_DROP_PICKUP_DELAY);
}

void ActionServer::DropEntityContents(int x, int y, const BlockData& b)
{
    std::shared_ptr<Entity> e = Map().GetSharedBlockEntity(x, y);
    if (!e || !e->Slots() || e->SlotCount() <= 0) return;
    double cx = 0, cy = 0;
    Map().GetFrontCenterXY(x, y, cx, cy);
    SPIE* slots = e->Slots();
    const int n = e->SlotCount();
    if (b.insideDrop && e->kind == KIND_STORAGE && g_itemRegistry && b.itemId >= 1 && b.itemId <= g_itemRegistry->ItemCount() &&
        g_itemRegistry->Row(b.itemId).type == CHESTS) {
        SPIE carried;
        carried.item = ItemNS::CreateEntity(b.itemId, 1);
        auto* chest = dynamic_cast<ItemNS::ItemChestEntity*>(carried.item.get());
        if (chest) {
            // A carried chest never holds another: chests inside drop on their own.
            const int m = std::min(n, ItemNS::ItemChestEntity::SLOT_COUNT);
            for (int i = 0; i < m; ++i) {
                if (slots[i].IsEmpty() || slots[i].item->kind == ItemNS::KIND_CHEST) continue;
                chest->contents->slots[static_cast<size_t>(i)] = slots[i];
                SPIE::Clear(slots[i]);
            }
            DropStack(cx, cy, LegacyToStack(carried));
        }
    }
    for (int i = 0; i < n; ++i) {
        if (slots[i].IsEmpty()) continue;
        DropStack(cx, cy, LegacyToStack(slots[i]));
        SPIE::Clear(slots[i]);
    }
    e->MarkChanged();
}

void ActionServer::RestoreCarriedContents(int x, int y, const ItemStack* stack)
{
    if (!stack || !stack->GetContents()) return;
    std::shared_ptr<Entity> e = Map().GetSharedBlockEntity(x, y);
    if (!e || e->kind != KIND_STORAGE || !e->Slots()) return;
    const ChestContents& contents = *stack->GetContents();
    const int m = std::min(e->SlotCount(), ItemNS::ItemChestEntity::SLOT_COUNT);
    for (int i = 0; i < m; ++i) SPIE::Replace(e->Slots()[i], contents.slots[static_cast<size_t>(i)]);
    e->OnContentsChanged();
}

void ActionServer::DropBlockItems(int x, int y, int id, int32_t silkTouch, int32_t fortune)
{
    const BlockData* bp = BlockOf(id);
    if (!bp) return;
    const BlockData& b = *bp;
    if (b.insideDrop) return;
    fortune = std::max(0, std::min(fortune, MAX_FORTUNE));
    double cx = 0, cy = 0;
    Map().GetFrontCenterXY(x, y, cx, cy);
    if (silkTouch == 0 && b.chanceDrop > 0.0f && b.chanceItemId > 0) {
        const double u = Draw01();
        if (b.chanceDrop + 0.05 * fortune > u) {
            MakeDrop(cx, cy, b.chanceItemId, 1);
            return;
        }
    }
    if (silkTouch > 0 || (!b.isLossyCollection && !b.isChipCollection)) {
        if (b.itemId > 0) MakeDrop(cx, cy, b.itemId, 1);
        return;
    }
    if (b.isChipCollection && b.lossyItemId > 0 && b.chipCount > 0) {
        const int k = std::max(1, static_cast<int>(b.chipCount) + static_cast<int>(GameRandomDraw() % 3) - 1);
        const int count = static_cast<int>(std::ceil(k + k * fortune * 0.125));
        MakeDrop(cx, cy, b.lossyItemId, count);
        return;
    }
    if (b.isLossyCollection && b.lossyItemId > 0) MakeDrop(cx, cy, b.lossyItemId, 1);
}

void ActionServer::UpdateAroundArea(int x0, int y0, int x1, int y1, int32_t sideMask)
{
    if (!Map().Chunks().IsAreaLoaded(x0 - 2, y0 - 2, x1 - x0 + 3, y1 - y0 + 3)) return;
    // Furniture hanging on a removed side: its attach names the side it rests on.
    auto hanging = [&](int i, int j, int32_t restsOn) {
        const WorldNS::Unit* u = Map().Chunks().FindUnit(i, j);
        if (!u || !u->HasFront()) return;
        const BlockData& b = Map().Block(static_cast<int>(u->FrontID()));
        if (b.type != FURNITURE || b.isActAsTile || b.noChainBroken || !(b.attach & restsOn)) return;
        int ox = i, oy = j;
        if (Map().ResolveFrontOrigin(ox, oy)) DestroyFront(ox, oy, DestroyParameter::Plain());
    };
    if (sideMask & 1)
        for (int i = x0; i < x1; ++i) hanging(i, y0 - 1, ATTACH_BOTTOM);
    if (sideMask & 2)
        for (int i = x0; i < x1; ++i) hanging(i, y1, ATTACH_TOP);
    if (sideMask & 4)
        for (int j = y0; j < y1; ++j) hanging(x0 - 1, j, ATTACH_RIGHT);
    if (sideMask & 8)
        for (int j = y0; j < y1; ++j) hanging(x1, j, ATTACH_LEFT);

    for (int i = x0; i < x1; ++i) WakeLiquid(i, y0 - 1);
    for (int j = y0; j < y1; ++j) WakeLiquid(x0 - 1, j);
    for (int j = y0; j < y1; ++j) WakeLiquid(x1, j);

    for (int i = x0; i < x1; ++i) TrackFalling(i, y0 - 1);
    for (int i = x0; i < x1; ++i) TrackFalling(i, y1);
    for (int j = y0; j < y1; ++j) TrackFalling(x0 - 1, j);
    for (int j = y0; j < y1; ++j) TrackFalling(x1, j);
}

void ActionServer::EmitBlockParticles(int x, int y, int amount, bool front)
{
    WorldNS::ChunkManager& chunks = Map().Chunks();
    const WorldNS::Unit* u = chunks.FindUnit(x, y);
    if (!u) {
        LogUnloaded(x, y);
        return;
    }
    if (!m_services.effects || amount <= 0) return;
    if (front && u->HasFront() && u->IsSubUnit()) {
        int ox = x, oy = y;
        chunks.GetOrigin(x, y, ox, oy);
        const WorldNS::Unit* o = chunks.FindUnit(ox, oy);
        if (!o || !o->HasFront()) return;
        x = ox;
        y = oy;
        u = o;
    }
    const int id = static_cast<int>(front ? u->FrontID() : u->WallID());
    if (id <= 0) return;
    const BlockData& b = Map().Block(id);
    if (b.particleColor == 0) return;
    const uint8_t count = static_cast<uint8_t>(std::min(amount, 255));
    if (front) {
        const WorldNS::WorldMap::Area a = Map().FurnitureArea(x, y, id);
        m_services.effects->AddBlockChips(a.left, a.top, a.width, a.height, b.particleColor, count);
    } else {
        m_services.effects->AddBlockChips(x, y, 1, 1, b.particleColor, count);
    }
    m_services.effects->AddBlockChips(x, y, 1, 1, b.particleColor, count);
}

void ActionServer::PlaySoundAt(int x, int y, int32_t soundId, int32_t groupId)
{
    if (!m_services.sounds) return;
    if (soundId > 0)
        m_services.sounds->Add(soundId, x, y, false);
    else if (groupId > 0)
        m_services.sounds->AddFromGroup(groupId, x, y);
}

void ActionServer::PlayBlockSound(int x, int y, int id)
{
    const BlockData* b = BlockOf(id);
    if (b) PlaySoundAt(x, y, b->soundId, b->soundGroupId);
}

void ActionServer::PlayPlaceSound(int x, int y, int id)
{
    const BlockData* b = BlockOf(id);
    if (!b) return;
    if (b->placeSoundId > 0 || b->placeSoundGroupId > 0)
        PlaySoundAt(x, y, b->placeSoundId, b->placeSoundGroupId);
    else
        PlayBlockSound(x, y, id);
}

void ActionServer::TouchLiquid(int x, int y, int nx, int ny)
{
    const WorldNS::Unit* u = Map().Chunks().FindUnit(x, y);
    if (!u || !u->HasFront()) return;
    const BlockData* b = BlockOf(static_cast<int>(u->FrontID()));
    if (!b || b->pOnTouchLiquid.Empty()) return;
    try {
        RunTouchLiquidBehaviour(*this, b->pOnTouchLiquid, x, y, nx, ny);
    } catch (const std::exception& e) {
        ReportHookFailure("pOnTouchLiquid", x, y, e.what());
    }
}

// ---- clicks and signals -----------------------------------------------------------------------

int32_t ActionServer::ClickFront(int x, int y, PlayerNS::Entity& player)
{
    const WorldNS::Unit* u = Map().Chunks().FindUnit(x, y);
    if (!u || !u->HasFront() || u->IsSubUnit()) return 0;
    const int id = static_cast<int>(u->FrontID());
    const BlockData* b = BlockOf(id);
    if (!b) return 0;
    ClickParameter click;
    click.playerRef.SetRef(&player);
    click.playerEntityIndex = player.GetKeyValue();
    int32_t window = 0;
    if (b->serverVM) {
        RunScriptHook("OnClicked", x, y, b->serverVM->RunClicked(x, y, click));
        // The script may have changed the block: the entity and the behaviour act only on the
        // block clicked.
        int now = 0;
        if (Map().GetFrontID(x, y, now) != WorldNS::WorldMap::OK || now != id) return window;
    }
    if (b->hasEntity && m_services.entities) {
        try {
            window = m_services.entities->ClickEntity(x, y, player, click);
        } catch (const std::exception& e) {
            ReportHookFailure("ClickEntity", x, y, e.what());
            window = 0;
        }
    }
    if (b->pOnClicked.Empty()) return window;
    // The entity's click may have changed the block: the behaviour runs only on the block clicked.
    int now = 0;
    if (Map().GetFrontID(x, y, now) != WorldNS::WorldMap::OK || now != id) return window;
    try {
        const int32_t result = RunClickBehaviour(*this, b->pOnClicked, x, y, player, click);
        if (result > 0) window = result;
    } catch (const std::exception& e) {
        ReportHookFailure("pOnClicked", x, y, e.what());
    }
    return window;
}

void ActionServer::RandomTickFront(int x, int y)
{
    // Read only: a block its tick leaves as it is keeps its section compact.
    const WorldNS::Unit* u = Map().Chunks().PeekUnit(x, y);
    if (!u || !u->HasFront() || u->IsSubUnit()) return;
    const BlockData* b = BlockOf(static_cast<int>(u->FrontID()));
    if (!b) return;
    const int id = static_cast<int>(u->FrontID());
    if (b->serverVM) {
        RunScriptHook("OnRandomTick", x, y, b->serverVM->RunRandomTick(x, y));
        // The script may have changed the block: the behaviour runs only on the block ticked.
        int now = 0;
        if (Map().GetFrontID(x, y, now) != WorldNS::WorldMap::OK || now != id) return;
    }
    if (b->pOnRandomEvent.Empty()) return;
    try {
        RunRandomEventBehaviour(*this, b->pOnRandomEvent, x, y);
    } catch (const std::exception& e) {
        ReportHookFailure("pOnRandomEvent", x, y, e.what());
    }
}

void ActionServer::SetWires(WireSystem* wires)
{
    m_wires = wires;
    m_signals = wires;
}

bool ActionServer::IsNight() const
{
    return m_world && EnvirmentNS::IsNight(m_world->dayTime);
}

bool ActionServer::RunScriptHook(const char* hook, int x, int y, HookRun run)
{
    if (run == HookRun::FAILED) ReportHookFailure(hook, x, y, "the block script raised an error");
    return run == HookRun::DONE;
}

void ActionServer::ActivateFront(int x, int y, bool on)
{
    const WorldNS::Unit* u = Map().Chunks().FindUnit(x, y);
    if (!u || !u->HasFront()) return;
    const BlockData* b = BlockOf(static_cast<int>(u->FrontID()));
    if (!b || b->pOnActivated.Empty()) return;
    try {
        RunActivatedBehaviour(*this, b->pOnActivated, x, y, on);
    } catch (const std::exception& e) {
        ReportHookFailure("pOnActivated", x, y, e.what());
    }
}

bool ActionServer::ReactsToSignals(int x, int y)
{
    const WorldNS::Unit* u = Map().Chunks().FindUnit(x, y);
    if (!u || !u->HasFront()) return false;
    const BlockData* b = BlockOf(static_cast<int>(u->FrontID()));
    return b && (!b->pOnActivated.Empty() || HasScriptHook(b->serverVM, ScriptHook::ON_SIGNAL) ||
                 (b->hasEntity && m_services.entities));
}

void ActionServer::SignalFront(int x, int y, bool on)
{
    const WorldNS::Unit* u = Map().Chunks().FindUnit(x, y);
    if (!u || !u->HasFront()) return;
    const int id = static_cast<int>(u->FrontID());
    const BlockData* b = BlockOf(id);
    if (!b) return;
    const bool script = HasScriptHook(b->serverVM, ScriptHook::ON_SIGNAL);
    const bool entity = b->hasEntity && m_services.entities;
    if (!script && !entity && b->pOnActivated.Empty()) return;
    int ox = x, oy = y;
    if (!Map().Chunks().ResolveOriginUnit(ox, oy)) return;
    // Each step acts only on the block the signal reached: a hook may replace it.
    auto still = [&] {
        int now = 0;
        return Map().GetFrontID(ox, oy, now) == WorldNS::WorldMap::OK && now == id;
    };
    if (script) RunScriptHook("OnSignal", ox, oy, b->serverVM->RunSignal(ox, oy, on));
    if (entity && still()) {
        try {
            m_services.entities->ActivateEntity(ox, oy, on);
        } catch (const std::exception& e) {
            ReportHookFailure("ActivateEntity", ox, oy, e.what());
        }
    }
    if (!b->pOnActivated.Empty() && still()) ActivateFront(ox, oy, on);
}

void ActionServer::ReportHookFailure(const char* hook, int x, int y, const char* what)
{
    ++m_hookFailures;
    Kelvane::Log::Error("Block hook %s at (%d,%d) failed and was skipped: %s", hook, x, y, what);
}

void ActionServer::RemoveBlockEntity(int x, int y, int32_t kind, const DestroyParameter& p)
{
    if (!m_services.entities) return;
    try {
        m_services.entities->RemoveEntity(x, y, kind, p);
    } catch (const std::exception& e) {
        ReportHookFailure("RemoveEntity", x, y, e.what());
    }
}

PlayerNS::Entity* ActionServer::NearestPlayer(double cx, double cy, double half) const
{
    if (!m_services.players) return nullptr;
    PlayerNS::Entity* best = nullptr;
    double bestDistance = 0;
    m_services.players->ForEachLive([&](PlayerNS::Entity& p) {
        if (p.dying) return;
        if (!(p.x < cx + half && p.x + p.width > cx - half && p.y < cy + half && p.y + p.height > cy - half)) return;
        const double dx = p.x + p.width / 2.0 - cx, dy = p.y + p.height / 2.0 - cy;
        const double d = dx * dx + dy * dy;
        if (!std::isfinite(d)) return;
        if (!best || d < bestDistance) {
            best = &p;
            bestDistance = d;
        }
    });
    return best;
}

void ActionServer::CreateDrop(double px, double py, int32_t itemId, int32_t count, double speedX, double speedY)
{
    if (!m_services.drops || count <= 0 || !g_itemRegistry) return;
    const auto found = g_itemRegistry->items.find(itemId);
    if (found == g_itemRegistry->items.end() || !found->second) return;
    const Item* item = found->second.get();
    const int32_t max = item->maxStackSize > 1 ? item->maxStackSize : 1;
    while (count > 0) {
        const int32_t n = std::min(count, max);
        m_services.drops->CreateDrop(ItemStackPtr(ItemStack::Create(item, n)), px, py, speedX, speedY,
                                     BLOCK_DROP_PICKUP_DELAY);
        count -= n;
    }
}

bool ActionServer::SetAnimationIndex(int x, int y, int index)
{
    if (index < 0 || index > 15) return false;
    WorldNS::ChunkManager& chunks = Map().Chunks();
    WorldNS::Unit* u = chunks.FindUnit(x, y);
    if (!u) {
        LogUnloaded(x, y);
        return false;
    }
    if (static_cast<int>(u->AnimationIndex()) == index) return true;
    u->word1 = (u->word1 & ~(0xFu << WorldNS::Unit::ANIMATION_SHIFT)) |
               (static_cast<uint32_t>(index) << WorldNS::Unit::ANIMATION_SHIFT);
    chunks.MarkUnitChanged(x, y);
    return true;
}

bool ActionServer::PlayAnimation(int x, int y, int firstFrame, int frameCount, int frameTicks, bool forward, int extra)
{
    if (!m_services.animations) return false;
    return m_services.animations->PlayAnimation(x, y, firstFrame, frameCount, frameTicks, forward, extra);
}

void ActionServer::WakeLiquid(int x, int y)
{
    if (m_services.liquids) m_services.liquids->TriggerLiquid(x, y);
}

void ActionServer::TrackFalling(int x, int y)
{
    if (m_services.tracked) m_services.tracked->Add(x, y);
}

// ---- the players' placements ------------------------------------------------------------------

bool ActionServer::WithinReach(const PlayerNS::Entity& player, int x, int y)
{
    return PlayerNS::UnitWithinReach(player, x, y);
}

bool ActionServer::SlotPlacesBlock(PlayerNS::Entity& player, int32_t cell, int32_t id) const
{
    if (cell < 0 || cell >= BACKPACK_CELLS || id <= 0) return false;
    const Slot* slot = player.backpackInventory->FindSlot(cell);
    const ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
    return stack && stack->GetStackSize() > 0 && stack->GetItem().blockID == id;
}

void ActionServer::ResendCell(PlayerNS::Entity& player, int32_t cell)
{
    if (cell < 0 || cell >= BACKPACK_CELLS) return;
    if (Slot* slot = player.backpackInventory->FindSlot(cell)) slot->SetReplaced(true);
}

bool ActionServer::PlaceFrontFromBackpack(PlayerNS::Entity& player, int32_t cell, int x, int y, int id, int32_t facing)
{
    const BlockData* b = BlockOf(id);
    const bool placed = b && Map().IsUnitLoaded(x, y) && WithinReach(player, x, y) && SlotPlacesBlock(player, cell, id) &&
                        PlaceFront(x, y, id, facing, false, true, true);
    if (placed) {
        Slot* from = player.backpackInventory->FindSlot(cell);
        RestoreCarriedContents(x, y, from ? from->GetStackRaw() : nullptr);
        if (player.gameMode != GAME_MODE_CREATIVE && from) from->DecrStackSize(1);
        return true;
    }
    // The client showed the block at once: the area and the cell go back to it as they are.
    if (b) Map().MarkFrontAreaChanged(x, y, id);
    else Map().MarkNeighboursChanged(x, y);
    ResendCell(player, cell);
    return false;
}

bool ActionServer::PlaceWallFromBackpack(PlayerNS::Entity& player, int32_t cell, int x, int y, int id)
{
    const bool placed = BlockOf(id) && WithinReach(player, x, y) && SlotPlacesBlock(player, cell, id) &&
                        Map().CanSetWall(x, y, id, true);
    if (placed) {
        Map().SetWall(x, y, id);
        EmitBlockParticles(x, y, 1, false);
        PlayPlaceSound(x, y, id);
        if (player.gameMode != GAME_MODE_CREATIVE) player.backpackInventory->FindSlot(cell)->DecrStackSize(1);
        return true;
    }
    Map().MarkNeighboursChanged(x, y);
    ResendCell(player, cell);
    return false;
}

bool ActionServer::UseAxeOnFront(PlayerNS::Entity& player, int32_t cell, int x, int y)
{
    const Slot* slot = cell >= 0 && cell < HOT_BAR_CELLS ? player.backpackInventory->FindSlot(cell) : nullptr;
    const ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
    int front = 0;
    const bool strips = stack && cell == player.heldSlot && !player.dying && PlayerNS::IsAxe(*stack) &&
                        Map().IsUnitLoaded(x, y) && WithinReach(player, x, y) &&
                        Map().GetFrontID(x, y, front) == WorldNS::WorldMap::OK && front > 0 &&
                        PlayerNS::AxeStrips(Map().Block(front)) && Map().TransformFront(x, y);
    if (!strips) {
        ResendCell(player, cell);
        return false;
    }
    if (player.gameMode != GAME_MODE_CREATIVE) {
        Slot* held = player.backpackInventory->FindSlot(cell);
        if (ToolNS::WearToolInSlot(*held, 1.0)) PlaySoundAt(x, y, g_sounds.broken, 0);
    }
    PlaySoundAt(x, y, 0, g_soundGroups.strip);
    return true;
}

bool ActionServer::PlaceWireFromBackpack(PlayerNS::Entity& player, int32_t cell, int x, int y, int32_t wireId)
{
    const Slot* slot = cell >= 0 && cell < BACKPACK_CELLS ? player.backpackInventory->FindSlot(cell) : nullptr;
    const ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
    const WorldNS::Unit* u = Map().Chunks().FindUnit(x, y);
    const bool placed = stack && stack->GetStackSize() > 0 && wireId >= 1 && wireId <= 4 &&
                        stack->GetItem().wireID == wireId && !player.dying && u && WithinReach(player, x, y) &&
                        !u->HasWire(wireId);
    if (!placed) {
        if (u) Map().Chunks().MarkUnitChanged(x, y);
        ResendCell(player, cell);
        return false;
    }
    Map().Chunks().SetWire(x, y, wireId);
    if (player.gameMode != GAME_MODE_CREATIVE) player.backpackInventory->FindSlot(cell)->DecrStackSize(1);
    return true;
}

bool ActionServer::CutWiresWithHeldTool(PlayerNS::Entity& player, int32_t cell, int x, int y)
{
    const Slot* slot = cell >= 0 && cell < HOT_BAR_CELLS ? player.backpackInventory->FindSlot(cell) : nullptr;
    const ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
    const WorldNS::Unit* u = Map().Chunks().FindUnit(x, y);
    const bool cuts = stack && cell == player.heldSlot && !player.dying && stack->GetItem().toolType == "WIRE_CUTTER" &&
                      u && u->Wires() != 0 && WithinReach(player, x, y) && m_wires &&
                      m_wires->RemoveWireAndDrop(x, y, true);
    if (!cuts) {
        if (u) Map().Chunks().MarkUnitChanged(x, y);
        ResendCell(player, cell);
    }
    return cuts;
}

} // namespace BlockNS
