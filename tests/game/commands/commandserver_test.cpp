// The server's side of server-bound 27 on a real hosted server with a mod's command scripts: the
// parse again with the sender's rights, the scripts' answers to the sender alone, relative
// positions from the sender's block, players found by name whatever the letter case, failing
// scripts refused without stopping the tick, a source kept past its command that answers only the
// command running now,
// and the hostile lines (too long, NULs, bad UTF-8, formats, numbers past their ranges, open
// quotes, above one's rights, before the join, floods) that change nothing and run no script.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "commands/commandchatlines.h"
#include "net/chatserver.h"
#include "commands/commandregistry.h"
#include "game/commands/commandfixture.h"
#include "game/net/netfixture.h"
#include "game/scripting/scriptfixture.h"
#include "net/serverboundreader.h"
#include "net/sourcecmd.h"

using namespace NetTest;

namespace {

const char* const kCommands = R"([{
    "echo": {"gameMode": "adventure", "parameters": [{"type": "CP_STRING"}], "script": {"path": "cmd/echo.lua"}},
    "count": {"gameMode": "adventure", "parameters": [{"type": "CP_INTEGER", "min": -5, "max": 5}, {"type": "CP_DOUBLE", "default": 0.5}],
              "script": {"path": "cmd/count.lua"}},
    "here": {"gameMode": "adventure", "parameters": [{"type": "CP_POSITION_CELL_X", "default": "~0"},
                                                     {"type": "CP_POSITION_CELL_Y", "default": "~0"}],
             "script": {"path": "cmd/here.lua"}},
    "who": {"gameMode": "adventure", "parameters": [{"type": "CP_PLAYER"}], "script": {"path": "cmd/who.lua"}},
    "root": {"op": "developer", "gameMode": "adventure", "script": {"path": "cmd/root.lua"}},
    "boom": {"gameMode": "adventure", "script": {"path": "cmd/boom.lua"}},
    "keep": {"gameMode": "adventure", "script": {"path": "cmd/keep.lua"}},
    "late": {"gameMode": "adventure", "script": {"path": "cmd/keep.lua"}},
    "quiet": {"gameMode": "adventure"},
    "many": {"gameMode": "adventure", "parameters": MANY, "script": {"path": "cmd/many.lua"}}
}])";

// More parameters than a script machine keeps stack room for without asking.
constexpr int kManyParameters = 40;

std::string CommandsJson()
{
    std::string many = "[";
    for (int i = 0; i < kManyParameters; ++i) many += std::string(i ? ", " : "") + R"({"type": "CP_INTEGER"})";
    std::string json = kCommands;
    json.replace(json.find("MANY"), 4, many + "]");
    return json;
}

class CommandServerTest : public KvTest::ScriptFixture {
protected:
    void SetUp() override
    {
        ScriptFixture::SetUp();
        WriteBaseMod({{"data/commands.json", CommandsJson()},
                      {"scripts/cmd/many.lua", "function RunCommand(s, ...)\n"
                                               "  local sum = 0\n"
                                               "  for _, v in ipairs({...}) do sum = sum + v end\n"
                                               "  s:Response(select('#', ...) .. ' ' .. sum) end"},
                      {"scripts/cmd/echo.lua", "function RunCommand(s, text) s:Response('ran ' .. text) end"},
                      {"scripts/cmd/count.lua",
                       "function RunCommand(s, n, r) s:Response(string.format('n=%d r=%g', n, r)) end"},
                      {"scripts/cmd/here.lua", "function RunCommand(s, x, y) s:Response('at ' .. x .. ',' .. y) end"},
                      {"scripts/cmd/who.lua", "function RunCommand(s, p) s:Response('who ' .. p.name) end"},
                      {"scripts/cmd/root.lua", "function RunCommand(s) s:Response('root ran') end"},
                      {"scripts/cmd/boom.lua", "function RunCommand(s) error('boom') end"},
                      {"scripts/cmd/keep.lua", "kept = nil\n"
                                               "function RunCommand(s)\n"
                                               "  if kept == nil then kept = s; s:Response('kept') return end\n"
                                               "  kept:Response('reached') end"}});
        LoadMods();
        ASSERT_NE(g_commandRegistry, nullptr);
        LoadTestLanguage();
        LanguageStore& store = LanguageStore::GetInstance();
        store.SetBaseFile(LANGUAGE_ENGLISH, KvTest::ReadSourceFile("assets_src/assets/languages/english.json"));
        store.Select(LANGUAGE_ENGLISH);
        h.Start(WorldNS::Data(), IntegratedServer::HOSTED_PLAYER_LIMIT, [](IntegratedServer::Options& o) {
            o.makeChatLines = &CommandNS::CommandChatLines::Make;
        });
        ASSERT_TRUE(h.started);
    }
    void TearDown() override
    {
        h.Destroy();
        ScriptFixture::TearDown();
    }

