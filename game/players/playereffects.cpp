// What players look like beyond their figure on the client: landing dust, death smoke, flames at
// the figure's bones and the light of a held torch.
#include <cmath>

#include "blocks/blockdatatable.h"
#include "content/gamerandom.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "entities/entitycollider.h"
#include "items/itemregistry.h"
#include "items/inventory.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "players/playerclient.h"
#include "players/playerskeleton.h"
#include "world/chunkmanager.h"

namespace PlayerNS {

namespace {

// One draw of the game's generator as a real in [0, 1).
double Draw01() { return GameRandomDraw() / 65536.0; }

// One particle's arguments, drawn in the order they are written (braced initialisers guarantee
// it), so the draws follow one another as the table lists them.
struct Puff {
    double x, y, speedX, speedY, rotateSpeed, scale, alpha;
};

void Emit(EffectNS::Effect* effects, int32_t type, const Puff& p)
{
    if (effects != nullptr && type > 0)
        effects->CreateInView(type, 0xFFFFFFFFu, p.x, p.y, p.speedX, p.speedY, p.rotateSpeed, p.scale, p.alpha);
}

// The unit holding a pixel position, false when it is not finite or lies beyond any world.
bool UnitOf(double x, double y, int32_t& ux, int32_t& uy)
{
    const double fx = std::floor(x / 16.0), fy = std::floor(y / 16.0);
    if (!(fx > -2.0e9 && fx < 2.0e9 && fy > -2.0e9 && fy < 2.0e9)) return false;
    ux = static_cast<int32_t>(fx);
    uy = static_cast<int32_t>(fy);
    return true;
}

// The item type of the player's held cell, null when it is empty or its id has no row.
const ItemTypeData* HeldRow(const Entity& player)
{
    if (!player.backpackInventory || g_itemRegistry == nullptr) return nullptr;
    // A held index outside the backpack (a bad value from anywhere) holds nothing.
    const Slot* slot = player.backpackInventory->FindSlot(player.heldSlot);
    const ItemStack* stack = slot ? slot->GetStackRaw() : nullptr;
    if (stack == nullptr) return nullptr;
    const int32_t id = stack->GetItem().id;
    if (id < 1 || id > g_itemRegistry->ItemCount()) return nullptr;
    return &g_itemRegistry->Row(id);
}

} // namespace

void PlayerClient::SpawnLandingDust(const Entity& player)
{
    const double step = player.width / 5;
    for (int i = 0; i < 4; ++i) {
        const Puff p{player.x + (i + 1) * step,
                     player.y + player.height - 4,
                     Draw01() * 0.4 - 0.2 + (i * 0.17 - 0.25),
                     Draw01() * 0.4 - 0.2,
                     Draw01() * 0.2 - 0.1,
                     Draw01() * 0.4 - 0.2 + 0.5,
                     Draw01() * 0.2 - 0.1 + 0.9};
        Emit(m_effects, g_effects.whiteSmoke, p);
    }
}

void PlayerClient::SpawnDeathSmoke(const Entity& player)
{
    const int32_t halfW = player.width / 2, halfH = player.height / 2, quarterH = player.height / 4;
    for (int i = 0; i < 32; ++i) {
        const Puff p{player.x + halfW + Draw01() * 2 * halfW - halfW,
                     player.y + halfH + 8 + Draw01() * 2 * quarterH - quarterH,
                     Draw01() * 1.5 - 0.75,
                     -(Draw01() * 1.75),
                     Draw01() * 0.5 - 0.25,
                     Draw01() * 0.5 + 0.25,
                     0.75};
        Emit(m_effects, g_effects.smoke, p);
    }
}

void PlayerClient::SpawnBoneEffects(Entity& player, int32_t boneA, int32_t boneB)
{
    if (player.dying || !player.skeleton) return;
    // The bones where the player is now (the figure is otherwise placed only when drawn).
    SkeletonNS::Entity& skeleton = *player.skeleton;
    skeleton.x = player.x;
    skeleton.y = player.y;
    skeleton.Update();
    for (const int32_t bone : {boneB, boneA}) {
        if (!skeleton.HasBone(bone)) continue;
        if ((GameRandomDraw() & 1u) == 0) continue;
        const SkeletonNS::Bone& b = skeleton.BoneById(bone);
        const Puff p{b.centreX, b.centreY, Draw01() * 0.8 - 0.4, Draw01(), 0.0, Draw01() * 0.25 + 0.5, 1.0};
        Emit(m_effects, g_effects.fireFlame, p);
    }
}

void PlayerClient::UpdateHeldItemLight(Entity& player)
{
    if (player.dying) return;
    player.handLightOn = 0;
    const ItemTypeData* row = HeldRow(player);
    if (row == nullptr || !row->isHandLight || !player.skeleton) return;
    SkeletonNS::Entity& skeleton = *player.skeleton;
    if (!skeleton.HasBone(PlayerBone::ITEM) || skeleton.BoneById(PlayerBone::ITEM).points.size() < 2) return;
    // The figure is placed where the player is now: the hand follows this tick's move. A hand
    // whose item bone no script showed is placed all the same (and stays hidden).
    SkeletonNS::Bone& itemBone = skeleton.BoneById(PlayerBone::ITEM);
    const uint8_t hidden = itemBone.hidden;
    itemBone.hidden = 0;
    skeleton.x = player.x;
    skeleton.y = player.y;
    skeleton.Update();
    itemBone.hidden = hidden;
    const SkeletonNS::Point& hand = skeleton.PointOf(PlayerBone::ITEM, 1);
    int32_t ux = 0, uy = 0;
    if (!UnitOf(hand.rotatedX, hand.rotatedY, ux, uy)) return;
    const BlockDataTable* blocks = m_entityCollider ? m_entityCollider->Blocks() : nullptr;
    if (m_entityCollider != nullptr) {
        WorldNS::ChunkManager& world = m_entityCollider->World();
        if (world.IsUnitLoaded(ux, uy)) {
            int liquid = 0, amount = 0;
            world.GetLiquidIDAmount(ux, uy, liquid, amount);
            // Out under water or lava.
            if (liquid > 0 && amount > 0) return;
        }
    }
    if (m_delayedLight && blocks != nullptr && row->blockId > 0 && row->blockId <= blocks->BlockCount()) {
        const uint8_t* colour = blocks->Get(row->blockId).lightColor;
        const uint8_t level = colour[0] < 7 ? colour[0] : static_cast<uint8_t>(colour[0] - 6);
        m_delayedLight(ux, uy, 20, level, colour[1], colour[2], colour[3]);
    }
    if (player.time % 16 == 0) {
        const Puff p{hand.rotatedX, hand.rotatedY, Draw01() * 0.5 - 0.25, -0.85, Draw01() * 0.1 - 0.05,
                     Draw01() * 0.5 + 0.95, 0.8};
        Emit(m_effects, g_effects.fireSmoke, p);
    }
    player.handLightOn = 1;
}

} // namespace PlayerNS
