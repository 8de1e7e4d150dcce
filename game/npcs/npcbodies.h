#pragma once
// The NPCs' bodies as the block placement checks see them: a solid block may not be placed where a
// live NPC stands.
namespace NpcNS {

class Npc;

// Whether a live NPC's box overlaps the rectangle (pixels; strict on both axes).
bool AnyNpcOverlaps(Npc& npcs, double left, double top, double width, double height);

} // namespace NpcNS
