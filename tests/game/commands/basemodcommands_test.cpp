// The base mod's commands: every command loads with its server script, every argument type from
// CP_STRING to CP_GAME_MODE has a command that reads it, every command's help text is there in
// both languages, and /give on a hosted server puts the items into the player's backpack and
// answers in the player's words.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "commands/commandchatlines.h"
#include "commands/commandclient.h"
#include "commands/commandluavm.h"
#include "commands/commandparser.h"
#include "commands/commandregistry.h"
#include "content/languagestore.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "game/commands/commandfixture.h"
#include "game/net/netfixture.h"
#include "game/scripting/scriptfixture.h"
#include "itemui/buipackets.h"
#include "itemui/guiids.h"
#include "items/inventory.h"
#include "loader/kindstable.h"
#include "net/chatserver.h"
#include "players/playerentity.h"
#include "world/worldmap.h"

using namespace NetTest;

namespace {

const char* const kBaseCommands[] = {"give",    "tp",       "spawn", "home", "sethome", "menu", "summon", "buff",
                                     "time",    "gamemode", "op",    "kick", "ban",     "say",  "weather"};

class BaseModCommands : public KvTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        namespace fs = std::filesystem;
        fs::create_directories(Abs("mods"));
        fs::copy(fs::path(KV_SOURCE_ROOT) / "mods/Grovanthel", Abs("mods/Grovanthel"), fs::copy_options::recursive);
        wellKnown = GameWellKnownSteps();
        LoadMods();
        ASSERT_NE(g_commandRegistry, nullptr);
    }
    // Types the line as c and ticks (a chat budget's refill apart by default, so that lines of a
    // flood wait); the last chat line c then holds, or an empty one.
    static std::string Say(ServerHarness& h, RawClient& c, const std::string& line,
                           int ticks = ChatServer::LINE_REFILL_TICKS + 1)
    {
        c.Send(ServerBoundId::CHAT, StringBody(line));
        h.TickN(ticks, [&] { c.Pump(); });
        const std::vector<std::string> lines = c.ChatLines();
        return lines.empty() ? std::string() : lines.back();
    }
    // The game's own texts in English beside the mods': the refusals are the game's.
    static void SelectEnglish()
    {
        LanguageStore& store = LanguageStore::GetInstance();
        store.SetBaseFile(LANGUAGE_ENGLISH, KvTest::ReadSourceFile("assets_src/assets/languages/english.json"));
        store.Select(LANGUAGE_ENGLISH);
    }
    // A hosted server whose typed lines go through the commands, and the client c in game as
    // "Ann" (op 0); p is her player, null when anything failed.
    void JoinAnn(ServerHarness& h, RawClient& c, PlayerNS::Entity*& p)
    {
        h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT,
                [](IntegratedServer::Options& o) { o.makeChatLines = &CommandNS::CommandChatLines::Make; });
        ASSERT_TRUE(h.started);
        ASSERT_TRUE(c.Connect(h.server->Port()));
        h.TickN(1, [&] { c.Pump(); });
        SessionNS::Session* s = h.Last();
        c.Send(ServerBoundId::HANDSHAKE, HandshakeBody());
        h.TickN(1, [&] { c.Pump(); });
        c.Send(ServerBoundId::LOGIN, StringBody("Ann"));
        h.TickUntil([&] { return s->state >= SessionNS::AWAITING_CHARACTER; }, [&] { c.Pump(); });
        c.Send(ServerBoundId::JOIN, AccountBody("Ann"));
        ASSERT_TRUE(h.TickUntil([&] { return s->IsInGame(); }, [&] { c.Pump(); }));
        p = h.Sessions().PlayerOf(*s);
    }
    // A second client c in game as name on the server JoinAnn started; p is its player.
    static void JoinAnother(ServerHarness& h, RawClient& c, const char* name, PlayerNS::Entity*& p)
    {
        ASSERT_TRUE(c.Connect(h.server->Port()));
        h.TickN(1, [&] { c.Pump(); });
        SessionNS::Session* s = h.Last();
        c.Send(ServerBoundId::HANDSHAKE, HandshakeBody());
        h.TickN(1, [&] { c.Pump(); });
        c.Send(ServerBoundId::LOGIN, StringBody(name));
        h.TickUntil([&] { return s->state >= SessionNS::AWAITING_CHARACTER; }, [&] { c.Pump(); });
        c.Send(ServerBoundId::JOIN, AccountBody(name));
        ASSERT_TRUE(h.TickUntil([&] { return s->IsInGame(); }, [&] { c.Pump(); }));
        p = h.Sessions().PlayerOf(*s);
    }
};

} // namespace

