/*
 * Keeps the client's copies of the server's orbs and moves them between packets. CreateFromPacket
 * and RemoveFromPacket hold the id map and the orb table in step, so that a server index leads to
 * one local copy. Tick prepares the table, steps the live copies and ends with the base manager's
 * sweep; a copy whose target no longer resolves falls freely.
 */
#include "orbs/orbclient.h"

#include "content/gamerandom.h"
#include "effects/effect.h"
#include "effects/effectregistry.h"
#include "players/playerclient.h"

namespace ExperienceNS {

ExperienceClient::ExperienceClient(EntityNS::Collider* collider, PlayerNS::PlayerClient& players)
    : ClientManager(false, collider), m_players(players)
{
}

Entity* ExperienceClient::CreateFromPacket(int32_t serverIndex, uint32_t uniqueID, bool isMana, double x, double y,
                                           double speedX, double speedY)
{
    if (serverIndex < 1 || serverIndex > EntityNS::ClientEntityIdMap::MAX_SERVER_ID) return nullptr;
    // Removal comes before the count, so an index that already has a copy can be replaced even
    // when MAX_COPIES copies stand.
    RemoveFromPacket(serverIndex);
    if (OrbCount() >= MAX_COPIES) return nullptr;
    Entity& orb = Create(true, isMana, 0, x, y, speedX, speedY);
    orb.serverID = serverIndex;
    orb.uniqueID = uniqueID;
    m_idMap.Set(serverIndex, EntityNS::ClientEntityIdMap::Pair{orb.entityID, uniqueID});
    return &orb;
}

bool ExperienceClient::RemoveFromPacket(int32_t serverIndex)
{
    // Read before Forget drops the entry, as DestroyNow needs the local index; 0 means the index
    // has no copy.
    const int32_t local = m_idMap.Get(serverIndex).localEntityID;
    if (local == 0) return false;
    m_idMap.Forget(serverIndex);
    return DestroyNow(local);
}

PlayerNS::Entity* ExperienceClient::ResolvePlayer(const UNIQUE_ENTITY& serverHandle) const
{
    return serverHandle.entityID != 0 ? m_players.ResolveServerHandle(serverHandle) : nullptr;
}

void ExperienceClient::Tick()
{
    Prepare();
    ForEachLive([this](Entity& orb) {
        if (orb.HasControl(EntityNS::CONTROL_INACTIVE)) return;
        UpdateOrb(orb);
        CountTick(orb);
    });
    Update();
}

void ExperienceClient::UpdateOrb(Entity& orb)
{
    if (orb.spx != 0.0 && orb.time % SPARKLE_PERIOD == 0 && m_effects != nullptr) {
        const uint32_t r1 = GameRandomDraw(), r2 = GameRandomDraw(), r3 = GameRandomDraw();
        // At least 1, as a modulo by 0 is undefined; a width of 16 gives offsets 0 to 15.
        const int32_t w = orb.width > 0 ? orb.width : 1, h = orb.height > 0 ? orb.height : 1;
        m_effects->CreateInView(g_effects.expParticular, orb.isMana ? MANA_SPARKLE_TINT : SPARKLE_TINT,
                                orb.x + static_cast<int32_t>(r3 % static_cast<uint32_t>(w)),
                                orb.y + static_cast<int32_t>(r2 % static_cast<uint32_t>(h)), 0.0, 0.0,
                                r1 / 65536.0 * 0.25 - 0.125, 1.0, SPARKLE_ALPHA);
    }
    // The client never picks a target; it only lets go of one that no longer resolves.
    StepMotion(orb, ResolvePlayer(orb.target));
    orb.FreeStep();
}

} // namespace ExperienceNS
