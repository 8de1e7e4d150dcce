/*
 * Tests the player entity, the managers that pool players on the server and the client, and the
 * record that carries a player's state into a save and back. Most tests dirty some fields by hand,
 * run a single step of the tick and read the fields back, so a step is checked apart from the full
 * update. A server player is reached by the id CreatePlayer returns, while a client copy is made
 * by AddRemotePlayer from the server's ids and found again through the id map. The account test
 * alone reads and writes account files, and it first removes those it depends on.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "players/player.h"
#include "players/playerclient.h"
#include "players/playerserver.h"
#include "players/saverecord.h"
#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"
#include "utils/kvfile.h"
#include "world/worlddata.h"

using namespace PlayerNS;
using Kelvane::IString;
using KvTest::Logged;

namespace fs = std::filesystem;

namespace {

// Sets only the name and the skin. The other fields, the account data among them, stay as a new
// Account has them, so a test that needs data assigns it afterwards.
Account AccountNamed(const char* name, int skin = 1)
{
    Account a;
    a.name = name;
    a.skinId = skin;
    return a;
}

// Collects names in the order ForEachLive walks, and the tests compare the whole vector, so a
// change in walking order fails them just as a missing or extra player does.
std::vector<std::string> Names(Player& players)
{
    std::vector<std::string> names;
    players.ForEachLive([&](Entity& p) { names.push_back(p.account.name.Str()); });
    return names;
}

} // namespace

// The fields are dirtied with values other than the defaults, so one that Reset skipped would
// show. Health ends at 0 while maxHealth ends at 100: a reset player is not a full-health one.
TEST(PlayerEntityTest, ResetGivesThePlayersBoxStatsAndDefaults)
{
    Entity p;
    p.health = 50;
    p.maxHealth = 7;
    p.speedRate = 4;
    p.account.name = "x";
    p.firstJoinPending = 1;
    p.controlBits = 0xFF;
    p.Reset();
    EXPECT_EQ(p.width, 28);
    EXPECT_EQ(p.height, 46);
    // 0xFF was set before, so equality holds only if Reset assigns the bits; adding its own bits
    // to the old ones would leave 0xFF.
    EXPECT_EQ(p.controlBits, 0xC0 | EntityNS::CONTROL_CHECK_BLOCK);
    EXPECT_EQ(p.health, 0);
    EXPECT_EQ(p.maxHealth, 100);
    EXPECT_EQ(p.maxMana, 100);
    EXPECT_EQ(p.speedRate, 1.0);
    EXPECT_EQ(p.defaultJumpTime, 19);
    EXPECT_EQ(p.defaultJumpSpeed, 5.3);
    EXPECT_EQ(p.account.name.Str(), "default");
    EXPECT_EQ(p.firstJoinPending, 0);
}

TEST(PlayerEntityTest, ThePlayerHoldsFiveInventoriesThatKeepTheirSizesAndIdentity)
{
    PlayerNS::Entity player;
    struct Row {
        // A pointer to member, so the same rows can be checked on the player again after the
        // reset.
        std::shared_ptr<Inventory> Inventories::*inventory;
        int size;
    };
    const Row rows[] = {{&Inventories::mouseInventory, 1},
                        {&Inventories::backpackInventory, 50},
                        {&Inventories::equipmentInventory, 24},
                        {&Inventories::enderInventory, 30},
                        {&Inventories::trashInventory, 1}};
    for (const Row& r : rows) {
        // Must be an ASSERT: the next line dereferences the pointer, and an EXPECT would carry on
        // into a null one.
        ASSERT_NE(player.*r.inventory, nullptr);
        EXPECT_EQ((player.*r.inventory)->GetSlotCount(), r.size);
    }
    // A reset empties them and restores their sizes, but windows holding them keep the same
    // inventories and slots.
    const auto backpack = player.backpackInventory;
    // Slot 12 lies within the default 50 slots as well as the enlarged 70, so the same slot object
    // must survive both the growth and the cut back to 50.
    const auto cell = backpack->GetSlot(12);
    backpack->SetSlotCount(70);
    player.mouseInventory->SetSlotCount(3);
    player.Reset();
    EXPECT_EQ(player.backpackInventory, backpack);
    EXPECT_EQ(player.backpackInventory->GetSlot(12), cell);
    for (const Row& r : rows) EXPECT_EQ((player.*r.inventory)->GetSlotCount(), r.size);
    // A copy holds inventories of its own.
    PlayerNS::Entity copy = player;
    // Copying the shared pointers member by member would leave both players with one backpack,
    // where a change to either shows in the other. Copying an entity therefore has to build new
    // inventories.
    EXPECT_NE(copy.backpackInventory, player.backpackInventory);
    EXPECT_EQ(copy.backpackInventory->GetSlotCount(), 50);
}

// A new player can be looked up and walked before its init has run. Code that walks live players
// must expect initPending to be 1 until RunInit clears it.
TEST(PlayerManagerTest, CreatedPlayersAreLiveAtOnceAndWaitForTheirInit)
{
    PlayerServer server;
    const int32_t a = server.CreatePlayer(16.0, 32.0, AccountNamed("Ann", 2));
    const int32_t b = server.CreatePlayer(0.0, 0.0, AccountNamed("Ben"));
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    Entity* ann = server.GetPlayer(a);
    ASSERT_NE(ann, nullptr);
    EXPECT_EQ(ann->entityID, 1);
    EXPECT_EQ(ann->uniqueID, 1u);
    EXPECT_EQ(ann->x, 16.0);
    EXPECT_EQ(ann->y, 32.0);
    EXPECT_EQ(ann->account.name.Str(), "Ann");
    EXPECT_EQ(ann->account.skinId, 2);
    EXPECT_TRUE(ann->IsServerSide());
    EXPECT_TRUE(ann->HasControl(EntityNS::CONTROL_CHECK_BLOCK));
    EXPECT_EQ(ann->initPending, 1);
    EXPECT_EQ(Names(server), (std::vector<std::string>{"Ann", "Ben"})) << "walked in the tick they were made";
    EXPECT_EQ(server.PlayerCount(), 2);
    server.RunInit(*ann);
    EXPECT_EQ(ann->initPending, 0);

    PlayerClient client;
    // The same call on the client's manager gives a player that is not server side, so the side
    // follows from the manager and not from an argument.
    const int32_t c = client.CreatePlayer(0, 0, AccountNamed("Cid"));
    EXPECT_FALSE(client.GetPlayer(c)->IsServerSide());
}

// Two ways out of the pool: RemovePlayer frees the entry during the call, while Remove kills the
// handle at once but keeps the entry counted until the next Prepare.
TEST(PlayerManagerTest, RemovingAPlayerFreesItAtOnceUnlikeRemove)
{
    PlayerServer server;
    const int32_t a = server.CreatePlayer(0, 0, AccountNamed("Ann"));
    const int32_t b = server.CreatePlayer(0, 0, AccountNamed("Ben"));
    // The key is taken while Ben still exists, because it is the stale handle that the later
    // checks try to resolve.
    const UNIQUE_ENTITY ben = server.GetPlayer(b)->GetKeyValue();
    EXPECT_TRUE(server.RemovePlayer(a));
    EXPECT_EQ(server.GetPlayer(a), nullptr);
    EXPECT_EQ(server.PoolCount(), 1u);
    EXPECT_EQ(Names(server), std::vector<std::string>{"Ben"});
    EXPECT_FALSE(server.RemovePlayer(a)) << "a second removal is refused, not a double free";
    // Ids 1 and 2 were handed out, so these lie below the first id, just past the last one and far
    // outside the pool. Each must be refused.
    for (int32_t bad : {0, -1, 3, 1 << 30}) EXPECT_FALSE(server.RemovePlayer(bad)) << bad;

    server.Remove(*server.GetPlayer(b));
    EXPECT_EQ(server.PoolCount(), 1u) << "Remove waits for the next Prepare";
    EXPECT_EQ(server.Resolve(ben), nullptr);
    server.Prepare();
    EXPECT_EQ(server.PoolCount(), 0u);

    // The freed entry comes back with a new generation; the old handle stays dead.
    const int32_t c = server.CreatePlayer(0, 0, AccountNamed("Cid"));
    // Entry 1 was freed first and entry 2 last, and the new player gets 2. With the id the same as
    // Ben's, only the other half of the key can tell the two players apart.
    EXPECT_EQ(c, b);
    EXPECT_EQ(server.Resolve(ben), nullptr);
    EXPECT_NE(server.Resolve(server.GetPlayer(c)->GetKeyValue()), nullptr);
}

TEST(PlayerManagerTest, TheJoiningPlayerIsNamedByItsLogin)
{
    // The sent name differs from the login's on purpose, so the result shows which one wins. The
    // skin and the data are still taken from the sent account.
    Account sent = AccountNamed("Victim", 3);
    sent.data = Kelvane::Json(5);
    const Account taken = JoinAccount(sent, IString("Mallory"));
    EXPECT_EQ(taken.name.Str(), "Mallory");
    EXPECT_EQ(taken.skinId, 3);
    EXPECT_EQ(taken.data.ToInt(), 5);
    PlayerServer server;
    const int32_t id = server.CreatePlayer(0, 0, taken);
    SaveRecord record;
    record.Capture(*server.GetPlayer(id));
    EXPECT_EQ(record.name.Str(), "Mallory") << "the player file is the login's, not the sent account's";
}

// Two ticks are run because the timers start at 2: the first tick shows a flag held while its
// timer runs, the second shows the flag dropped.
TEST(PlayerManagerTest, TheServerTickCountsDownAndResetsThePerTickValues)
{
    PlayerServer server;
    Entity& p = *server.GetPlayer(server.CreatePlayer(0, 0, AccountNamed("Ann")));
    p.speedRate = 5;
    p.defaultMaxSpeed = 9;
    p.isLavaImmune = 1;
    p.isInvisibility = 1;
    p.isInvincible = 1;
    // Goes 2, 1, 0. The flag is still 1 after the first tick and is cleared in the same tick that
    // brings the timer to 0. throwableCooldown and throwableOut follow the same course.
    p.invincibleTime = 2;
    p.throwableCooldown = 2;
    p.throwableOut = 1;
    p.spx = 1.5;
    p.spy = -2.5;
    p.baseDefense.defense = 4;
    server.TickAllPlayers();
    EXPECT_EQ(p.speedRate, 1.0);
    EXPECT_EQ(p.defaultMaxSpeed, 3.0);
    EXPECT_EQ(p.isLavaImmune, 0);
    EXPECT_EQ(p.isInvisibility, 0);
    EXPECT_EQ(p.isInvincible, 1);
    EXPECT_EQ(p.invincibleTime, 1);
    EXPECT_EQ(p.throwableCooldown, 1);
    EXPECT_EQ(p.throwableOut, 1);
    // The tick records the current speed as the previous one, with its sign kept.
    EXPECT_EQ(p.previous.speedX, 1.5);
    EXPECT_EQ(p.previous.speedY, -2.5);
    EXPECT_EQ(p.time, 1);
    // The client's tick zeroes these values instead, as the client tick test below checks.
    EXPECT_EQ(p.baseDefense.defense, 4) << "the server keeps attack and defence";
    server.TickAllPlayers();
    EXPECT_EQ(p.isInvincible, 0);
    EXPECT_EQ(p.invincibleTime, 0);
    EXPECT_EQ(p.throwableCooldown, 0);
    EXPECT_EQ(p.throwableOut, 0);
    EXPECT_EQ(p.time, 2);
}

TEST(PlayerManagerTest, TheServerNeverSweepsItsPlayers)
{
    // Counts the calls and reports success without moving anything. It is declared before the
    // server, so it outlives the object that was given its address.
    struct CountingCollider : EntityNS::Collider {
        bool Move(EntityNS::Active&, bool) override
        {
            ++moves;
            return true;
        }
        int moves = 0;
    } collider;
    // The server gets a real collider and a live player, so a count of 0 means that Update chose
    // not to move the player, not that it had nothing to call.
    PlayerServer server(&collider);
    server.CreatePlayer(0, 0, AccountNamed("Ann"));
    server.Update();
    EXPECT_EQ(collider.moves, 0);
}

TEST(PlayerManagerTest, TickStateIsClearedAndActionsAreRelayedForOneTick)
{
    PlayerServer server;
    Entity& p = *server.GetPlayer(server.CreatePlayer(0, 0, AccountNamed("Ann")));
    p.knockbackSpeedX = 3;
    p.knockbackSpeedY = 4;
    p.knockbackPending = 1;
    p.landed = 1;
    server.ClearTickState();
    EXPECT_EQ(p.knockbackSpeedX, 0.0);
    EXPECT_EQ(p.knockbackSpeedY, 0.0);
    EXPECT_EQ(p.knockbackPending, 0);
    EXPECT_EQ(p.landed, 0);

    // Server: an action from the client is broadcast in this tick and dropped at the next.
    p.actionId = 7;
    p.actionValue = 2;
    p.actionPending = 1;
    server.RelayServerActions();
    EXPECT_EQ(p.actionBroadcast, 1);
    EXPECT_EQ(p.actionPending, 0);
    EXPECT_EQ(p.actionId, 7);
    // Nothing new is pending, so this call ends the broadcast and drops the id and the value with
    // it. The first call had kept them for the tick's broadcast.
    server.RelayServerActions();
    EXPECT_EQ(p.actionBroadcast, 0);
    EXPECT_EQ(p.actionId, 0);
    EXPECT_EQ(p.actionValue, 0);

    // Client: client-bound 42 sets actionBroadcast, which becomes pending for one tick.
    PlayerClient client;
    Entity& q = *client.AddRemotePlayer(false, 4, 9, 0, 0, AccountNamed("Ben"));
    q.actionId = 5;
    q.actionBroadcast = 1;
    // The mirror image of the server's step: here the broadcast flag comes in and the pending flag
    // goes out, and the next call clears it along with the id.
    client.RelayClientActions();
    EXPECT_EQ(q.actionPending, 1);
    EXPECT_EQ(q.actionBroadcast, 0);
    EXPECT_EQ(q.actionId, 5);
    client.RelayClientActions();
    EXPECT_EQ(q.actionPending, 0);
    EXPECT_EQ(q.actionId, 0);
    // The client's pre-update drops the action value too.
    q.actionId = 3;
    // Neither flag is set here and the id is still dropped, so on the client an action has to be
    // used before the next Prepare.
    client.Prepare();
    EXPECT_EQ(q.actionId, 0);
    p.actionId = 3;
    // On the server the id outlives Prepare; RelayServerActions is the step that clears it.
    server.Prepare();
    EXPECT_EQ(p.actionId, 3) << "the server's pre-update keeps it";
}

// A client copy has two ids: entityID is its place in the client's own pool, serverID the id the
// server gave it. IsLocalPlayer takes a pool index, which is entityID minus 1, not either id.
TEST(PlayerClientTest, TheLocalPlayerIsMadeFromTheServersIds)
{
    PlayerClient client;
    EXPECT_EQ(client.GetLocalPlayer(), nullptr);
    Entity* remote = client.AddRemotePlayer(false, 3, 30, 0, 0, AccountNamed("Ben"));
    Entity* local = client.AddRemotePlayer(true, 7, 70, 160.0, 320.0, AccountNamed("Ann"));
    ASSERT_NE(local, nullptr);
    EXPECT_EQ(client.GetLocalPlayer(), local);
    EXPECT_EQ(local->isLocalPlayer, 1);
    EXPECT_EQ(remote->isLocalPlayer, 0);
    EXPECT_EQ(local->serverID, 7);
    EXPECT_EQ(local->uniqueID, 70u) << "the copy carries the server's uniqueID";
    EXPECT_EQ(local->x, 160.0);
    EXPECT_EQ(local->initPending, 0) << "made and initialised";
    EXPECT_EQ(local->GetKeyValue(), (UNIQUE_ENTITY{7, 70})) << "a client copy is named by the server's key";
    EXPECT_TRUE(client.IsLocalPlayer(local->entityID - 1));
    EXPECT_FALSE(client.IsLocalPlayer(remote->entityID - 1));
    EXPECT_FALSE(client.IsLocalPlayer(-1));
    EXPECT_EQ(client.ResolveServerHandle({7, 70}), local);
    // The id matches but the uniqueID does not, so a handle to an earlier holder of id 7 finds
    // nobody.
    EXPECT_EQ(client.ResolveServerHandle({7, 71}), nullptr);
    EXPECT_EQ(client.FindByServerID(3), remote);

    PlayerServer server;
    EXPECT_FALSE(server.IsLocalPlayer(0));
}

TEST(PlayerClientTest, ReportsTwiceOrOutOfRangeLeaveNoStrayCopies)
{
    PlayerClient client;
    client.AddRemotePlayer(false, 3, 30, 0, 0, AccountNamed("Ben"));
    // Same server id, new uniqueID: the old copy goes and the new one takes its place in the map.
    // The pointer from the first call is not kept, since its player is gone by now.
    Entity* again = client.AddRemotePlayer(false, 3, 31, 5, 5, AccountNamed("Ben"));
    EXPECT_EQ(client.PlayerCount(), 1) << "the second report replaces the copy";
    EXPECT_EQ(client.ResolveServerHandle({3, 31}), again);

    client.AddRemotePlayer(true, 7, 70, 0, 0, AccountNamed("Ann"));
    // The server id differs this time, so the map alone would not notice a duplicate; the former
    // local player must be dropped because it was the local one. Ben and the new Ann make the
    // count 2.
    Entity* newLocal = client.AddRemotePlayer(true, 8, 80, 0, 0, AccountNamed("Ann"));
    EXPECT_EQ(client.PlayerCount(), 2) << "one local player at a time";
    EXPECT_EQ(client.GetLocalPlayer(), newLocal);
    EXPECT_EQ(client.FindByServerID(7), nullptr);

    // Zero, a negative id and the first id past the map's limit. The count after the loop shows
    // that a refused report leaves no half-made player in the pool.
    for (int32_t bad : {0, -1, EntityNS::ClientEntityIdMap::MAX_SERVER_ID + 1})
        EXPECT_EQ(client.AddRemotePlayer(false, bad, 1, 0, 0, AccountNamed("X")), nullptr) << bad;
    EXPECT_EQ(client.PlayerCount(), 2);
}

// RemoveRemotePlayer takes the server's id and RemovePlayer the client's own. Both have to clear
// the map entry, or a lookup by server id would lead to a freed player.
TEST(PlayerClientTest, RemovedCopiesAreForgottenInTheMap)
{
    PlayerClient client;
    Entity* ben = client.AddRemotePlayer(false, 3, 30, 0, 0, AccountNamed("Ben"));
    // Copied before the removal, because ben must not be read once its entry is freed.
    const int32_t benLocal = ben->entityID;
    Entity* ann = client.AddRemotePlayer(true, 7, 70, 0, 0, AccountNamed("Ann"));
    EXPECT_TRUE(client.RemoveRemotePlayer(3));
    EXPECT_EQ(client.FindByServerID(3), nullptr);
    // Local ids start at 1, so 0 in the map stands for no copy.
    EXPECT_EQ(client.IdMap().Get(3).localEntityID, 0);
    EXPECT_FALSE(client.RemoveRemotePlayer(3));
    EXPECT_FALSE(client.RemoveRemotePlayer(99));
    EXPECT_EQ(client.GetPlayer(benLocal), nullptr);

    // The local player removed by its local id: the map and the local index forget it.
    EXPECT_TRUE(client.RemovePlayer(ann->entityID));
    EXPECT_EQ(client.GetLocalPlayer(), nullptr);
    EXPECT_EQ(client.LocalIndex(), -1);
    EXPECT_EQ(client.FindByServerID(7), nullptr);
    // A new copy in the freed entry is not mistaken for the local player.
    Entity* cid = client.AddRemotePlayer(false, 9, 90, 0, 0, AccountNamed("Cid"));
    EXPECT_FALSE(client.IsLocalPlayer(cid->entityID - 1));

    // Dee is added as the local player so that Clear has a pool entry, a map entry and a local
    // index to forget, all at once.
    client.AddRemotePlayer(true, 10, 100, 0, 0, AccountNamed("Dee"));
    client.Clear();
    EXPECT_EQ(client.PlayerCount(), 0);
    EXPECT_EQ(client.GetLocalPlayer(), nullptr);
    EXPECT_EQ(client.IdMap().Count(), 0);
}

// Unlike the server's tick, this one also zeroes attack and defence, so their contributions have
// to be added again each tick.
TEST(PlayerClientTest, TheClientTickResetsPerTickValuesAndCountsTheDeathWait)
{
    PlayerClient client;
    Entity& p = *client.AddRemotePlayer(true, 1, 1, 0, 0, AccountNamed("Ann"));
    p.isInvisibility = 1;
    p.baseAttack.attack = 5;
    p.baseDefense.fallDefense = 2;
    p.jumpRate = 3;
    p.dying = 1;
    p.deathTimer = 600;
    client.TickAllPlayers();
    EXPECT_EQ(p.isInvisibility, 0);
    EXPECT_EQ(p.baseAttack.attack, 0);
    EXPECT_EQ(p.baseDefense.fallDefense, 0);
    EXPECT_EQ(p.jumpRate, 1.0);
    EXPECT_EQ(p.deathTimer, 599);
    EXPECT_EQ(p.time, 1);
    // The timer stops at 0 even though the player is still dying; it must not run on into negative
    // numbers.
    p.deathTimer = 0;
    client.TickAllPlayers();
    EXPECT_EQ(p.deathTimer, 0);
}

// The local account takes the scripts' character data and is written only when its file exists;
// data that cannot be gathered leave the last ones, and the account is still written.
TEST(PlayerClientTest, TheLocalAccountIsSavedWithTheScriptsCharacterDataWhenItsFileExists)
{
    // A file left by an earlier run would change the results: the test needs Nobody to have no
    // account file, and Cara's to be made below.
    AccountUtils::Remove("Cara");
    AccountUtils::Remove("Nobody");
    PlayerClient client;
    EXPECT_FALSE(client.SaveLocalAccount()) << "no local player";
    int gathered = 0;
    // The count goes into the data, so the gold tells which gathering was saved: 10 after the
    // first and 20 after the second.
    client.SetCscSource([&gathered](Entity& player) {
        ++gathered;
        // Raises after counting but before building any data, so the third round has nothing new
        // to store and must fall back on the 20 from the second.
        if (gathered == 3) throw std::runtime_error("the script raised");
        Kelvane::Json data = Kelvane::Json::MakeObject();
        data["gold"] = Kelvane::Json(gathered * 10);
        data["name"] = Kelvane::Json(player.account.name.Str());
        return data;
    });

    // A name without an account file (a join under another name): nothing is written.
    client.AddRemotePlayer(true, 1, 1, 0, 0, AccountNamed("Nobody"));
    Logged([&] { EXPECT_FALSE(client.SaveLocalAccount()); });
    EXPECT_FALSE(AccountUtils::Exists("Nobody"));
    // Still 0: the file is checked before the scripts are asked, so a save that cannot happen does
    // not run them.
    EXPECT_EQ(gathered, 0);

    Logged([] { ASSERT_TRUE(AccountUtils::Save(AccountNamed("Cara", 1))); });
    // Replaces Nobody as the local player, so the saves below go to Cara's file.
    Entity& p = *client.AddRemotePlayer(true, 2, 2, 0, 0, AccountNamed("Cara"));
    Account read;
    for (int round = 1; round <= 3; ++round) {
        SCOPED_TRACE(round);
        bool saved = false;
        Logged([&] { saved = client.SaveLocalAccount(); });
        EXPECT_TRUE(saved);
        Logged([&] { ASSERT_TRUE(AccountUtils::Load("Cara", read)); });
        // The third gathering raises: the second's data stay, in the player's copy and the file.
        const int gold = round == 3 ? 20 : round * 10;
        EXPECT_EQ(read.data["gold"].ToInt(), gold) << read.data.Dump();
        EXPECT_EQ(read.data["name"].ToString(), "Cara");
        // The gathered data are stored in the live player's account as well as in the file, which
        // is what the third round falls back on.
        EXPECT_EQ(p.account.data, read.data);
    }
    AccountUtils::Remove("Cara");
}

// Most fields get a value of their own, different from the defaults, so a field left out of
// Capture or Apply, or swapped with another, would show.
TEST(SaveRecordTest, ACapturedRecordRestoresThePlayer)
{
    PlayerServer server;
    Entity& p = *server.GetPlayer(server.CreatePlayer(0, 0, AccountNamed("Ann")));
    p.x = 12.5;
    p.y = -3;
    p.hasSpawn = 1;
    p.spawnXi = 40;
    p.spawnYi = 50;
    p.health = 77;
    p.maxHealth = 250;
    p.mana = 5;
    p.maxMana = 120;
    p.foodSaturation = 3;
    p.hunger = 60;
    p.expLevel = 4;
    p.remainExp = 9;
    p.gameMode = 1;
    p.commandGameMode = 2;
    p.op = 3;
    SaveRecord r;
    r.Capture(p);
    EXPECT_EQ(r.name.Str(), "Ann");
    EXPECT_FALSE(r.JoinsSpawning());

    Entity fresh;
    r.Apply(fresh);
    EXPECT_EQ(fresh.x, 12.5);
    EXPECT_EQ(fresh.y, -3);
    EXPECT_EQ(fresh.hasSpawn, 1);
    EXPECT_EQ(fresh.spawnXi, 40);
    EXPECT_EQ(fresh.spawnYi, 50);
    EXPECT_EQ(fresh.health, 77);
    EXPECT_EQ(fresh.maxHealth, 250);
    EXPECT_EQ(fresh.mana, 5);
    EXPECT_EQ(fresh.maxMana, 120);
    EXPECT_EQ(fresh.foodSaturation, 3);
    EXPECT_EQ(fresh.hunger, 60);
    EXPECT_EQ(fresh.expLevel, 4);
    EXPECT_EQ(fresh.remainExp, 9);
    EXPECT_EQ(fresh.gameMode, 1);
    EXPECT_EQ(fresh.commandGameMode, 2);
    EXPECT_EQ(fresh.op, 3);

    // Only present fields are applied.
    SaveRecord partial;
    // Set marks this one field as present. The x of 99 and the default maxHealth of 100 must then
    // survive Apply, which would overwrite them if it also wrote absent fields.
    partial.health.Set(10);
    Entity q;
    q.x = 99;
    partial.Apply(q);
    EXPECT_EQ(q.health, 10);
    EXPECT_EQ(q.x, 99);
    EXPECT_EQ(q.maxHealth, 100);

    // A player saved while dying comes back spawning.
    p.dying = 1;
    SaveRecord dying;
    dying.Capture(p);
    // The same player gave false above while alive, so the answer comes from the dying flag at the
    // time of the capture.
    EXPECT_TRUE(dying.JoinsSpawning());
}
