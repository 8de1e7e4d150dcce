// A player's held item used on an NPC: milk from a cow with an empty bucket, stew from a mushroom
// cow with a bowl, wool from a sheep with shears; and the requests a hostile client forges (slots
// outside the hot bar, a dead, stale, far or wrong NPC, the wrong item, a shorn sheep), which
// change no item, NPC or drop count and send the slot back.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "content/gamerandom.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "effects/soundsender.h"
#include "items/item.h"
#include "items/itemregistry.h"
#include "items/itemstack.h"
#include "items/slot.h"
#include "npcroutinefixture.h"
#include "npcs/npcinteraction.h"
#include "players/account.h"
#include "players/playerserver.h"
#include "world/chunkloaderhost.h"
#include "world/worlddata.h"

using NpcNS::InteractionResult;

namespace {

// Sends item-on-NPC requests through NpcNS::InteractWithNpc and checks what they change and what
// they leave alone. The fixture registers a small set of items, points the global item registry at
// its own, and creates one player whose world links and sounds end in recorders. A test puts an
// item in a hot-bar slot, places an NPC beside the player, makes the request, and then reads back
// the inventory, the NPC's tag, the recorded drops and the queued sounds. A slot's change marks
// stand for "sent to the client", so they must be cleared after the slot is set up and before the
// request is made.
enum NpcKind : int32_t { COW = 11, BROWN_COW = 12, RED_COW = 13, SHEEP = 14, PIG = 15 };

// The drops the player server's links were asked for.
struct InteractDrops : PlayerNS::WorldLinks {
    // Holds plain numbers instead of the stack, so a test can compare them whatever later becomes
    // of the stack.
    struct Drop {
        int32_t itemId, count;
        double x, y, speedX, speedY;
    };
    std::vector<Drop> drops;
    // Does nothing, so this link never moves a dropped item into the inventory and upsets the
    // counts.
    void PickUpTouchingDrops(PlayerNS::Entity&) override {}
    void CreateDrop(const ItemStackPtr& stack, double x, double y, double sx, double sy, int32_t) override
    {
        drops.push_back({stack.Get().ItemId(), stack.Get().GetStackSize(), x, y, sx, sy});
    }
};

// A host with no sessions: sounds stay queued for the test to read.
struct InteractSoundHost : WorldNS::ChunkLoaderHost {
    void CollectSessions(std::vector<WorldNS::ServerSession>& out) override { out.clear(); }
    // Has to return a valid stream even though no session is ever collected, hence the member kept
    // just for this.
    Kelvane::ByteStream& BeginPacket(const WorldNS::ServerSession&, int32_t) override { return stream; }
    void EndPacket(const WorldNS::ServerSession&) override {}
    void WriteWeather(const WorldNS::ServerSession&) override {}
    void CapturePlayers(WorldNS::SaveUnit&) override {}
    void UnitWritten(const WorldNS::SaveUnit&, bool) override {}
    bool HasLeftPlayers() override { return false; }
    bool SaveModData(const Mod&, Kelvane::Json&) override { return false; }
    int32_t GetShutdownState() override { return 0; }
    void SetShutdownState(int32_t) override {}
    bool IsChunkLogOn() override { return false; }
    WorldNS::Data& GetWorldData() override { return world; }
    Kelvane::ByteStream stream;
    WorldNS::Data world;
};

class NpcInteractionTest : public testing::Test {
protected:
    NpcInteractionTest()
    {
        // The item name registry outlives the fixture, so it is emptied here before the names are
        // added and again in the destructor.
        RootRegistry(ModKind::ITEM).Clear();
        NameIdMapper& names = RootRegistry(ModKind::ITEM);
        ids.bucketEmpty = AddItem(names, "bucket_empty", 16, 0, "");
        ids.bucketMilk = AddItem(names, "bucket_milk", 1, 0, "");
        ids.bowl = AddItem(names, "bowl", 64, 0, "");
        ids.mushroomStew = AddItem(names, "mushroom_stew", 1, 0, "");
        shears = AddItem(names, "shears", 1, 238, "SHEARS");
        sword = AddItem(names, "grass_sword", 1, 40, "SWORD");
        // The loop index is also the index into ids.wool, so a sheep of colour 6 must drop
        // "wool_6". The stack maximum of 20 is the upper bound that the shearing test checks.
        for (int colour = 0; colour < 16; ++colour)
            ids.wool[static_cast<size_t>(colour)] = AddItem(names, "wool_" + std::to_string(colour), 20, 0, "");
        // Build runs once every row is filled in, and before the registry becomes the global one
        // that the player server's code may look at.
        registry.Build();
        // The previous global registry is kept so that the destructor can put it back; otherwise
        // later tests would be left with a pointer to a destroyed member.
        m_oldItems = g_itemRegistry;
        g_itemRegistry = &registry;
        ids.cow = COW;
        ids.brownMushroomCow = BROWN_COW;
        ids.redMushroomCow = RED_COW;
        ids.sheep = SHEEP;
        ids.shearSound = 77;
        players.SetWorldLinks(&drops);
        players.SetEffects(&sounds, nullptr);
        // A fixed seed makes the random wool counts and drop speeds the same on each run.
        SeedGameRandom(99);
        Account account;
        account.name = "Ann";
        player = players.GetPlayer(players.CreatePlayer(1000, 1000, account));
        players.RunInit(*player);
        // Set after RunInit, so the player is alive with a known health whatever the
        // initialisation did.
        player->health = 100;
    }
    ~NpcInteractionTest() override
    {
        g_itemRegistry = m_oldItems;
        RootRegistry(ModKind::ITEM).Clear();
    }