TEST_F(BaseModCommands, EveryCommandLoadsWithItsScriptAndEveryTypeIsRead)
{
    for (const char* name : kBaseCommands) {
        const CommandDefinition* d = g_commandRegistry->Find(name);
        ASSERT_NE(d, nullptr) << name;
        ASSERT_NE(d->serverVM, nullptr) << name;
        EXPECT_TRUE(d->serverVM->HasRunCommand() || d->serverVM->HasRunCommandFromPlayer()) << name;
        EXPECT_EQ(d->serverVM->HasRunCommandFromPlayer(), d->fromPlayer) << name;
        EXPECT_NE(d->clientVM, nullptr) << name;
    }
    std::set<int32_t> types;
    for (const std::string& name : CommandNS::Command(0).ListUsableCommands("", true, 1, 3)) {
        if (const CommandDefinition* d = g_commandRegistry->Find(name))
            for (const CommandParameter& p : d->parameters) types.insert(p.type);
    }
    for (int32_t t = CP_STRING; t <= CP_GAME_MODE; ++t) EXPECT_EQ(types.count(t), 1u) << "no command reads type " << t;
    // The host may run them all; a player of op 0 none but the ones for everybody.
    EXPECT_EQ(CommandNS::Command(0).ListUsableCommands("", true, 0, 0),
              (std::vector<std::string>{"help", "home", "menu", "music", "sethome", "spawn"}));
}

TEST_F(BaseModCommands, EveryCommandHasItsHelpTextInBothLanguages)
{
    LanguageStore& store = LanguageStore::GetInstance();
    for (int language : {LANGUAGE_ENGLISH, LANGUAGE_CHINESE}) {
        store.Select(language);
        for (const char* name : kBaseCommands) {
            const CommandDefinition* d = g_commandRegistry->Find(name);
            ASSERT_NE(d, nullptr);
            const std::string* help = store.ModText(*d->mod, std::string("help:") + name);
            ASSERT_NE(help, nullptr) << name << " in language " << language;
            EXPECT_FALSE(help->empty());
            const std::string line = d->HelpLine();
            EXPECT_EQ(line.compare(line.size() - help->size(), help->size(), *help), 0) << line;
        }
        EXPECT_NE(store.ModText(*g_commandRegistry->Find("give")->mod, "cmd.give"), nullptr);
    }
}

// "/tp" takes the named player to the unit given, or to whoever typed it when none is: its help
// line in "/help" says both, not only the unit.
TEST_F(BaseModCommands, TheTeleportsHelpSaysItGoesToAUnitOrToTheRunner)
{
    LanguageStore& store = LanguageStore::GetInstance();
    const struct {
        int language;
        const char* help;
    } rows[] = {
        {LANGUAGE_ENGLISH, "teleports a player to x y, or to you when no x y is given"},
        {LANGUAGE_CHINESE, "把玩家传送到坐标 x y，不给坐标则传送到你身边"},
    };
    const CommandDefinition* tp = g_commandRegistry->Find("tp");
    ASSERT_NE(tp, nullptr);
    for (const auto& r : rows) {
        SCOPED_TRACE(r.language);
        store.Select(r.language);
        const std::string line = tp->HelpLine();
        ASSERT_GE(line.size(), std::string(r.help).size());
        EXPECT_EQ(line.substr(line.size() - std::string(r.help).size()), r.help) << line;
    }
    store.Select(LANGUAGE_ENGLISH);
}

