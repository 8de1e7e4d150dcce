/*
 * Makes NPCs from their type records, answers tile contact, carries out requested deaths and
 * gathers a chunk's NPCs for saving. Both ways of creating go through Make, which checks the id,
 * takes an entry from the base manager, resets it and has SetupFromType fill it, with sync and the
 * script attached at the end. On release the script host forgets the object before the base
 * manager takes it back. The host may be null, and NPCs then run without scripts.
 */
#include "npcs/npcmanager.h"

#include <cmath>
#include <string>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "npcs/npchotpath.h"
#include "npcs/npcregistry.h"
#include "npcs/npcscripthost.h"
#include "npcs/npcsync.h"

namespace NpcNS {

namespace {

// The type's "tools", one item each; a name that did not bind, or an item the loaded game lacks,
// leaves its slot empty so the slot numbers scripts use stay those of the list.
void GiveTools(Entity& npc, const NpcTypeRecord& type)
{
    npc.toolSlots.clear();
    for (int32_t itemId : type.tools) {
        std::shared_ptr<Slot> slot = Slot::Create();
        const Item* item = itemId > 0 && g_itemRegistry ? g_itemRegistry->GetItemByID(itemId) : nullptr;
        if (item) slot->SetStackDirect(ItemStack::Create(item, 1));
        npc.toolSlots.push_back(std::move(slot));
    }
    npc.toolSlotCount = static_cast<int32_t>(npc.toolSlots.size());
    npc.hasItemSlots = npc.toolSlots.empty() ? 0 : 1;
}

} // namespace

UnknownNpcType::UnknownNpcType(int32_t id)
    : std::out_of_range("No NPC type has the id " + std::to_string(id) + "."), typeId(id)
{
}

Npc::Npc(bool isServer, EntityNS::Collider* collider, const NpcRegistry* registry, ScriptHost* host)
    : EntityNS::Manager<Entity>(isServer, collider), m_registry(registry), m_host(host)
{
}

// The clearing belongs in this destructor: virtual calls made from the base class's destructor
// would no longer reach Npc::ReleaseEntity.
Npc::~Npc()
{
    // The scripts' state goes with each NPC; the pool frees the objects.
    Clear();
}

const NpcRegistry& Npc::Registry() const
{
    const NpcRegistry* registry = m_registry ? m_registry : g_npcRegistry;
    if (registry == nullptr) throw std::runtime_error("The NPC types are not loaded.");
    return *registry;
}

Entity& Npc::Create(int32_t typeId, double x, double y, double speedX, double speedY)
{
    return Make(EntityNS::ENTRY_LIVE, typeId, x, y, speedX, speedY);
}

Entity& Npc::CreateDeferred(int32_t typeId, double x, double y, double speedX, double speedY)
{
    return Make(EntityNS::ENTRY_ADDED, typeId, x, y, speedX, speedY);
}

Entity& Npc::Make(int32_t state, int32_t typeId, double x, double y, double speedX, double speedY)
{
    // Checked before anything is made: ids come from scripts, packets and saved chunks.
    if (!Registry().IsType(typeId)) throw UnknownNpcType(typeId);
    Entity* npc = EntityNS::Manager<Entity>::Create(state);
    // If the reset or the setup throws, the half-made entry is destroyed at once and the exception
    // goes on, so no caller gets an NPC with only part of its values.
    try {
        // A fresh record under the handle the insertion gave.
        const int32_t entityID = npc->entityID;
        // Both ids are kept across Init, which resets the record, and are put back before the
        // setup uses the NPC.
        const uint32_t uniqueID = npc->uniqueID;
        npc->Init();
        npc->entityID = entityID;
        npc->uniqueID = uniqueID;
        SetupFromType(*npc, IsServer(), typeId, x, y, speedX, speedY);
    } catch (...) {
        DestroyNow(npc->entityID);
        throw;
    }
    return *npc;
}

void Npc::SetupFromType(Entity& npc, bool side, int32_t typeId, double x, double y, double speedX, double speedY)
{
    const NpcRegistry& registry = Registry();
    const NpcTypeRecord& t = registry.Type(typeId);
    const NpcAIRecord& ai = registry.AIOf(t);
    npc.id = typeId;
    npc.aiIndex = t.ai;
    npc.Setup(side, t.width, t.height, t.shape, t.gfxWidth, t.gfxHeight, t.gfxWidth, t.gfxHeight, 1.0f, 1.0f, x, y,
              speedX, speedY);
    npc.health = npc.maxHealth = t.health;
    if (t.foreground) npc.foreground = 1;
    // A type without gravity gets 0 here. ApplyNpcGravity then adds nothing to its fall, and
    // NeedsJump and Jump both give up on it.
    npc.defaultGravity = npc.gravity = t.gravity ? GRAVITY : 0.0;
    npc.frames = t.frames;
    npc.frameSpeed = t.frameSpeed;
    npc.defaultMaxSpeed = npc.maxSpeed = t.maxSpeed;
    npc.defaultMaxFallSpeed = npc.maxFallSpeed = MAX_FALL_SPEED;
    npc.defaultJumpForce = npc.jumpForce = t.jumpForce;
    npc.type = t.type;
    npc.spawnCount = t.spawnCount;
    npc.defaultKnockBackDefenseValue = t.knockBackDefense;
    npc.toolUseRate = t.toolUseRate;
    npc.maxDisappearTime = t.disappearTime;
    npc.defaultDefenseValue = t.defense;
    npc.defaultAttackValue = t.attack;
    npc.defaultCritValue = t.crit;
    npc.defaultKnockBackValue = t.knockBack;
    npc.movement = t.movement;
    npc.gfxOffsetX = t.gfxOffsetX;
    npc.gfxOffsetY = t.gfxOffsetY;
    npc.gfxWidth = t.gfxWidth;
    npc.gfxHeight = t.gfxHeight;
    npc.frameStyle = t.frameStyle;
    npc.exps = t.exps;
    npc.checkTargetDistance = t.checkTargetDistance;
    npc.special = t.special;
    npc.magicRate = t.magicRate;
    npc.friendly = t.friendly;
    npc.hasGravity = t.gravity;
    npc.canClimbWall = t.climbWall;
    npc.isForeground = t.foreground;
    npc.isAntiLava = t.antiLava;
    npc.noFixByBlock = t.noFixByBlock;
    npc.willBurnUnderSun = t.sunBurning;
    npc.defaultAngry = t.angry;
    npc.isBoss = t.isBoss;
    npc.noShowHp = t.noShowHp;
    npc.noBurnSound = t.noBurnSound;
    npc.usingBoneModule = t.usingBoneModule;
    npc.isCheckPlayerTarget = t.checkPlayerTarget;
    npc.isVisionNoCrossTile = t.visionNoCrossTile;
    npc.isAutoSave = t.save;
    npc.netUpdate = t.netUpdate;
    npc.texture = t.texture;
    GiveTools(npc, t);
    npc.SetControl(EntityNS::CONTROL_CHECK_BLOCK, true);
    // side is true on the server, so only a client's NPC of a netUpdate type gets this flag.
    if (!side && t.netUpdate) npc.SetControl(EntityNS::CONTROL_CLIENT_MOVED, true);
    npc.color = Kelvane::Color(255, 255, 255, 255);
    npc.userDataType = ai.modDataType;
    // The typed data scripts reach as modData; a type index the table lacks leaves it untyped.
    if (ai.modDataType > 0 && g_userDataTypes && ai.modDataType < g_userDataTypes->Count())
        npc.modData.SetType(ai.modDataType);
    // Where the NPC came to be: the routines that return an NPC home read it.
    if (std::isfinite(x) && std::isfinite(y) && std::fabs(x) < 1.0e9 && std::fabs(y) < 1.0e9) {
        // The tile under the centre: x 100 and width 40 give 120 / 16 = 7.5, so tile 7. floor
        // keeps negative positions right (-8 pixels is tile -1), and the 1.0e9 bound keeps the
        // result well inside an int32_t.
        npc.saveXi = static_cast<int32_t>(std::floor((x + t.width / 2) / 16.0));
        npc.saveYi = static_cast<int32_t>(std::floor((y + t.height / 2) / 16.0));
    }
    StartSync(npc);
    // The script is attached last, so it meets an NPC that already has its type's values, slots
    // and home tile. initialized is set here only when a script was attached.
    if (m_host != nullptr && ai.Script(side)) {
        m_host->Attach(npc, ai, side);
        npc.initialized = 1;
    }
}

NPC_HOT_PATH void Npc::OnCollide(Entity& npc)
{
    // Such an NPC passes through blocks: it keeps its own position and speed, and the resolved
    // ones are dropped.
    if (npc.noFixByBlock) return;
    npc.x = npc.resolved.x;
    npc.y = npc.resolved.y;
    // Standing on a slope does not count as a flat landing, so the resolved vertical speed is kept
    // there instead of being zeroed.
    const bool stand = npc.HasState(EntityNS::STATE_STAND) && !npc.HasState(EntityNS::STATE_ON_SLOPE);
    const bool top = npc.HasState(EntityNS::STATE_COL_TOP);
    const bool side = npc.HasState(EntityNS::STATE_COL_LEFT) || npc.HasState(EntityNS::STATE_COL_RIGHT);
    if (npc.hasGravity) {
        npc.spx = npc.resolved.speedX;
        npc.spy = npc.resolved.speedY;
        if (stand || top) npc.spy = 0.0;
        if (side) npc.spx = 0.0;
        return;
    }
    // A flier keeps its own speed and bounces off at half of it.
    if (stand) npc.spy *= -0.5;
    // A flier rising at spy -4 leaves the ceiling at 2. When it touches floor and ceiling at once
    // both lines apply, and -4 becomes -1: slower, in the same direction.
    if (top) npc.spy *= -0.5;
    if (side) npc.spx *= -0.5;
}

NPC_HOT_PATH bool Npc::ApplyKillRequest(Entity& npc)
{
    if (!npc.killRequest) return false;
    npc.killRequest = 0;
    npc.SetState(EntityNS::STATE_KILLED, true);
    // Only a struck NPC goes through Kill; the others are just removed. The knock-back is 1 for
    // any angle but 0. Kill comes before Remove, so that the side's death code runs on an NPC not
    // yet handed over for removal.
    if (npc.killedByStrike) Kill(npc, npc.killAngle != 0.0 ? 1.0 : 0.0, npc.killAngle, npc.killLooting, false);
    Remove(npc);
    return true;
}

void Npc::ReleaseEntity(Entity* object)
{
    // The order matters: once the base manager has the object back it may be reused, and the
    // scripts must hold no reference to it by then.
    if (m_host != nullptr) m_host->ForgetReferences(*object);
    EntityNS::Manager<Entity>::ReleaseEntity(object);
}

namespace {

bool CentreIn(double x, double y, int32_t width, int32_t height, int cx, int cy)
{
    // floor makes each square half open, so a centre on a border belongs to one chunk only. With x
    // 16370 and width 40 the centre is 16390, in chunk 1, though the left edge lies in chunk 0.
    const double centreX = x + width / 2.0, centreY = y + height / 2.0;
    return std::floor(centreX / Npc::CHUNK_PIXELS) == cx && std::floor(centreY / Npc::CHUNK_PIXELS) == cy;
}

} // namespace

std::vector<Kelvane::Json> Npc::CollectForChunk(int cx, int cy, bool unloading)
{
    const NameIdMapper& names = RootRegistry(ModKind::NPC);
    std::vector<Kelvane::Json> out;
    // The loop header does not advance the iterator, because erase already returns the next one.
    for (auto it = savers.begin(); it != savers.end();) {
        if (!CentreIn(it->x, it->y, it->width, it->height, cx, cy)) {
            ++it;
            continue;
        }
        out.push_back(WriteSaverJson(*it, names));
        it = unloading ? savers.erase(it) : it + 1;
    }
    ForEachLive([&](Entity& npc) {
        if (!npc.isAutoSave || !CentreIn(npc.x, npc.y, npc.width, npc.height, cx, cy)) return;
        // A live NPC is first captured as a saver record, so waiting and live NPCs are written in
        // the same form.
        out.push_back(WriteSaverJson(Capture(npc, m_host), names));
        if (unloading) Remove(npc);
    });
    const auto kept = m_kept.find({cx, cy});
    if (kept != m_kept.end()) {
        // Records of unknown types are copied out unchanged, since there is no type here to read
        // them by.
        out.insert(out.end(), kept->second.begin(), kept->second.end());
        if (unloading) m_kept.erase(kept);
    }
    return out;
}

} // namespace NpcNS
