#pragma once
// SyncSnapshots: the AI's view of the sync's per-NPC snapshot (npcsync.h). The server's AI
// captures it at the start of each step, so the next full record carries the changes the step
// made; the client's holds the last full record's. Stateless; main thread only.
#include "npcs/npcai.h"

namespace NpcNS {

class SyncSnapshots final : public SnapshotSeam {
public:
    bool HasSnapshot(const Entity& npc) const override;
    void Refresh(Entity& npc) override;
    bool StateOrAnimationChanged(const Entity& npc) const override;
    bool AnimationChanged(const Entity& npc) const override;
    void RequestResync(Entity& npc) override;
    void ClearAnimationReset(Entity& npc) override;
};

} // namespace NpcNS