TEST_F(BaseModCommands, GivePutsTheItemsIntoTheBackpack)
{
    ServerHarness h;
    RawClient c;
    PlayerNS::Entity* p = nullptr;
    JoinAnn(h, c, p);
    ASSERT_NE(p, nullptr);
    const auto tick = [&](int n) { h.TickN(n, [&] { c.Pump(); }); };
    const int dirt = RootRegistry(ModKind::ITEM).FindID("dirt");
    ASSERT_GT(dirt, 0);
    const int64_t before = p->backpackInventory->CountItems(dirt);

    c.Send(ServerBoundId::CHAT, StringBody("/give ann dirt 5"));
    tick(3);
    EXPECT_EQ(p->backpackInventory->CountItems(dirt), before) << "op 0 may not give";
    p->op = 3;
    c.Send(ServerBoundId::CHAT, StringBody("/give ann dirt 5"));
    tick(3);
    EXPECT_EQ(p->backpackInventory->CountItems(dirt), before + 5);
    const std::vector<std::string> lines = c.ChatLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Gave 5 Dirt to Ann.");
    // The item browser's line in give mode: the player named, no count (one item).
    c.Send(ServerBoundId::CHAT, StringBody("/give Ann dirt"));
    tick(3);
    EXPECT_EQ(p->backpackInventory->CountItems(dirt), before + 6);
    h.Destroy();
}

// "/menu" opens the base mod's menu window (client-bound 85) for whoever types it, op 0 too; the
// window is the menu type and stands where the player does.
TEST_F(BaseModCommands, MenuOpensTheMenuWindowForThePlayerWhoTypesIt)
{
    ServerHarness h;
    RawClient c;
    PlayerNS::Entity* p = nullptr;
    JoinAnn(h, c, p);
    ASSERT_NE(p, nullptr);
    const auto tick = [&](int n) { h.TickN(n, [&] { c.Pump(); }); };
    ASSERT_EQ(p->op, 0);
    tick(3);
    ASSERT_EQ(c.Count(ClientBoundId::GUI_HOOK_DATA), 0u);

    c.Send(ServerBoundId::CHAT, StringBody("/menu"));
    tick(3);
    ASSERT_EQ(c.Count(ClientBoundId::GUI_HOOK_DATA), 1u);
    Kelvane::ByteStream body = c.Last(ClientBoundId::GUI_HOOK_DATA);
    EXPECT_GE(body.ReadIntVarLen(), static_cast<int>(GuiIds::FIRST_MOD));
    ModUIRecord record;
    record.Read(body);
    EXPECT_EQ(record.typeId, RootRegistry(ModKind::MOD_UI).FindID("menu"));
    EXPECT_EQ(record.x, static_cast<int32_t>(std::floor((p->x + p->width / 2) / 16)));
    EXPECT_EQ(record.y, static_cast<int32_t>(std::floor((p->y + p->height / 2) / 16)));
    h.Destroy();
}

// "/spawn" takes whoever types it to the world's spawn point and says so; a dead player is left to
// the respawn (not moved, nothing said).
TEST_F(BaseModCommands, SpawnTakesThePlayerToTheWorldsSpawnPointAndSaysSo)
{
    ServerHarness h;
    RawClient c;
    PlayerNS::Entity* p = nullptr;
    JoinAnn(h, c, p);
    ASSERT_NE(p, nullptr);
    const auto tick = [&](int n) { h.TickN(n, [&] { c.Pump(); }); };
    tick(3);
    const double homeX = p->x, homeY = p->y;
    p->x += 160;
    c.Send(ServerBoundId::CHAT, StringBody("/spawn"));
    tick(3);
    EXPECT_EQ(p->x, homeX) << "the harness's player joined at the spawn point";
    EXPECT_EQ(p->y, homeY);
    std::vector<std::string> lines = c.ChatLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "Moved Ann to the world's spawn point.");

    const size_t said = lines.size();
    p->x += 160;
    p->dying = 1;
    p->deathTimer = 600;
    c.Send(ServerBoundId::CHAT, StringBody("/spawn"));
    tick(3);
    EXPECT_EQ(p->x, homeX + 160);
    EXPECT_EQ(c.ChatLines().size(), said);
    h.Destroy();
}

