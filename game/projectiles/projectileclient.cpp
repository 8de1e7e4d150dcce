/*
 * Advances the client's copies of the projectiles once a tick and ends those that were killed. The
 * AI pass moves a copy by prediction, by interpolating received snapshots or by its own
 * simulation, depending on its type and AI rows; the sweep follows, then a pass over the killed
 * ones. A kill turns the killed bit into the inactive control, and the record stays until
 * RemoveFromPacket or Clear frees it. Searches share a grid that is rebuilt on demand.
 */
#include "projectiles/projectileclient.h"

#include <cmath>

#include "entities/entitycollider.h"
#include "entities/locatormanager.h"
#include "projectiles/projectileregistry.h"

namespace ProjectileNS {

AIClient::AIClient(ProjectileClient& client) : AIManager(client, false, false), m_client(client) {}

// An AI with netUpdate skips the first block and is moved by FreeStep further down, provided it
// carries scripts. Of the others, trajectoryPrediction types take their own step and the rest
// follow the snapshots that motion packets push.
void AIClient::UpdateEntity(Entity& entity)
{
    const ProjectileTypeData& type = m_client.TypeOf(entity);
    const ProjectileAIData& ai = m_client.AIOf(entity);
    if (!ai.netUpdate) {
        if (type.trajectoryPrediction) {
            if (!entity.hidden) {
                // hitTile comes from the sweep of an earlier tick, since Tick runs this pass
                // before MoveAll.
                if (type.killWhenHitTile && entity.hitTile) {
                    entity.hidden = true;
                } else {
                    if (type.gravity) entity.spy += Projectile::GRAVITY;
                    // Stored before the step, so previous keeps the place the step started from,
                    // with the speed that already includes this tick's gravity.
                    entity.StorePrevious();
                    entity.x += entity.spx;
                    entity.y += entity.spy;
                }
            }
        } else {
            // Seeded with the current values, so whatever Interpolate leaves alone stays as it is.
            EntityNS::SnapshotState state{entity.x, entity.y, entity.spx, entity.spy};
            entity.snapshots.Interpolate(state);
            entity.x = state.x;
            entity.y = state.y;
            entity.spx = state.speedX;
            entity.spy = state.speedY;
        }
    }
    entity.UpdateHots(type);
    if (ai.pClientAI) ai.pClientAI(*this, entity.entityID);
    EntityNS::EntityCollider* collider = m_client.Links().collider;
    if (collider == nullptr || collider->IsAreaLoaded(entity)) {
        // A scripted projectile is simulated here: its client script steers it and draws its frame.
        ScriptHost* scripts = m_client.ScriptsOf(entity);
        if (scripts) {
            // Gravity is added before the hooks run, so a script sees the speed of this tick and
            // may still change it.
            if (entity.gravity != 0.0) entity.spy += entity.gravity;
            scripts->RunUpdateHooks(entity);
            if (!entity.HasState(EntityNS::STATE_KILLED)) scripts->RunOnDraw(entity);
        }
        if (entity.HasState(EntityNS::STATE_KILLED)) {
            entity.SetControl(EntityNS::CONTROL_INACTIVE, true);
            // Clearing the bit keeps the kill pass in Tick from running OnKilled a second time.
            entity.SetState(EntityNS::STATE_KILLED, false);
            // A copy its script ended is not drawn while the server's removal is on its way.
            if (scripts) {
                entity.hidden = true;
                scripts->RunOnKilled(entity);
            }
        }
        if (ai.netUpdate && scripts && !entity.HasControl(EntityNS::CONTROL_INACTIVE)) entity.FreeStep();
        // The last hit is forgotten on the step from 1 to 0; a cooldown already at 0 is not
        // touched.
        if (entity.hitCooldown > 0 && --entity.hitCooldown == 0) entity.lastHit = EntityRef();
    }
    // Taken last, after gravity, interpolation and scripts have had their say on the speed.
    entity.angle = std::atan2(entity.spy, entity.spx);
    entity.hitNpcThisTick = entity.hitPlayerThisTick = false;
}

ProjectileClient::ProjectileClient(const ClientLinks& links, const ProjectileRegistry* registry)
    : Projectile(false, links.collider, registry), m_links(links), m_ai(*this)
{
    SetScriptHost(links.scripts);
}

void ProjectileClient::OnCollide(Entity& entity)
{
    Projectile::OnCollide(entity);
    if (!entity.HasState(EntityNS::STATE_COLLISIONS)) return;
    // The script gets the speed from before the contact, because the common response may already
    // have zeroed or reversed spx and spy.
    if (ScriptHost* scripts = ScriptsOf(entity))
        scripts->RunOnTileCollide(entity, entity.previous.speedX, entity.previous.speedY);
}

void ProjectileClient::SetEntityCollider(EntityNS::EntityCollider* collider)
{
    // The collider is held twice, in the links for the area test of UpdateEntity and in the
    // manager, and both must change together.
    m_links.collider = collider;
    SetCollider(collider);
}

void ProjectileClient::Tick()
{
    Prepare();
    m_ai.UpdateAll();
    // Only searches read the grid: rebuilt at the first one after this tick's moves.
    m_locatorStale = true;
    MoveAll(true);
    // Catches what UpdateEntity could not: kills that happen during the sweep, such as from
    // OnTileCollide, and copies whose area is not loaded.
    ForEachLive([this](Entity& entity) {
        if (!entity.HasState(EntityNS::STATE_KILLED)) return;
        entity.SetState(EntityNS::STATE_KILLED, false);
        entity.SetControl(EntityNS::CONTROL_INACTIVE, true);
        if (ScriptHost* scripts = ScriptsOf(entity)) {
            entity.hidden = true;
            scripts->RunOnKilled(entity);
        }
    });
}

void ProjectileClient::RefreshLocator()
{
    // Without chunks the stale mark stays set, as nothing was rebuilt.
    if (!m_locatorStale || m_links.chunks == nullptr) return;
    EntityNS::RebuildLocator(*m_links.chunks, PROJECTILE_GRID, *this);
    m_locatorStale = false;
}

void ProjectileClient::Clear()
{
    Projectile::Clear();
    // The map's pairs name local entities that are gone now.
    m_serverIds.Clear();
}

// The server id map is left to the caller: the removal packet forgets the id and a new creation
// overwrites it.
bool ProjectileClient::RemoveFromPacket(int32_t localIndex) { return DestroyNow(localIndex); }

void ProjectileClient::AnimateFrame(Entity& entity) const
{
    const ProjectileTypeData& type = TypeOf(entity);
    entity.spriteEx.angle = static_cast<float>(entity.rotateAngle);
    if (type.frameSpeed > 0 && type.frames > 0) {
        int32_t frame = 0;
        // Frame style 0 shows the first frame. Otherwise frame 2 of a sprite 32 wide is cut at x =
        // 64.
        if (type.frameStyle != 0) frame = entity.GetFrameIndex();
        entity.cut.x = frame * entity.spriteDefaultWidth;
        entity.cut.y = 0;
        entity.cut.width = static_cast<uint32_t>(entity.spriteDefaultWidth);
        entity.cut.height = static_cast<uint32_t>(entity.spriteDefaultHeight);
    }
    // A year of frames wraps to the start instead of overflowing.
    entity.frame = entity.frame < INT32_MAX ? entity.frame + 1 : 0;
}

} // namespace ProjectileNS