    // Registers the name and fills the row at the id it was given. An empty tool name makes the
    // item a material, any other makes it a tool of that type.
    int32_t AddItem(NameIdMapper& names, const std::string& name, int max, int durable, const std::string& tool)
    {
        const int id = names.Register(name);
        // Rows are indexed by id, so the table grows to id + 1: with 3 rows and id 5 it becomes 6
        // rows long. A resize can move the rows, so the reference taken below is good only until
        // the next call.
        if (static_cast<int>(registry.rows.size()) <= id) registry.rows.resize(static_cast<size_t>(id) + 1);
        ItemTypeData& row = registry.rows[static_cast<size_t>(id)];
        row.type = tool.empty() ? MATERIALS : TOOLS;
        row.max = max;
        row.durable = durable;
        row.enabled = true;
        row.toolTypeName = tool;
        return id;
    }
    // The slot is dereferenced without a check, so i must name a slot that exists.
    Slot& Hot(int i) { return *player->backpackInventory->GetSlot(i); }
    // Replaces whatever the slot held, then clears the change marks, so that marks seen afterwards
    // come from the request under test.
    void Hold(int slot, int32_t item, int count)
    {
        Hot(slot).SetStackDirect(ItemStack::Create(registry.GetItemByID(item), count));
        Hot(slot).ClearChanges();
    }
    // An NPC of the kind whose box lies `gap` pixels right of the player's centre.
    NpcNS::Entity& NpcNear(int32_t kind, double gap = 20)
    {
        // The box is 26 wide and its left edge sits at the centre plus gap, so with the default 20
        // its own middle is 33 pixels to the right. NPCs placed with the same gap overlap, which
        // is harmless because a request names its NPC by id.
        const double cx = player->x + player->width / 2;
        return npcs.Place(kind, cx + gap, player->y, 26, 24);
    }
    int64_t Count(int32_t item) const { return player->backpackInventory->CountItems(item); }
    // Adds up stack sizes and not entries, so a drop that grew would be noticed as well as a new
    // one.
    int64_t Dropped() const
    {
        int64_t n = 0;
        for (const auto& d : drops.drops) n += d.count;
        return n;
    }

    ItemRegistry registry;
    NpcNS::InteractionIds ids;
    int32_t shears = 0, sword = 0;
    // The player server is given the addresses of drops and sounds, so both are declared before it
    // and are destroyed after it.
    InteractDrops drops;
    InteractSoundHost soundHost;
    SoundSender sounds{soundHost};
    PlayerNS::PlayerServer players;
    PlayerNS::Entity* player = nullptr;
    NpcRoutineTest::RoutineNpcs npcs{nullptr};

private:
    ItemRegistry* m_oldItems = nullptr;
};

} // namespace