// "/home" before any "/sethome" says how to make one and moves nobody; "/sethome" names the unit
// of the box's corner it keeps; "/home" then puts the player back where they stood and says so,
// and the home (which has no bed) is still there once the world has looked for a bed, for a second
// "/home". A dying player is moved by neither "/home" nor "/tp" (the respawn places them), and both
// say so rather than claim a move.
TEST_F(BaseModCommands, HomeSetHomeAndTpAnswerWhatTheyDid)
{
    ServerHarness h;
    RawClient c;
    PlayerNS::Entity* p = nullptr;
    JoinAnn(h, c, p);
    ASSERT_NE(p, nullptr);
    p->op = 3;
    const auto tick = [&](int n) { h.TickN(n, [&] { c.Pump(); }); };
    tick(3);
    const double startX = p->x;
    const auto said = [&](const char* line) { return Say(h, c, line, 3); };

    EXPECT_EQ(said("/home"), "Ann has no spawn point of their own: /sethome makes one where you stand.");
    EXPECT_EQ(p->x, startX);

    const int ux = static_cast<int>(std::floor(p->x / 16)), uy = static_cast<int>(std::floor(p->y / 16));
    EXPECT_EQ(said("/sethome"), "Ann's spawn point is now " + std::to_string(ux) + ", " + std::to_string(uy) + ".");
    EXPECT_EQ(p->spawnXi, ux);
    EXPECT_EQ(p->spawnYi, uy);

    for (int visit = 0; visit < 2; ++visit) {
        p->x += 160;
        EXPECT_EQ(said("/home"), "Moved Ann to their own spawn point.") << visit;
        // Never lower than where the player stood: the feet are not put into the ground.
        EXPECT_EQ(p->x, ux * 16.0) << visit;
        EXPECT_EQ(p->y, uy * 16.0) << visit;
        tick(20);
        EXPECT_TRUE(p->hasSpawn) << visit;
        EXPECT_EQ(p->spawnXi, ux) << visit;
        EXPECT_EQ(p->spawnYi, uy) << visit;
        EXPECT_EQ(c.ChatLines().back(), "Moved Ann to their own spawn point.") << visit;
    }

    const struct {
        const char* line;
    } refusedWhileDying[] = {{"/home"}, {"/tp Ann ~5 ~0"}};
    p->dying = 1;
    p->deathTimer = 600;
    for (const auto& row : refusedWhileDying) {
        const double x = p->x;
        EXPECT_EQ(said(row.line), "Ann is dying and cannot be moved.") << row.line;
        EXPECT_EQ(p->x, x) << row.line;
    }
    h.Destroy();
}

// "/tp Bob" without coordinates puts Bob where the runner stands, feet on her feet: in a passage
// just her height his head stays out of the ceiling. Coordinates are kept as given, even in the
// floor's rock, and the answer goes to the runner.
TEST_F(BaseModCommands, TpToTheRunnerPutsThePlayerOnHerFeetAndCoordinatesAsGiven)
{
    ServerHarness h;
    RawClient c, c2;
    PlayerNS::Entity* p = nullptr;
    PlayerNS::Entity* bob = nullptr;
    JoinAnn(h, c, p);
    ASSERT_NE(p, nullptr);
    JoinAnother(h, c2, "Bob", bob);
    ASSERT_NE(bob, nullptr);
    p->op = 3;
    const auto tick = [&](int n) { h.TickN(n, [&] { c.Pump(); c2.Pump(); }); };
    tick(3);
    // Ann on the floor under a ceiling at the row above her head; Bob ten units away.
    WorldNS::WorldMap& map = *h.server->Map();
    p->y = FLOOR_ROW * 16.0 - p->height;
    const int top = static_cast<int>(std::floor(p->y / 16));
    const int ux = static_cast<int>(std::floor(p->x / 16));
    for (int x = ux - 3; x <= ux + 4; ++x) map.SetFront(x, top - 1, STONE, 0, false);
    bob->x = p->x + 160;
    bob->y = p->y;
    const auto buried = [&](const PlayerNS::Entity& e) {
        for (int x = static_cast<int>(std::floor(e.x / 16)); x * 16 < e.x + e.width; ++x)
            for (int y = static_cast<int>(std::floor(e.y / 16)); y * 16 < e.y + e.height; ++y)
                if (map.IsSolid(x, y)) return true;
        return false;
    };
    ASSERT_FALSE(buried(*p));

    const int cx = p->GetCenterTileX(), cy = p->GetCenterTileY();
    const std::string answer = "Moved Bob to " + std::to_string(cx) + ", " + std::to_string(cy) + ".";
    EXPECT_EQ(Say(h, c, "/tp Bob", 3), answer);
    EXPECT_EQ(bob->x, p->x);
    EXPECT_EQ(bob->y, p->y);
    EXPECT_FALSE(buried(*bob));

    const struct {
        const char* line;
        int x, y;
    } given[] = {{"/tp Bob 530 400", 530, 400}, {"/tp Bob ~2 ~3", cx + 2, cy + 3}};
    for (const auto& row : given) {
        SCOPED_TRACE(row.line);
        EXPECT_EQ(Say(h, c, row.line, 3), "Moved Bob to " + std::to_string(row.x) + ", " + std::to_string(row.y) + ".");
        EXPECT_EQ(bob->x, row.x * 16.0 + 8 - bob->width / 2);
        EXPECT_EQ(bob->y, (row.y + 1) * 16.0 - bob->height);
        EXPECT_TRUE(buried(*bob)) << "the unit asked for lies in the floor";
    }
    h.Destroy();
}

