/*
 * Turns a registry row into a flying projectile, hands records back to the pool and answers
 * contacts with blocks, for the server's and the client's managers alike. Create checks its input
 * before it takes a record, then resets it, fills it through InitEntity and attaches the scripts
 * last. Type lookups go through FindRegistry, so a manager without a registry makes nothing, while
 * TypeOf and AIOf throw. OnCollide works on the contact bits and the resolved place and speed
 * found on the entity.
 */
#include "projectiles/projectile.h"

#include <cmath>
#include <stdexcept>

#include "projectiles/projectileregistry.h"

namespace ProjectileNS {

// Each point is taken relative to the box centre, turned there and moved back. With a 16 by 16
// box, no graphic offset and the hot point (10, 4), the offset is (2, -4); a quarter turn makes it
// (4, 2), so the point lands at (x + 12, y + 10).
void Entity::UpdateHots(const ProjectileTypeData& type)
{
    // Most projectiles never turn: their cosine and sine are exactly 1 and 0, without the
    // trigonometry for each of thousands a frame.
    const bool turned = rotateAngle != 0;
    const double c = turned ? std::cos(rotateAngle) : 1.0;
    const double s = turned ? std::sin(rotateAngle) : 0.0;
    // Integer halves, as in CentreX and CentreY: a box 15 wide turns about x + 7.
    const int32_t halfW = width / 2;
    const int32_t halfH = height / 2;
    for (size_t i = 0; i < hots.size(); ++i) {
        const double dx = type.gfxOffsetX + type.hots[i].x - halfW;
        const double dy = type.gfxOffsetY + type.hots[i].y - halfH;
        hots[i].x = c * dx - s * dy + x + halfW;
        hots[i].y = s * dx + c * dy + y + halfH;
    }
}

Projectile::~Projectile()
{
    // Done here and not left to the base class: once this destructor has ended, a virtual call no
    // longer reaches this class's ReleaseEntity, and the scripts would not be told.
    m_table.ReleaseAll([this](Entity* object) { ReleaseEntity(object); });
}

void Projectile::ReleaseEntity(Entity* object)
{
    // The host must forget the projectile while its script state is still attached, so this comes
    // before the reset.
    if (m_scripts && object->scripts) m_scripts->ForgetReferences(*object);
    object->scripts.reset();
    Manager::ReleaseEntity(object);
}

// With (3, 0), a speed of 4 at a quarter turn and a cap of 2.5, the sum is (3, 4); the cap along
// that direction is (1.5, 2), which becomes the result.
void AddVelocityCapped(double& vx, double& vy, double speed, double angle, double maxSpeed)
{
    vx += std::cos(angle) * speed;
    vy += std::sin(angle) * speed;
    const double a = std::atan2(vy, vx);
    const double lx = std::cos(a) * maxSpeed, ly = std::sin(a) * maxSpeed;
    // Each limit carries the sign of its component, hence the two comparisons. A velocity shorter
    // than the cap lies inside both limits and is left as it is.
    if ((lx >= 0 && vx > lx) || (lx < 0 && vx < lx)) vx = lx;
    if ((ly >= 0 && vy > ly) || (ly < 0 && vy < ly)) vy = ly;
}

// The global registry is looked up at each call, so one loaded after this manager was built is
// still found.
const ProjectileRegistry* Projectile::FindRegistry() const { return m_registry ? m_registry : g_projectileRegistry; }

const ProjectileRegistry& Projectile::Registry() const
{
    const ProjectileRegistry* registry = FindRegistry();
    if (registry == nullptr) throw std::logic_error("no projectile types are loaded");
    return *registry;
}

const ProjectileTypeData& Projectile::TypeOf(const Entity& entity) const { return Registry().Type(entity.id); }

const ProjectileAIData& Projectile::AIOf(const Entity& entity) const { return Registry().AI(entity.aiId); }

Entity* Projectile::Create(bool live, int32_t typeId, const BaseAttack& attack, bool toPlayer, bool toNpc,
                           int32_t targetTime, double centreX, double centreY, double speedX, double speedY)
{
    const ProjectileRegistry* registry = FindRegistry();
    const ProjectileTypeData* type = registry ? registry->FindType(typeId) : nullptr;
    // The AI row is required as well, because the script attachment below and AIOf later take it
    // for granted. Refusing before Manager::Create means that no record has to be given back.
    if (type == nullptr || registry->FindAI(type->ai) == nullptr) return nullptr;
    if (!std::isfinite(centreX) || !std::isfinite(centreY) || !std::isfinite(speedX) || !std::isfinite(speedY))
        return nullptr;
    Entity* entity = Manager::Create(live ? EntityNS::ENTRY_LIVE : EntityNS::ENTRY_ADDED);
    // The handle the table stamped survives the record's reset.
    const int32_t entityID = entity->entityID;
    const uint32_t uniqueID = entity->uniqueID;
    entity->Reset();
    entity->entityID = entityID;
    entity->uniqueID = uniqueID;
    InitEntity(IsServer(), *entity, *type, typeId, attack, toPlayer, toNpc, targetTime, centreX, centreY, speedX,
               speedY);
    // Attached only after InitEntity, so the host is handed an entity whose type, place and speed
    // are set.
    if (m_scripts) m_scripts->Attach(*entity, *type, registry->AI(type->ai), IsServer());
    return entity;
}

Entity* Projectile::CreateWithSource(int32_t typeId, const BaseAttack& attack, bool toPlayer, int32_t targetTime,
                                     int32_t ownerEntityID, uint32_t ownerUniqueID, double centreX, double centreY,
                                     double speedX, double speedY)
{
    Entity* entity = Create(false, typeId, attack, toPlayer, true, targetTime, centreX, centreY, speedX, speedY);
    // The owner is written after Create has returned, so it is not yet set while the scripts are
    // being attached.
    if (entity) entity->owner = EntityRef{REF_PLAYER, ownerEntityID, ownerUniqueID};
    return entity;
}

void Projectile::InitEntity(bool isServer, Entity& entity, const ProjectileTypeData& type, int32_t typeId,
                            const BaseAttack& attack, bool toPlayer, bool toNpc, int32_t targetTime, double centreX,
                            double centreY, double speedX, double speedY) const
{
    entity.id = typeId;
    entity.aiId = type.ai;
    // The box's corner is found with the same integer halves as CentreX: a type 15 wide created at
    // 100 gets x = 93, and CentreX gives 100 back.
    entity.Setup(isServer, type.width, type.height, type.shape, type.gfxWidth, type.gfxHeight, type.gfxWidth,
                 type.gfxHeight, 1.0f, 1.0f, centreX - type.width / 2, centreY - type.height / 2, speedX, speedY);
    entity.maxSpeed = type.maxSpeed;
    entity.baseAttack = attack;
    entity.toPlayer = toPlayer;
    entity.toNpc = toNpc;
    entity.targetTime = targetTime;
    if (type.gravity) entity.defaultGravity = entity.gravity = GRAVITY;
    entity.special = type.special;
    entity.spriteEx.rotateX = static_cast<float>(type.gfxWidth / 2);
    entity.spriteEx.rotateY = static_cast<float>(type.gfxHeight / 2);
    entity.frameSpeed = type.frameSpeed;
    entity.frames = type.frames;
    // A client moves through the blocks only what it predicts or simulates itself.
    const bool clientMoves = type.trajectoryPrediction || type.netUpdate;
    entity.SetControl(EntityNS::CONTROL_CHECK_BLOCK, isServer || clientMoves);
    entity.SetControl(EntityNS::CONTROL_CLIENT_MOVED, !isServer && clientMoves);
    entity.color = Kelvane::Color(255, 255, 255, 255);
    entity.lowTicketTicks = 0;
    entity.foreground = type.foreground ? 1 : 0;
    // The AI's mod data, when the typed user data are loaded (tests and tools may run without).
    const ProjectileRegistry* registry = FindRegistry();
    const ProjectileAIData* ai = registry ? registry->FindAI(type.ai) : nullptr;
    // Both records get the same type, since prevModData holds a copy of modData.
    if (ai && ai->modDataType > 0 && g_userDataTypes) {
        entity.modData.SetType(ai->modDataType);
        entity.prevModData.SetType(ai->modDataType);
    }
    // The bits the entity starts with count as already sent.
    entity.sentState.stand = entity.HasState(EntityNS::STATE_STAND);
    entity.sentState.direction = entity.HasState(EntityNS::STATE_DIR);
}

void Projectile::OnCollide(Entity& entity)
{
    // Runs before the contact test, so it is called for a sweep without any contact bit too.
    DestroyTouchedBlocks(entity);
    // hitTile tells about the last sweep only, so an earlier contact must not linger.
    entity.hitTile = false;
    if (!entity.HasState(EntityNS::STATE_STAND | EntityNS::STATE_COL_TOP | EntityNS::STATE_COL_LEFT |
                         EntityNS::STATE_COL_RIGHT | EntityNS::STATE_COL_OVER))
        return;
    entity.hitTile = true;
    const ProjectileTypeData& type = TypeOf(entity);
    // Other types keep their place and speed and only carry hitTile.
    if (!type.fixByBlocks) return;
    // The rotated box gets no resolved position from the collider: it stays where it is and stops.
    if (entity.shape == SHAPE_ROTATED_BOX) {
        entity.spx = 0.0;
        entity.spy = 0.0;
        return;
    }
    entity.x = entity.resolved.x;
    entity.y = entity.resolved.y;
    entity.spx = entity.resolved.speedX;
    entity.spy = entity.resolved.speedY;
    // On a slope the resolved vertical speed is kept, so the projectile can follow the incline.
    if (entity.HasState(EntityNS::STATE_STAND) && !entity.HasState(EntityNS::STATE_ON_SLOPE)) entity.spy = 0.0;
    if (entity.HasState(EntityNS::STATE_COL_TOP)) entity.spy = 0.0;
    // A resolved speedX of 6 becomes -3: the projectile turns round at half speed.
    if (entity.HasState(EntityNS::STATE_COL_LEFT | EntityNS::STATE_COL_RIGHT))
        entity.spx = entity.resolved.speedX * WALL_BOUNCE;
}

} // namespace ProjectileNS
