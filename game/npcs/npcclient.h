#pragma once
// NpcNS::NpcClient: the client's copies of the NPCs the server reports. Client-bound 37 makes a
// copy (CreateFromPacket), 39 removes it, the others change it (npcpackets.h). Once per client
// tick Tick plays each server-moved copy's received positions back from its snapshot ring, hands
// the client-simulated ("netUpdate") copies to the client AI, and runs the side's per-NPC step.
//
// Ids from packets are checked: an id the map cannot hold or one whose copy is gone changes
// nothing, and a type id the registry does not hold makes no copy (UnknownNpcType). Main thread.
#include <cstdint>
#include <functional>
#include <utility>

#include "entities/clientmanager.h"
#include "npcs/npcbuffvisuals.h"
#include "npcs/npcmanager.h"

namespace NpcNS {

class NpcClient : public EntityNS::ClientManager<Entity, Npc> {
public:
    // The client AI's step of one client-simulated NPC (set by whoever wires the client AI; while
    // unset such NPCs keep what the last full record gave them).
    using NetUpdateStep = std::function<void(Entity&)>;

    explicit NpcClient(EntityNS::Collider* collider, const NpcRegistry* registry = nullptr, ScriptHost* host = nullptr);

    // Client-bound 37: a live copy of server NPC serverID of the type, its box centred on
    // (centreX, centreY). A copy already standing for the id is removed first. Null (nothing
    // made) for an id the map cannot hold; UnknownNpcType for a type the registry lacks.
    Entity* CreateFromPacket(int32_t serverID, uint32_t uniqueID, int32_t typeId, double centreX, double centreY,
                             double speedX, double speedY);
    // Client-bound 39: the copy leaves at once. False when the id names no copy.
    bool RemoveFromPacket(int32_t serverID);
    // The copy of a server id, or null.
    Entity* FindCopy(int32_t serverID) const { return FindByServerID(serverID); }
    int32_t CopyCount() const { return Table().LiveCount(); }

    void SetNetUpdateStep(NetUpdateStep step) { m_netUpdateStep = std::move(step); }
    // One step of the client AI for the NPC (client-bound 78 asks for it).
    void StepClientAI(Entity& npc) { RunNetUpdateStep(npc); }

    // One client tick: flush; every server-moved copy takes the next position of its ring;
    // client-simulated copies run the client AI's step (RunNetUpdateStep); then SideUpdate.
    void Tick();
    // The client side's step of one NPC: the invisible flag is cleared; an NPC with buffs counts
    // them down (queuing nothing) and shows them (npcbuffvisuals.h).
    void SideUpdate(Entity& npc) override;
    // Where the buffs' particles and glow go (unset: the draws happen, nothing is shown).
    void SetBuffVisuals(BuffVisuals visuals) { m_buffVisuals = std::move(visuals); }

protected:
    // The client AI's step of a "netUpdate" NPC.
    virtual void RunNetUpdateStep(Entity& npc);

private:
    NetUpdateStep m_netUpdateStep;
    BuffVisuals m_buffVisuals;
};

} // namespace NpcNS