// A give of an item that does not stack gives the count it names (one stack a call would give
// one), and the answer tells the count given; a count of more stacks than a backpack holds gives a
// backpack's worth and says so.
TEST_F(BaseModCommands, GiveOfANonStackingItemGivesWhatItSays)
{
    ServerHarness h;
    RawClient c;
    PlayerNS::Entity* p = nullptr;
    JoinAnn(h, c, p);
    ASSERT_NE(p, nullptr);
    p->op = 3;
    const auto tick = [&](int n) { h.TickN(n, [&] { c.Pump(); }); };
    const int bucket = RootRegistry(ModKind::ITEM).FindID("bucket_water");
    ASSERT_GT(bucket, 0);
    c.Send(ServerBoundId::CHAT, StringBody("/give Ann bucket_water 3"));
    tick(3);
    EXPECT_EQ(p->backpackInventory->CountItems(bucket), 3);
    ASSERT_FALSE(c.ChatLines().empty());
    EXPECT_EQ(c.ChatLines().back(), "Gave 3 Water Bucket to Ann.");

    int free = 0;
    for (int i = 0; i < p->backpackInventory->GetSlotCount(); ++i) free += p->backpackInventory->GetSlotRaw(i)->IsEmpty();
    c.Send(ServerBoundId::CHAT, StringBody("/give Ann bucket_water 9999"));
    tick(3);
    EXPECT_EQ(c.ChatLines().back(), "Gave 50 Water Bucket to Ann.");
    // One a free cell; what found no room went to the ground beside her.
    EXPECT_EQ(p->backpackInventory->CountItems(bucket), 3 + std::min(free, 50));
    h.Destroy();
}

// The game mode's answer names the mode; a missing or bad argument of any base command answers
// with that command's usage.
TEST_F(BaseModCommands, AnswersNameTheModeAndRefusalsTellTheUsage)
{
    ServerHarness h;
    RawClient c;
    PlayerNS::Entity* p = nullptr;
    JoinAnn(h, c, p);
    ASSERT_NE(p, nullptr);
    p->op = 3;
    // The refusals are the game's own texts, the answers the mod's.
    SelectEnglish();
    const auto say = [&](const std::string& line) { return Say(h, c, line); };
    EXPECT_EQ(say("/gamemode creative Ann"), "Ann now plays in Creative mode.");
    EXPECT_EQ(p->gameMode, 1);
    EXPECT_EQ(say("/gamemode survival Ann"), "Ann now plays in Survival mode.");
    EXPECT_EQ(p->gameMode, 0);

    const struct {
        const char* line;
        const char* answer;
    } refusals[] = {
        {"/gamemode creative", "Parameter 2 is missing. Usage: /gamemode <game mode> <player>"},
        {"/gamemode", "Parameter 1 is not valid. Usage: /gamemode <game mode> <player>"},
        {"/gamemode flying Ann", "Parameter 1 is not valid. Usage: /gamemode <game mode> <player>"},
        {"/give Ann", "Parameter 2 is missing. Usage: /give <player> <item> [integer]"},
        {"/give Nobody dirt", "Parameter 1 is not valid. Usage: /give <player> <item> [integer]"},
        {"/give Ann dirt 0", "Parameter 3 must lie between 1 and 9999. Usage: /give <player> <item> [integer]"},
        {"/time", "Parameter 1 is not valid. Usage: /time <integer> [integer]"},
        {"/tp Ann x", "Parameter 2 is not valid. Usage: /tp <player> [x] [y]"},
    };
    for (const auto& r : refusals) EXPECT_EQ(say(r.line), r.answer) << r.line;
    EXPECT_EQ(p->gameMode, 0) << "a refused line runs nothing";
    h.Destroy();
}