TEST_F(NpcInteractionTest, MilkingACowWithABucketGivesMilk)
{
    for (int32_t cow : {COW, BROWN_COW, RED_COW}) {
        SCOPED_TRACE(cow);
        // Hold overwrites the bucket left from the round before, so each round starts with 2 and
        // must end with 1. Milk is not reset and piles up over the rounds, which is why it is
        // counted afresh before each request.
        Hold(3, ids.bucketEmpty, 2);
        const int64_t milk = Count(ids.bucketMilk);
        NpcNS::Entity& npc = NpcNear(cow);
        EXPECT_EQ(NpcNS::InteractWithNpc(players, npcs, ids, player->entityID, 3, npc.entityID, NpcNS::INTERACT_MILK),
                  InteractionResult::DONE);
        EXPECT_EQ(Count(ids.bucketEmpty), 1) << "one bucket used";
        EXPECT_EQ(Count(ids.bucketMilk), milk + 1);
        // Hold cleared the marks, so a change seen here was made by the request.
        EXPECT_TRUE(Hot(3).HasChanges()) << "the slot goes to the client";
    }
}

TEST_F(NpcInteractionTest, AStewComesOnlyFromAMushroomCowIntoABowl)
{
    struct Case {
        int32_t npc;
        bool stew;
    };
    // The two refused rows hold a proper bowl, so only the kind of NPC can be the reason for the
    // refusal.
    for (const Case& c : {Case{BROWN_COW, true}, Case{RED_COW, true}, Case{COW, false}, Case{SHEEP, false}}) {
        SCOPED_TRACE(c.npc);
        Hold(0, ids.bowl, 1);
        // Counted after Hold, because Hold overwrites slot 0 and could wipe out a stew that the
        // previous row left there.
        const int64_t stew = Count(ids.mushroomStew);
        NpcNS::Entity& npc = NpcNear(c.npc);
        const InteractionResult r =
            NpcNS::InteractWithNpc(players, npcs, ids, player->entityID, 0, npc.entityID, NpcNS::INTERACT_STEW);
        EXPECT_EQ(r, c.stew ? InteractionResult::DONE : InteractionResult::REFUSED);
        EXPECT_EQ(Count(ids.mushroomStew), stew + (c.stew ? 1 : 0));
        EXPECT_EQ(Count(ids.bowl), c.stew ? 0 : 1);
    }
}

TEST_F(NpcInteractionTest, ShearingSetsTheShornBitDropsWoolOfItsColourAndWearsTheShears)
{
    // Slot 9 is the last one in the hot bar; the forged requests below show that 10 is already a
    // bad slot.
    Hold(9, shears, 1);
    NpcNS::Entity& sheep = NpcNear(SHEEP);
    // The colour sits in the tag beside the shorn bit: 6 with bit 4 (16) set becomes 22, and the
    // wool must still be ids.wool[6].
    sheep.tag = 6;
    const double durable = Hot(9).GetStackRaw()->GetDurable();
    ASSERT_EQ(NpcNS::InteractWithNpc(players, npcs, ids, player->entityID, 9, sheep.entityID, NpcNS::INTERACT_SHEAR),
              InteractionResult::DONE);
    EXPECT_EQ(sheep.tag, 6 | NpcNS::SHEEP_SHEARED) << "tag bit 4 set, the colour kept";
    // An assert and not an expect, since the next line indexes the first drop.
    ASSERT_EQ(drops.drops.size(), 1u);
    const InteractDrops::Drop& d = drops.drops[0];
    EXPECT_EQ(d.itemId, ids.wool[6]);
    EXPECT_GE(d.count, 16);
    EXPECT_LE(d.count, 20) << "never above the wool's stack size";
    // Half of the 26 by 24 box, so the wool appears at the sheep's middle.
    EXPECT_EQ(d.x, sheep.x + 13);
    EXPECT_EQ(d.y, sheep.y + 12);
    // The speeds are random, so half-open ranges are checked: sideways from -3 up to but not
    // including 3, vertically from -4 up to but not including -3.
    EXPECT_GE(d.speedX, -3.0);
    EXPECT_LT(d.speedX, 3.0);
    EXPECT_GE(d.speedY, -4.0);
    EXPECT_LT(d.speedY, -3.0);
    EXPECT_LE(Hot(9).GetStackRaw()->GetDurable(), durable);
    // The sound host has no sessions, so the sound is still in the queue to be looked at.
    ASSERT_EQ(sounds.Queued().size(), 1u);
    EXPECT_EQ(sounds.Queued()[0].soundId, 77);
    EXPECT_EQ(sounds.Queued()[0].xTile, sheep.GetCenterTileX());

    // A shorn sheep gives nothing more; the slot is sent back.
    Hot(9).ClearChanges();
    EXPECT_EQ(NpcNS::InteractWithNpc(players, npcs, ids, player->entityID, 9, sheep.entityID, NpcNS::INTERACT_SHEAR),
              InteractionResult::REFUSED);
    EXPECT_EQ(drops.drops.size(), 1u);
    EXPECT_EQ(sheep.tag, 6 | NpcNS::SHEEP_SHEARED);
    EXPECT_TRUE(Hot(9).HasChanges());
}

