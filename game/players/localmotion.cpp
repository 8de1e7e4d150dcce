// The local player's motion on the client: the per-tick step, the collision move and the aim.
#include <cmath>
#include <cstdlib>
#include <exception>

#include "blocks/blockdatatable.h"
#include "entities/entitycollider.h"
#include "players/playerclient.h"
#include "utils/kvlog.h"
#include "world/chunkmanager.h"

using Kelvane::Log;

namespace PlayerNS {

namespace {

// A movement rate into [0.01, 10]; NaN becomes the floor.
double ClampRate(double rate)
{
    if (!(rate >= 0.01)) return 0.01;
    return rate > 10.0 ? 10.0 : rate;
}

bool MotionFinite(const Entity& p)
{
    return std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.spx) && std::isfinite(p.spy);
}

// One friction step on the ground of the given friction.
double FrictionStep(double speedX, double friction)
{
    if (!(std::fabs(speedX) > 2.0 * friction)) return 0.0;
    return speedX > 0.0 ? speedX - friction : speedX + friction;
}

} // namespace

void PlayerClient::SetEntityCollider(EntityNS::EntityCollider* collider)
{
    m_entityCollider = collider;
    SetCollider(collider);
}

const BlockData* PlayerClient::HostBlock(const Entity& player) const
{
    if (m_entityCollider == nullptr) return nullptr;
    const BlockDataTable* blocks = m_entityCollider->Blocks();
    WorldNS::ChunkManager& world = m_entityCollider->World();
    if (blocks == nullptr || !world.IsUnitLoaded(player.hostXi, player.hostYi)) return nullptr;
    const WorldNS::Unit* unit = world.FindUnit(player.hostXi, player.hostYi);
    if (unit == nullptr) return nullptr;
    const int id = static_cast<int>(unit->FrontID());
    // An id the registry does not know (content no longer loaded) is no ground to sound.
    if (id == 0 || id > blocks->BlockCount()) return nullptr;
    return &blocks->Get(id);
}

void PlayerClient::PlayStepSound(const BlockData& block) const
{
    if (block.stepSoundId > 0) {
        if (m_sounds.playSound) m_sounds.playSound(block.stepSoundId);
    } else if (block.stepSoundGroupId > 0) {
        if (m_sounds.playGroup) m_sounds.playGroup(block.stepSoundGroupId);
    }
}

void PlayerClient::UpdateLocalMotion()
{
    Entity* found = GetLocalPlayer();
    if (found == nullptr) return;
    Entity& p = *found;

    p.speedRate = ClampRate(p.speedRate);
    p.jumpRate = ClampRate(p.jumpRate);
    p.jumpSpeedRate = ClampRate(p.jumpSpeedRate);
    p.fallSpeedRate = ClampRate(p.fallSpeedRate);

    p.isDownPlatform = 0;
    if (!p.dying) {
        p.aimOffsetX = 0.0;
        p.aimOffsetY = 0.0;
    }

    const BlockData* ground = HostBlock(p);
    const bool stands = p.HasState(EntityNS::STATE_STAND);
    // A landing from a fall raises dust and sounds the ground.
    const bool landed = !(p.previous.stateBits & EntityNS::STATE_STAND) && stands && p.previous.speedY > 2.0;
    if (landed) SpawnLandingDust(p);
    if (landed && ground != nullptr) PlayStepSound(*ground);

    const double friction = 0.2131 * (ground != nullptr ? static_cast<double>(ground->slipperiness) : 1.0);
    const double slowed = FrictionStep(p.spx, friction);
    if (stands && ground != nullptr && std::fabs(slowed) > 1.0 && p.walkCounter > 0 && p.walkCounter % 24 == 0)
        PlayStepSound(*ground);

    const double startX = p.x, startY = p.y;
    if (m_motionHook) {
        // A hook that throws loses its own effect only: the player still steps and collides.
        try {
            m_motionHook(p);
        } catch (const std::exception& e) {
            Log::ClientError("The local player's Motion failed: %s", e.what());
        }
    }
    if (!MotionFinite(p)) {
        Log::ClientWarn("The local player's motion gave a position or speed that is not a number; it stays where it "
                        "was.");
        p.x = std::isfinite(p.x) ? p.x : startX;
        p.y = std::isfinite(p.y) ? p.y : startY;
        p.spx = std::isfinite(p.spx) ? p.spx : 0.0;
        p.spy = std::isfinite(p.spy) ? p.spy : 0.0;
    }

    if (p.HasState(EntityNS::STATE_STAND) && std::fabs(p.spx) > 1.0) ++p.walkCounter;
    else p.walkCounter = 0;

    p.FreeStep();
    if (!MotionFinite(p)) {
        // Finite speeds so large that the step overflows: the step is not made.
        p.x = p.previous.x;
        p.y = p.previous.y;
        p.spx = 0.0;
        p.spy = 0.0;
    }
}

void PlayerClient::MoveAll(bool)
{
    Entity* found = GetLocalPlayer();
    if (found == nullptr || m_entityCollider == nullptr) return;
    Entity& p = *found;
    if (p.ignoreCollisionWithTiles) return;
    if (!m_entityCollider->Move(p, p.isDownPlatform != 0)) return;

    p.x = p.resolved.x;
    p.y = p.resolved.y;
    p.spx = p.resolved.speedX;
    p.spy = p.resolved.speedY;
    if (p.HasState(EntityNS::STATE_STAND) && !p.HasState(EntityNS::STATE_ON_SLOPE)) p.spy = 0.0;
    if (p.HasState(EntityNS::STATE_COL_TOP)) p.spy = 0.0;
    if (p.HasState(EntityNS::STATE_COL_LEFT | EntityNS::STATE_COL_RIGHT)) p.spx = 0.0;

    if (!p.HasState(EntityNS::STATE_STAND)) return;
    // The host unit: the ground contact whose centre lies nearest the player's, closer than the
    // player's width; the first of two equally near wins.
    const double centreX = p.x + p.width / 2;
    double best = p.width;
    for (const auto& contact : m_entityCollider->GroundContacts()) {
        const double distance = std::fabs(contact.tileX * 16.0 + 8.0 - centreX);
        if (distance < best) {
            best = distance;
            p.hostXi = contact.tileX;
            p.hostYi = contact.tileY;
        }
    }
}

void PlayerClient::UpdateAim(Entity& player)
{
    if (!IsLocalPlayer(player.entityID - 1) || !m_aimSource) return;
    const AimInput input = m_aimSource();
    if (input.touchControl) return;
    const double centreX = player.x + player.width / 2, centreY = player.y + player.height / 2;
    const float angle = static_cast<float>(std::atan2(input.mouseWorldY - centreY, input.mouseWorldX - centreX));
    // A mouse position that is not a number leaves the last angle: it is sent to the server.
    if (std::isfinite(angle)) player.mouseAngle = angle;
}

} // namespace PlayerNS