// A player types what she sees: "/give" takes an item by its shown name too (its words as shown or
// joined by "_", any case), when no item's own name is the word. A word that finds no item, or that several items
// show, is refused with the word named and the names close to it, and nothing is given. Lines a
// hostile client may send (a word far past any name, bytes no name holds, a bare mod prefix) give
// nothing and are answered.
TEST_F(BaseModCommands, GiveFindsAnItemByItsShownNameAndNamesWhatItDidNotFind)
{
    ServerHarness h;
    RawClient c;
    PlayerNS::Entity* p = nullptr;
    JoinAnn(h, c, p);
    ASSERT_NE(p, nullptr);
    SelectEnglish();
    const NameIdMapper& items = RootRegistry(ModKind::ITEM);
    const auto total = [&] {
        int64_t n = 0;
        for (int id = 1; id <= items.Count(); ++id) n += p->backpackInventory->CountItems(id);
        return n;
    };
    // A player without the right gets nothing by a shown name either, nor a list of names.
    const int64_t before = total();
    for (const char* line : {"/give Ann bucket", "/give Ann buckt"}) {
        EXPECT_EQ(Say(h, c, line).find("Close names"), std::string::npos) << line;
        EXPECT_EQ(total(), before) << line;
    }
    p->op = 3;

    const struct {
        const char* line;
        const char* item;
        int count;
        const char* answer;
    } given[] = {
        {"/give Ann bucket", "bucket_empty", 1, "Gave 1 Bucket to Ann."},
        {"/give Ann Bucket 2", "bucket_empty", 2, "Gave 2 Bucket to Ann."},
        {"/give Ann water_bucket", "bucket_water", 1, "Gave 1 Water Bucket to Ann."},
        {"/give Ann bucket_milk", "bucket_milk", 1, "Gave 1 Milk Bucket to Ann."},
        // A shown name of several words, as it is shown; the count after it still counts.
        {"/give Ann Iron Ore 3", "iron_ore", 3, "Gave 3 Iron Ore to Ann."},
        {"/give Ann milk bucket", "bucket_milk", 1, "Gave 1 Milk Bucket to Ann."},
        {"/give Ann water  bucket  2", "bucket_water", 2, "Gave 2 Water Bucket to Ann."},
        // An item's own name followed by words that make a longer shown name: the longer one.
        {"/give Ann diamond helmet", "diamond_helmet", 1, "Gave 1 Diamond Helmet to Ann."},
        {"/give Ann diamond Chestplate 2", "diamond_chestplate", 2, "Gave 2 Diamond Chestplate to Ann."},
        {"/give Ann diamond 2", "diamond", 2, "Gave 2 Diamond to Ann."},
        {"/give Ann diamond", "diamond", 1, "Gave 1 Diamond to Ann."},
    };
    // Her first diamond makes an advancement, whose line would follow the answer: had once before.
    Say(h, c, "/give Ann diamond");
    for (const auto& row : given) {
        const int id = items.FindID(row.item);
        ASSERT_GT(id, 0) << row.item;
        const int64_t before = p->backpackInventory->CountItems(id), all = total();
        EXPECT_EQ(Say(h, c, row.line), row.answer) << row.line;
        EXPECT_EQ(p->backpackInventory->CountItems(id), before + row.count) << row.line;
        EXPECT_EQ(total(), all + row.count) << row.line;
    }

    const std::string usage = " Usage: /give <player> <item> [integer]";
    const std::string longWord(200, 'q');
    const struct {
        std::string line;
        std::string answer;
    } refused[] = {
        {"/give Ann buckt",
         "Parameter 2 is not valid. No item is called \"buckt\". Close names: bucket_empty." + usage},
        {"/give Ann milk",
         "Parameter 2 is not valid. No item is called \"milk\". Close names: bucket_milk." + usage},
        {"/give Ann " + longWord, "Parameter 2 is not valid. No item is called \"" + longWord + "\"." + usage},
        {"/give Ann zzqqxx", "Parameter 2 is not valid. No item is called \"zzqqxx\"." + usage},
        // The words after a shown name are the next arguments, read as they are.
        {"/give Ann iron ore x", "Parameter 3 is not valid." + usage},
        {"/give Ann diamond boots", "Parameter 3 is not valid." + usage},
        {"/give Ann Grovanthel:", "Parameter 2 is not valid. No item is called \"Grovanthel:\"." + usage},
        // A byte no name holds ends the word: the line is refused before any look-up.
        {"/give Ann buck%et", "Parameter 2 is not valid." + usage},
    };
    for (const auto& row : refused) {
        const int64_t all = total();
        EXPECT_EQ(Say(h, c, row.line), row.answer) << row.line;
        EXPECT_EQ(total(), all) << row.line;
    }
    h.Destroy();
}

