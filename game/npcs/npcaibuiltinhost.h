#pragma once
// AIBuiltinHost: the side's services the built-in routines reach (npcbuiltins.h), answered by the
// side's AI and its services. One is made for each routine run; main thread only.
#include "npcs/npcbuiltins.h"

namespace NpcNS {

class AI;

class AIBuiltinHost final : public BuiltinHost {
public:
    AIBuiltinHost(AI& ai, WorldNS::WorldMap& map);

    WorldNS::WorldMap& Map() override { return m_map; }
    Npc& Manager() override;
    bool ResolveTarget(const Entity& npc, TargetBox& box) override;
    bool IsServer() const override;
    void CheckLiquid(Entity& npc, bool withSound) override;
    void ApplyLiquid(Entity& npc) override;
    void PlaySound(BuiltinSound sound, int32_t tileX, int32_t tileY) override;
    void BreakFrontWithDrops(int32_t tileX, int32_t tileY) override;
    void QueueEffect(int32_t event, double x, double y) override;
    void SearchPlayers(double centreX, double centreY, double halfWidth, double halfHeight) override;
    void SpawnFlame(double x, double y, double speedX, double speedY, float scale) override;

private:
    AI& m_ai;
    WorldNS::WorldMap& m_map;
};

} // namespace NpcNS
