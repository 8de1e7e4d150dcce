/*
 * Keeps the snapshot that DecideSync measures an NPC against, and raises or clears the requests
 * the sync pass reads.
 */
#include "npcs/npcsyncsnapshots.h"

#include <memory>

#include "npcs/npcsync.h"

namespace NpcNS {

bool SyncSnapshots::HasSnapshot(const Entity& npc) const { return npc.syncSnapshot != nullptr; }

void SyncSnapshots::Refresh(Entity& npc)
{
    npc.resyncRequest = 0;
    if (!npc.syncSnapshot) npc.syncSnapshot = std::make_shared<SynEntity>();
    npc.syncSnapshot->Capture(npc);
    // SynEntity has no move mode, so its copy is kept on the NPC.
    npc.snapshotMoveMode = npc.moveMode;
}

bool SyncSnapshots::StateOrAnimationChanged(const Entity& npc) const
{
    const SynEntity* s = npc.syncSnapshot.get();
    // Without a snapshot nothing counts as changed.
    return s != nullptr && (s->state != npc.state || s->animation != npc.animation);
}

bool SyncSnapshots::AnimationChanged(const Entity& npc) const
{
    const SynEntity* s = npc.syncSnapshot.get();
    return s != nullptr && s->animation != npc.animation;
}

void SyncSnapshots::RequestResync(Entity& npc)
{
    npc.resyncRequest = 1;
    // Restarts the periodic count, as a full record is now due anyway.
    npc.periodicSyncTimer = 0;
}

void SyncSnapshots::ClearAnimationReset(Entity& npc) { npc.animationResetRequest = 0; }

} // namespace NpcNS