// The client reads the line first: a word that finds no item is refused there, in the same words,
// and nothing goes to the server; a shown name is sent as typed.
TEST_F(BaseModCommands, TheClientRefusesAWordNoItemHasAndSendsAShownName)
{
    SelectEnglish();
    CommandNS::CommandClient client;
    std::vector<std::string> log, sent;
    client.SetTargets({[&](const std::string& l) { log.push_back(l); }, nullptr,
                       [&](const std::string& l) { sent.push_back(l); }});
    EXPECT_EQ(client.Enter("/give Ann buckt", 1, 3), CommandNS::PARSE_BAD_PARAMETER);
    EXPECT_EQ(log, (std::vector<std::string>{"Parameter 2 is not valid. No item is called \"buckt\". Close names: "
                                             "bucket_empty. Usage: /give <player> <item> [integer]"}));
    EXPECT_TRUE(sent.empty());
    log.clear();
    EXPECT_EQ(client.Enter("/give Ann water_bucket 2", 1, 3), CommandNS::PARSE_ACCEPTED);
    EXPECT_TRUE(log.empty());
    EXPECT_EQ(sent, (std::vector<std::string>{"/give Ann water_bucket 2"}));
}

// NPCs, buffs and the other named contents are found by what a player sees of them too: "/summon
// Cow" as the creature is shown, a name of several words as shown. A name several entries show
// is refused, and nothing is made.
TEST_F(BaseModCommands, ContentArgumentsTakeTheirShownNames)
{
    ServerHarness h;
    RawClient c;
    PlayerNS::Entity* p = nullptr;
    JoinAnn(h, c, p);
    ASSERT_NE(p, nullptr);
    SelectEnglish();
    p->op = 3;
    const struct {
        const char* line;
        const char* answer;
    } rows[] = {
        {"/summon Cow", "Summoned 1 Cow."},
        {"/summon SHEEP ~0 ~0 2", "Summoned 2 Sheep."},
        {"/summon Brown Mooshroom", "Summoned 1 Brown Mooshroom."},
        {"/summon white rabbit ~0 ~0 3", "Summoned 3 White Rabbit."},
        {"/summon white_rabbit", "Summoned 1 White Rabbit."},
        {"/summon Burrowing Worm", "Parameter 1 is not valid. Usage: /summon <npc> [x] [y] [integer]"},
        {"/summon Ghoulish", "Parameter 1 is not valid. Usage: /summon <npc> [x] [y] [integer]"},
        {"/buff Ann Fire Resistance 10", "Gave Fire Resistance to Ann."},
        {"/buff Ann on fire 5", "Gave On Fire to Ann."},
    };
    for (const auto& row : rows) EXPECT_EQ(Say(h, c, row.line), row.answer) << row.line;
    h.Destroy();
}