    void Tick(int n = 1)
    {
        for (int i = 0; i < n; ++i) {
            for (RawClient* c : clients) c->Pump();
            h.Tick();
        }
    }
    // A raw client in game under the name.
    SessionNS::Session* Join(RawClient& c, const std::string& name)
    {
        clients.push_back(&c);
        if (!c.Connect(h.server->Port())) return nullptr;
        Tick();
        SessionNS::Session* s = h.Last();
        c.Send(ServerBoundId::HANDSHAKE, HandshakeBody());
        Tick();
        c.Send(ServerBoundId::LOGIN, StringBody(name));
        Tick();
        h.TickUntil([&] { return s->state >= SessionNS::AWAITING_CHARACTER || s->IsRequestClose(); },
                    [&] { c.Pump(); });
        c.Send(ServerBoundId::JOIN, AccountBody(name));
        h.TickUntil([&] { return s->state == SessionNS::IN_GAME || s->IsRequestClose(); }, [&] { c.Pump(); });
        // The join's announcements arrive before anything a test says.
        Tick(5);
        return s->IsInGame() ? s : nullptr;
    }
    // The chat lines the client receives for the line sent, in order.
    std::vector<std::string> Say(RawClient& c, const std::string& line)
    {
        const size_t before = c.ChatLines().size();
        c.Send(ServerBoundId::CHAT, StringBody(line));
        // A line's worth of the chat's budget comes back meanwhile.
        Tick(ChatServer::LINE_REFILL_TICKS);
        const std::vector<std::string> all = c.ChatLines();
        return std::vector<std::string>(all.begin() + static_cast<std::ptrdiff_t>(std::min(before, all.size())), all.end());
    }
    ServerHarness h;
    std::vector<RawClient*> clients;
};

} // namespace

TEST_F(CommandServerTest, CommandsRunTheirScriptsWithTheSendersRightsAndAnswerTheSender)
{
    RawClient ann, bob;
    SessionNS::Session* a = Join(ann, "Ann");
    SessionNS::Session* b = Join(bob, "Bob");
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    PlayerNS::Entity* annPlayer = h.Sessions().PlayerOf(*a);
    ASSERT_NE(annPlayer, nullptr);

    EXPECT_EQ(Say(ann, "/echo hello there"), std::vector<std::string>{"ran hello there"});
    EXPECT_EQ(Say(ann, "/count -5"), std::vector<std::string>{"n=-5 r=0.5"});
    EXPECT_EQ(Say(ann, "/count 3 -1.25"), std::vector<std::string>{"n=3 r=-1.25"});
    // Relative positions count from the sender's block.
    const int cx = annPlayer->GetCenterTileX(), cy = annPlayer->GetCenterTileY();
    EXPECT_EQ(Say(ann, "/here ~ ~"), std::vector<std::string>{"at " + std::to_string(cx) + "," + std::to_string(cy)});
    EXPECT_EQ(Say(ann, "/here ~"), std::vector<std::string>{"at " + std::to_string(cx) + "," + std::to_string(cy)});
    // The first parameter always needs an argument, even one with a default.
    EXPECT_EQ(Say(ann, "/here"), std::vector<std::string>{"Parameter 1 is not valid. Usage: /here [x] [y]"});
    EXPECT_EQ(Say(ann, "/here ~2 ~-3"),
              std::vector<std::string>{"at " + std::to_string(cx + 2) + "," + std::to_string(cy - 3)});
    EXPECT_EQ(Say(ann, "/here 7 -9"), std::vector<std::string>{"at 7,-9"});
    // Names are found whatever their letter case, as logins and bans find them.
    EXPECT_EQ(Say(ann, "/who bOB"), std::vector<std::string>{"who Bob"});
    // An unknown player is a bad argument, not an unknown command.
    EXPECT_EQ(Say(ann, "/who Carl"), std::vector<std::string>{"Parameter 1 is not valid. Usage: /who <player>"});
    // Rights: a developer's command is unknown below op 3, and runs at op 3.
    EXPECT_EQ(Say(ann, "/root"), std::vector<std::string>{"Unknown command."});
    annPlayer->op = 3;
    EXPECT_EQ(Say(ann, "/root"), std::vector<std::string>{"root ran"});
    // Errors go to the sender alone; chat goes to everyone as "<name> text".
    EXPECT_EQ(Say(ann, "/count 6"), std::vector<std::string>{"Parameter 1 must lie between -5 and 5. Usage: /count <integer> [number]"});
    const size_t bobBefore = bob.ChatLines().size();
    EXPECT_EQ(Say(ann, "hello all"), std::vector<std::string>{"<Ann> hello all"});
    EXPECT_EQ(bob.ChatLines().size(), bobBefore + 1);
    EXPECT_EQ(bob.ChatLines().back(), "<Ann> hello all");
    // A command without a script does nothing, and says nothing.
    EXPECT_TRUE(Say(ann, "/quiet").empty());
    // Every argument of a command with many parameters reaches its script, in order.
    std::string many = "/many";
    for (int i = 1; i <= kManyParameters; ++i) many += " " + std::to_string(i);
    EXPECT_EQ(Say(ann, many), std::vector<std::string>{std::to_string(kManyParameters) + " " +
                                                       std::to_string(kManyParameters * (kManyParameters + 1) / 2)});
}