TEST_F(NpcInteractionTest, WornOutShearsBreak)
{
    Hold(2, shears, 1);
    // Leaves 1 of the 238 points of durability, so a single shearing uses the shears up and the
    // slot must end up empty, not holding a worn-out tool.
    Hot(2).GetStackRaw()->SetDurable(1);
    NpcNS::Entity& sheep = NpcNear(SHEEP);
    ASSERT_EQ(NpcNS::InteractWithNpc(players, npcs, ids, player->entityID, 2, sheep.entityID, NpcNS::INTERACT_SHEAR),
              InteractionResult::DONE);
    EXPECT_TRUE(Hot(2).IsEmpty());
}

TEST_F(NpcInteractionTest, ForgedRequestsChangeNothingButResendTheSlot)
{
    NpcNS::Entity& cow = NpcNear(COW);
    NpcNS::Entity& sheep = NpcNear(SHEEP);
    NpcNS::Entity& pig = NpcNear(PIG);
    // Its near edge is one pixel further from the player's centre than the reach allows, while the
    // other NPCs stand at 20.
    NpcNS::Entity& farCow = NpcNear(COW, NpcNS::NPC_INTERACT_REACH + 1);
    NpcNS::Entity& deadCow = NpcNear(COW);
    // The cow is marked killed but not removed, so its id can still be in the store; the request
    // must nevertheless answer NO_NPC.
    deadCow.SetState(EntityNS::STATE_KILLED, true);
    NpcNS::Entity& goneCow = NpcNear(COW);
    // The id is copied out before the removal, after which the reference must not be used.
    const int32_t goneId = goneCow.entityID;
    npcs.RemoveNow(goneId);
    const int32_t me = player->entityID;
    const int32_t imax = std::numeric_limits<int32_t>::max(), imin = std::numeric_limits<int32_t>::min();
    // Slot, NPC and kind are plain integers, as a client would send them, so values outside the
    // valid ranges can be tried.
    struct Case {
        const char* what;
        int32_t player, slot, npc, kind;
        int32_t held; // item in the slot (0: empty)
        InteractionResult want;
    };
    // Each row is meant to be wrong in one respect, so the expected result shows which check
    // refused it. The held item goes into slot 4 even when the request names another slot, so the
    // item counts still have something to lose.
    const Case cases[] = {
        {"slot -1", me, -1, cow.entityID, NpcNS::INTERACT_MILK, ids.bucketEmpty, InteractionResult::BAD_SLOT},
        {"slot 10", me, 10, cow.entityID, NpcNS::INTERACT_MILK, ids.bucketEmpty, InteractionResult::BAD_SLOT},
        {"slot min", me, imin, cow.entityID, NpcNS::INTERACT_MILK, ids.bucketEmpty, InteractionResult::BAD_SLOT},
        {"slot max", me, imax, cow.entityID, NpcNS::INTERACT_MILK, ids.bucketEmpty, InteractionResult::BAD_SLOT},
        {"another player id", me + 1, 4, cow.entityID, NpcNS::INTERACT_MILK, ids.bucketEmpty,
         InteractionResult::NO_PLAYER},
        {"player id -1", -1, 4, cow.entityID, NpcNS::INTERACT_MILK, ids.bucketEmpty, InteractionResult::NO_PLAYER},
        {"a stale NPC id", me, 4, goneId, NpcNS::INTERACT_MILK, ids.bucketEmpty, InteractionResult::NO_NPC},
        {"NPC id 0", me, 4, 0, NpcNS::INTERACT_MILK, ids.bucketEmpty, InteractionResult::NO_NPC},
        {"NPC id max", me, 4, imax, NpcNS::INTERACT_MILK, ids.bucketEmpty, InteractionResult::NO_NPC},
        {"a killed cow", me, 4, deadCow.entityID, NpcNS::INTERACT_MILK, ids.bucketEmpty, InteractionResult::NO_NPC},
        {"a far cow", me, 4, farCow.entityID, NpcNS::INTERACT_MILK, ids.bucketEmpty,
         InteractionResult::OUT_OF_REACH},
        {"an empty slot", me, 4, cow.entityID, NpcNS::INTERACT_MILK, 0, InteractionResult::EMPTY_SLOT},
        {"shears on a cow", me, 4, cow.entityID, NpcNS::INTERACT_SHEAR, shears, InteractionResult::REFUSED},
        {"a sword on a sheep", me, 4, sheep.entityID, NpcNS::INTERACT_SHEAR, sword, InteractionResult::REFUSED},
        {"a bucket on a sheep", me, 4, sheep.entityID, NpcNS::INTERACT_MILK, ids.bucketEmpty,
         InteractionResult::REFUSED},
        {"a bucket on a pig", me, 4, pig.entityID, NpcNS::INTERACT_MILK, ids.bucketEmpty, InteractionResult::REFUSED},
        {"a bowl for milk", me, 4, cow.entityID, NpcNS::INTERACT_MILK, ids.bowl, InteractionResult::REFUSED},
        {"kind 0", me, 4, cow.entityID, 0, ids.bucketEmpty, InteractionResult::REFUSED},
        {"kind -7", me, 4, cow.entityID, -7, ids.bucketEmpty, InteractionResult::REFUSED},
        {"kind max", me, 4, sheep.entityID, imax, shears, InteractionResult::REFUSED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Empties the slot first, so a row with held 0 really meets an empty slot and not the item
        // of the row before.
        Hot(4).SetStackDirect(nullptr);
        if (c.held != 0) Hold(4, c.held, 1);
        // Emptying the slot can mark it as changed too, and Hold does not run for the empty row,
        // so the marks are cleared here for both paths.
        Hot(4).ClearChanges();
        const size_t npcsBefore = [&] {
            size_t n = 0;
            npcs.ForEachLive([&](NpcNS::Entity&) { ++n; });
            return n;
        }();
        const int32_t sheepTag = sheep.tag;
        const int64_t items = Count(ids.bucketEmpty) + Count(ids.bucketMilk) + Count(ids.bowl) +
                              Count(ids.mushroomStew) + Count(shears) + Count(sword);
        // Read only when shears are held; in the empty-slot row there is no stack to ask.
        const double durable = c.held == shears ? Hot(4).GetStackRaw()->GetDurable() : 0;
        const int64_t dropped = Dropped();
        EXPECT_EQ(NpcNS::InteractWithNpc(players, npcs, ids, c.player, c.slot, c.npc, c.kind), c.want);
        size_t npcsAfter = 0;
        npcs.ForEachLive([&](NpcNS::Entity&) { ++npcsAfter; });
        EXPECT_EQ(npcsAfter, npcsBefore);
        EXPECT_EQ(sheep.tag, sheepTag);
        EXPECT_EQ(Count(ids.bucketEmpty) + Count(ids.bucketMilk) + Count(ids.bowl) + Count(ids.mushroomStew) +
                      Count(shears) + Count(sword),
                  items);
        if (c.held == shears) {
            EXPECT_EQ(Hot(4).GetStackRaw()->GetDurable(), durable);
        }
        EXPECT_EQ(Dropped(), dropped);
        // The queue is not emptied between rows, so one stray sound fails its own row and all
        // those after it.
        EXPECT_TRUE(sounds.Queued().empty());
        // A request naming a hot-bar slot of a live player has it sent back as it is.
        const bool resend = c.want != InteractionResult::BAD_SLOT && c.want != InteractionResult::NO_PLAYER;
        EXPECT_EQ(Hot(4).IsReplaced(), resend);
    }
}
