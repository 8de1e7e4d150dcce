/*
 * Runs a projectile that flies out and then homes in on its owner. Each server call first checks a
 * player owner, then handles the outward and the return state, and last removes the projectile if
 * its owner check failed or its lifetime is over. The client function only adds particles, light
 * and spin. The touch functions set targets burning when the projectile's special is 1, and the
 * lookups at the end turn names from data into these functions.
 */
#include "projectiles/boomerang.h"

#include <cmath>

#include "content/gamerandom.h"
#include "effects/effect.h"
#include "effects/effectbroadcaster.h"
#include "effects/effectregistry.h"
#include "items/durablerandom.h"
#include "items/itemstack.h"
#include "npcs/npcserver.h"
#include "players/playerserver.h"
#include "projectiles/projectileclient.h"
#include "projectiles/projectileserver.h"

namespace ProjectileNS {

namespace {

// Strict overlap of two boxes on both axes.
bool BoxesOverlap(const EntityNS::Active& a, const EntityNS::Active& b)
{
    // Boxes that merely touch do not count: x 0 with width 16 against x 16 fails, as 16 < 16 is
    // false.
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

// One draw of the game's generator as a fraction of 1.
double UnitDraw() { return GameRandomDraw() / 65536.0; }

// The held stack of a player when its item throws this projectile.
ItemStack* HeldThrowable(PlayerNS::Entity& player, int32_t projectileId)
{
    // The slot is checked before it is used as an index; a held slot outside the hot bar counts as
    // holding nothing.
    if (player.heldSlot < 0 || player.heldSlot >= PlayerNS::Inventories::HOT_BAR_SLOTS) return nullptr;
    ItemStack* stack = player.backpackInventory->GetSlotRaw(player.heldSlot)->GetStackRaw();
    if (stack == nullptr || stack->GetItem().projectileID != projectileId) return nullptr;
    return stack;
}

// Lets the player throw again, so it is called where the projectile comes home or its item is no
// longer in hand.
void ClearThrowLock(PlayerNS::Entity& player)
{
    player.throwableOut = 0;
    player.throwableCooldown = 0;
}

} // namespace

// Adds an acceleration of size a in direction d, then caps each axis at its share of maxSpeed
// along the new heading. With maxSpeed 10, a resulting speed of (12, 9) has length 15 and limits
// (8, 6), so it becomes (8, 6) and keeps its direction; (3, 4) has limits (6, 8) and stays as it
// is.
void SteerToward(double maxSpeed, double& speedX, double& speedY, double a, double d)
{
    // With no speed allowed the limits below would be signed zeros that let half the plane through.
    if (!(maxSpeed > 0.0)) {
        // The negated test brings a NaN maxSpeed here too.
        speedX = speedY = 0.0;
        return;
    }
    speedX += a * std::cos(d);
    speedY += a * std::sin(d);
    const double e = std::atan2(speedY, speedX);
    const double limitX = maxSpeed * std::cos(e);
    const double limitY = maxSpeed * std::sin(e);
    // The limit's sign picks the comparison: with a limit of -8, a speed of -12 is the one beyond
    // it and becomes -8.
    if (limitX >= 0 ? speedX > limitX : speedX < limitX) speedX = limitX;
    if (limitY >= 0 ? speedY > limitY : speedY < limitY) speedY = limitY;
}

void BoomerangServer(AIServer& ai, int32_t index)
{
    ProjectileServer& server = ai.Server();
    Entity* p = server.At(index);
    if (p == nullptr) return;
    const ServerLinks& links = server.Links();
    // The two flags change together: finish skips both flight states, and keep being false forces
    // the removal at the end.
    bool keep = true;
    bool finish = false;
    PlayerNS::Entity* ownerPlayer = nullptr;
    if (p->owner.kind == REF_PLAYER) {
        // Without a player server the owner counts as gone, and the projectile is removed in this
        // call.
        ownerPlayer = links.players ? links.players->Resolve(UNIQUE_ENTITY{p->owner.entityID, p->owner.uniqueID}) : nullptr;
        if (ownerPlayer == nullptr) {
            keep = false;
            finish = true;
        } else {
            ItemStack* stack = HeldThrowable(*ownerPlayer, p->id);
            if (stack == nullptr) {
                // The projectile is removed at the end of this call, so the lock has to be
                // released here.
                ClearThrowLock(*ownerPlayer);
                keep = false;
                finish = true;
            } else if (p->hitNpcThisTick) {
                // A throwable worn out by the hit breaks in the hand.
                if (stack->GetItem().maxDurable > 0 && LoseDurable(*stack, 1.0))
                    ownerPlayer->backpackInventory->GetSlotRaw(ownerPlayer->heldSlot)->ClearStack();
            }
        }
    }
    if (!finish && p->state == BOOMERANG_OUT) {
        if (p->hitTile || p->hitNpcThisTick || p->hitPlayerThisTick) {
            p->state = BOOMERANG_BACK;
            p->spx = -p->spx;
            p->spy = -p->spy;
        }
        // Turning by time leaves the speed alone; the steering below bends the path back. With a
        // targetTime of 30 this happens at time 31.
        if (p->targetTime < p->time) p->state = BOOMERANG_BACK;
    }
    // A separate test rather than an else, so a projectile that turned just above starts homing in
    // the same call.
    if (!finish && p->state == BOOMERANG_BACK) {
        if (p->hitTile) {
            p->hitTile = false;
            p->spx = -p->spx;
            p->spy = -p->spy;
            // Only the length is raised to the floor; the direction after the hit is kept.
            if (std::hypot(p->spx, p->spy) < BOOMERANG_RETURN_FLOOR) {
                const double a = std::atan2(p->spy, p->spx);
                p->spx = BOOMERANG_RETURN_FLOOR * std::cos(a);
                p->spy = BOOMERANG_RETURN_FLOOR * std::sin(a);
            }
        }
        // Stays null for an owner that does not resolve or is neither NPC nor player. The
        // projectile then flies on unsteered until its lifetime ends.
        const EntityNS::Active* home = nullptr;
        if (p->owner.kind == REF_NPC) {
            home = links.npcs ? links.npcs->Resolve(UNIQUE_ENTITY{p->owner.entityID, p->owner.uniqueID}) : nullptr;
        } else if (p->owner.kind == REF_PLAYER) {
            home = ownerPlayer;
        }
        if (home != nullptr) {
            if (BoxesOverlap(*home, *p)) {
                // Null when the owner is an NPC, which has no throw lock.
                if (ownerPlayer) ClearThrowLock(*ownerPlayer);
                server.Remove(*p);
                // Leaves at once, since the code below would use the projectile and remove it a
                // second time. Coming home therefore shows no end effect.
                return;
            }
            const double tx = home->x + home->width / 2;
            const double ty = home->y + home->height / 2;
            const double d = std::atan2(ty - (p->y + p->height / 2), tx - (p->x + p->width / 2));
            SteerToward(p->maxSpeed, p->spx, p->spy, BOOMERANG_STEER, d);
        }
    }
    // Cleared only after the durability loss and the turn have read it; left set, one hit would
    // wear the stack again on the next call.
    p->hitNpcThisTick = false;
    // Widened before multiplying, so the product is formed in 64 bits. The life counts from the
    // same time as the turn, not from the turn itself.
    const int64_t life = static_cast<int64_t>(p->targetTime) * BOOMERANG_LIFE_FACTOR;
    if (keep && p->time <= life) return;
    if (links.effects) links.effects->Add(7, 0, 0, 0.0, 0.0, -1, 0, p->hots[0].x, p->hots[0].y);
    server.Remove(*p);
}

void BoomerangClient(AIClient& ai, int32_t index)
{
    ProjectileClient& client = ai.Client();
    Entity* p = client.At(index);
    if (p == nullptr) return;
    const ClientLinks& links = client.Links();
    // Particles come on every fourth tick only, while the spin and the frame below advance on each
    // call.
    if (p->time % 4 == 0 && links.effects) {
        const uint32_t white = 0xFFFFFFFFu;
        if (p->special != 1) {
            // The draws are named first because C++ leaves the order in which arguments are
            // evaluated open. 2 * u - 1 spreads a fraction around 0: 0.25 gives -0.5.
            const double u1 = UnitDraw(), u2 = UnitDraw(), u3 = UnitDraw();
            links.effects->CreateInView(g_effects.arrowParticular, white, p->hots[0].x, p->hots[0].y, 2 * u3 - 1,
                                        2 * u2 - 1, 0.5 * u1 - 0.25, 1.0, 1.0);
        } else {
            if (links.light)
                links.light(static_cast<int32_t>(std::floor(p->CentreX() / 16)),
                            static_cast<int32_t>(std::floor(p->CentreY() / 16)), 32, 32, 0, 0, 0);
            const double u1 = UnitDraw(), u2 = UnitDraw(), u3 = UnitDraw(), u4 = UnitDraw();
            // A quarter of the projectile's speed is added so the sparks drift along with it: u4 =
            // 0.5 and spx = 8 give 0 + 2.
            links.effects->CreateInView(g_effects.flameStar, white, p->hots[0].x, p->hots[0].y,
                                        6 * u4 - 3 + p->spx / 4, 6 * u3 - 3 + p->spy / 4, 0.5 * u2 - 0.25, u1 + 1,
                                        1.0);
            const double u5 = UnitDraw(), u6 = UnitDraw(), u7 = UnitDraw();
            links.effects->CreateInView(g_effects.flameStar, white, p->hots[0].x, p->hots[0].y, 2 * u7 - 1,
                                        2 * u6 - 1, 0.0, u5 + 1, 1.0);
        }
    }
    p->rotateAngle += BOOMERANG_SPIN;
    client.AnimateFrame(*p);
}

void BoomerangTouchNpc(AIServer& ai, int32_t projectileIndex, int32_t npcIndex)
{
    const Entity* p = ai.Server().At(projectileIndex);
    BuffGiver* buffs = ai.Server().Links().buffs;
    // Does nothing unless special is 1, the same value that selects the flame particles on the
    // client.
    if (p == nullptr || p->special != 1 || buffs == nullptr) return;
    buffs->AddBuff(REF_NPC, npcIndex, "fire", BOOMERANG_BURN_TICKS);
}

void BoomerangTouchPlayer(AIServer& ai, int32_t projectileIndex, int32_t playerIndex)
{
    const Entity* p = ai.Server().At(projectileIndex);
    BuffGiver* buffs = ai.Server().Links().buffs;
    if (p == nullptr || p->special != 1 || buffs == nullptr) return;
    buffs->AddBuff(REF_PLAYER, playerIndex, "fire", BOOMERANG_BURN_TICKS);
}

// ---- the tables of built-in names ------------------------------------------------------------

ServerAIFn FindServerAI(const std::string& name) { return name == "Boomerang_AI" ? BoomerangServer : nullptr; }

// The match is exact, and any other name gives null, so the result must be tested before it is
// called.
ClientAIFn FindClientAI(const std::string& name) { return name == "Boomerang_AI" ? BoomerangClient : nullptr; }

TouchFn FindTouch(const std::string& name)
{
    if (name == "Boomerang_Touch_Npc") return BoomerangTouchNpc;
    if (name == "Boomerang_Touch_Player") return BoomerangTouchPlayer;
    return nullptr;
}

// On an unknown name it returns false and leaves out as the caller set it.
bool FindDraw(const std::string& name, DrawKind& out)
{
    if (name == "Draw_General") out = DrawKind::GENERAL;
    else if (name == "Draw_Pet") out = DrawKind::PET;
    else return false;
    return true;
}

} // namespace ProjectileNS