TEST_F(CommandServerTest, AFailingScriptIsRefusedAndAKeptSourceAnswersNobody)
{
    RawClient ann;
    SessionNS::Session* a = Join(ann, "Ann");
    ASSERT_NE(a, nullptr);
    const uint64_t ticks = h.server->WorldTicks();
    EXPECT_TRUE(Say(ann, "/boom").empty());
    EXPECT_GT(h.server->WorldTicks(), ticks) << "the tick goes on";
    EXPECT_TRUE(a->IsInGame() && !a->IsRequestClose()) << "the session goes on";
    EXPECT_EQ(Say(ann, "/keep"), std::vector<std::string>{"kept"});
    EXPECT_EQ(Say(ann, "/keep"), std::vector<std::string>{"reached"}) << "a kept source is the running command's";
    EXPECT_EQ(Say(ann, "/echo still here"), std::vector<std::string>{"ran still here"});
}

TEST(SourceCmdTest, ASourceAnswersOnlyWhileItsCommandRuns)
{
    SourceCmd console;
    EXPECT_THROW(console.Response("before"), std::runtime_error);
    {
        SourceCmdRun run(console);
        EXPECT_NO_THROW(console.Response("during: the console's answer goes to the log"));
        SourceCmd inner;
        {
            SourceCmdRun nested(inner);
            EXPECT_TRUE(inner.IsCurrent());
            EXPECT_FALSE(console.IsCurrent());
        }
        EXPECT_TRUE(console.IsCurrent()) << "the outer run is current again";
        EXPECT_THROW(inner.Response("after its run"), std::runtime_error);
    }
    EXPECT_THROW(console.Response("after"), std::runtime_error);
}

TEST_F(CommandServerTest, HostileLinesChangeNothingAndRunNoScript)
{
    RawClient ann, early;
    SessionNS::Session* a = Join(ann, "Ann");
    ASSERT_NE(a, nullptr);
    const std::string nul("/echo a\0b", 9);
    const struct {
        std::string line;
        std::vector<std::string> answer;
    } rows[] = {
        {std::string(255, 'x'), {"<Ann> " + std::string(255, 'x')}},
        {nul, {"ran a"}}, // a packet string ends at its first NUL: nothing after it is read
        {"/echo \xff\xfe\xc3", {}},
        {"/echo \xe4\xb8\xad", {"ran \xe4\xb8\xad"}},
        {"%n%s%d", {"<Ann> %n%s%d"}},
        {"/count 2147483648", {"Parameter 1 must lie between -5 and 5. Usage: /count <integer> [number]"}},
        {"/count -2147483649", {"Parameter 1 must lie between -5 and 5. Usage: /count <integer> [number]"}},
        {"/count " + std::string(240, '9'), {"Parameter 1 must lie between -5 and 5. Usage: /count <integer> [number]"}},
        {"/here 30000001", {"Parameter 1 must lie between -30000000.00 and 30000000.00. Usage: /here [x] [y]"}},
        {"/here 0 -30000001", {"Parameter 2 must lie between -30000000.00 and 30000000.00. Usage: /here [x] [y]"}},
        {"/who \"Ann", {"Parameter 1 is not valid. Usage: /who <player>"}},
        {"/root", {"Unknown command."}},
        {"/count 1.5.5", {"Parameter 1 is not valid. Usage: /count <integer> [number]"}},
        {"/\xe4\xb8\xad", {"Unknown command."}},
    };
    for (const auto& row : rows) EXPECT_EQ(Say(ann, row.line), row.answer) << row.line;

    // A line over 255 bytes is a bad packet: dropped, nothing answered, nothing run.
    EXPECT_TRUE(Say(ann, "/echo " + std::string(300, 'y')).empty());
    // Before the join a line is dropped.
    clients.push_back(&early);
    ASSERT_TRUE(early.Connect(h.server->Port()));
    Tick();
    early.Send(ServerBoundId::CHAT, StringBody("/echo early"));
    Tick(3);
    EXPECT_TRUE(early.ChatLines().empty());
    const std::vector<std::string> seen = ann.ChatLines();
    EXPECT_EQ(std::count(seen.begin(), seen.end(), "ran early"), 0);
    EXPECT_TRUE(a->IsInGame() && !a->IsRequestClose());
}

TEST_F(CommandServerTest, AFloodIsHeldToTheSessionsBudgetAndTheSessionChatsOnAfterIt)
{
    RawClient ann;
    SessionNS::Session* a = Join(ann, "Ann");
    ASSERT_NE(a, nullptr);
    Tick(ChatServer::LINE_BURST * ChatServer::LINE_REFILL_TICKS);
    const size_t before = ann.ChatLines().size();
    for (int i = 0; i < 500; ++i) ann.Send(ServerBoundId::CHAT, StringBody("/echo flood"));
    Tick(2);
    const size_t answered = ann.ChatLines().size() - before;
    EXPECT_EQ(answered, static_cast<size_t>(ChatServer::LINE_BURST)) << "at most a burst at once";
    // The budget refills with ticks: the honest session chats on.
    Tick(ChatServer::LINE_REFILL_TICKS * 2);
    EXPECT_EQ(Say(ann, "/echo later"), std::vector<std::string>{"ran later"});
}
