// NPC item use: no NPC has item slots or a skeleton, so UseTool changes nothing whatever it asks.
#include <gtest/gtest.h>

#include <limits>

#include "npcs/npcitemuse.h"

TEST(NpcItemUse, UseToolIsRefusedAndChangesNothing)
{
    const int32_t lo = std::numeric_limits<int32_t>::min(), hi = std::numeric_limits<int32_t>::max();
    for (uint8_t bones : {uint8_t(0), uint8_t(1)}) {
        for (int32_t slot : {1, 2, 0, -1, 10, lo, hi}) {
            for (int32_t hand : {0, 1, 2, -1}) {
                NpcNS::Entity npc;
                npc.Init();
                npc.usingBoneModule = bones;
                EXPECT_FALSE(NpcNS::RequestUseTool(npc, slot, hand)) << slot << " " << hand;
                EXPECT_EQ(npc.useRequest, 0);
                EXPECT_EQ(npc.useSlot, 0);
                EXPECT_EQ(npc.useHand, 0);
                EXPECT_FALSE(NpcNS::TakeUseRequest(npc)) << "nothing waits for the tool pass";
            }
        }
    }
}
