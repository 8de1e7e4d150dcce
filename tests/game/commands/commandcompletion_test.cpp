// The client's side of a chat line: Enter sends chat and commands, answers "/help" here and logs
// errors; Tab completes names and arguments, cycles through every candidate, and never offers a
// command the player may not use (but always "help").
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/commands/commandfixture.h"

using namespace CommandNS;
using KvTest::CaughtClient;

namespace {

// Presses Enter and Tab on the client parser and compares the edited line, the lines sent and the
// chat log with what is expected. Tabs feeds each completed line into the next press, so a whole
// cycle comes back as one list. A completion lives in the client between presses, so a new
// starting line needs a fresh CaughtClient or a call to ClearCompletions. The registry starts with
// four commands of differing op levels, which lets the op argument decide what is offered.
class CommandCompletion : public KvTest::CommandFixture {
protected:
    void SetUp() override
    {
        CommandFixture::SetUp();
        Define(R"({
            "give": {"op": "admin", "parameters": [{"type": "CP_PLAYER"}, {"type": "CP_ITEM"},
                     {"type": "CP_INTEGER", "min": 1, "max": 64, "default": 1}]},
            "gamemode": {"parameters": [{"type": "CP_GAME_MODE"}]},
            "gift": {"op": "developer"},
            "num": {"parameters": [{"type": "CP_INTEGER"}]}
        })");
    }
    // Tab pressed n times on the line; the lines it produced.
    static std::vector<std::string> Tabs(CaughtClient& c, std::string line, int n, int32_t op = 3)
    {
        std::vector<std::string> out;
        size_t caret = line.size();
        for (int i = 0; i < n; ++i) {
            // Tab rewrites line and caret in place, and the next press needs both as it left them
            // to reach the next candidate. A false return ends the loop, so a result shorter than
            // n means that nothing could be completed.
            if (!c.client.Tab(line, caret, 0, op)) break;
            EXPECT_EQ(caret, line.size());
            out.push_back(line);
        }
        return out;
    }
};

} // namespace

TEST_F(CommandCompletion, EnterSendsChatAndCommandsAndKeepsHelpAndErrorsHere)
{
    CaughtClient c(registry);
    EXPECT_EQ(c.client.Enter("hello", 0, 0), PARSE_CHAT);
    EXPECT_EQ(c.client.Enter("/give Bob dirt 5", 0, 1), PARSE_ACCEPTED);
    EXPECT_EQ(c.sent, (std::vector<std::string>{"hello", "/give Bob dirt 5"}));
    EXPECT_TRUE(c.log.empty());

    EXPECT_EQ(c.client.Enter("/help", 0, 0), PARSE_HELP);
    EXPECT_EQ(c.sent.size(), 2u) << "\"/help\" is answered here";
    EXPECT_EQ(c.log, (std::vector<std::string>{"/#Ggamemode  <game mode>", "/#Gnum  <integer>"}));
    c.log.clear();
    // Below the needed op, give gets the same answer as a name that does not exist. The empty line
    // further down logs nothing, so these three calls leave two log lines.
    EXPECT_EQ(c.client.Enter("/give Bob dirt 5", 0, 0), PARSE_UNKNOWN);
    EXPECT_EQ(c.client.Enter("/num 1.5", 0, 0), PARSE_BAD_PARAMETER);
    EXPECT_EQ(c.client.Enter("", 0, 0), PARSE_EMPTY);
    EXPECT_EQ(c.log, (std::vector<std::string>{"Unknown command.", "Parameter 1 is not valid. Usage: /num <integer>"}));
    EXPECT_EQ(c.sent.size(), 2u);
}

TEST_F(CommandCompletion, TabCompletesNamesWithinTheRights)
{
    CaughtClient c(registry);
    // Candidates come in alphabetical order, f before v, so gift precedes give and the third press
    // wraps. The list is logged once for the whole cycle.
    EXPECT_EQ(Tabs(c, "/gi", 3), (std::vector<std::string>{"/gift", "/give", "/gift"}));
    EXPECT_EQ(c.log, std::vector<std::string>{"#Fgift, give"});

    CaughtClient low(registry);
    EXPECT_EQ(Tabs(low, "/gi", 2, 1), (std::vector<std::string>{"/give", "/give"})) << "gift needs a developer";
    CaughtClient none(registry);
    EXPECT_EQ(Tabs(none, "/", 1, 0), (std::vector<std::string>{"/gamemode"}));
    EXPECT_EQ(none.log, std::vector<std::string>{"#Fgamemode, help, num"}) << "help is always offered";
    CaughtClient nothing(registry);
    EXPECT_TRUE(Tabs(nothing, "/x", 1).empty());
    EXPECT_FALSE(nothing.client.IsCompleting());
    // A name typed whole completes as a name, not as arguments run into it.
    CaughtClient whole(registry);
    EXPECT_EQ(Tabs(whole, "/give", 1), (std::vector<std::string>{"/give"}));
}

TEST_F(CommandCompletion, TabCompletesArgumentsFromTheirLists)
{
    CaughtClient c(registry);
    c.players = {"Ann", "Bob Lee"};
    // A name with a space is inserted in quotes, because without them the parser would read Bob
    // and Lee as two arguments.
    EXPECT_EQ(Tabs(c, "/give ", 3), (std::vector<std::string>{"/give Ann", "/give \"Bob Lee\"", "/give Ann"}));
    CaughtClient items(registry);
    EXPECT_EQ(Tabs(items, "/give Ann d", 3), (std::vector<std::string>{"/give Ann diamond", "/give Ann dirt",
                                                                        "/give Ann diamond"}));
    CaughtClient modes(registry);
    EXPECT_EQ(Tabs(modes, "/gamemode cr", 1), (std::vector<std::string>{"/gamemode creative"}));
    CaughtClient numbers(registry);
    EXPECT_TRUE(Tabs(numbers, "/num ", 1).empty()) << "numbers have no candidates";
    // Editing ends a completion: the next Tab starts from the line as it is.
    CaughtClient edit(registry);
    std::string line = "/give Ann d";
    size_t caret = line.size();
    ASSERT_TRUE(edit.client.Tab(line, caret, 0, 3));
    edit.client.ClearCompletions();
    // The new line is as long as the old one, so caret still points at its end.
    line = "/give Ann s";
    ASSERT_TRUE(edit.client.Tab(line, caret, 0, 3));
    EXPECT_EQ(line, "/give Ann stone");
}

TEST_F(CommandCompletion, ManyCandidatesShowSixtyFourAndCycleThroughAll)
{
    std::string json = "{";
    // Three-digit numbers from 100 to 169 keep alphabetical and numeric order the same, which the
    // index checks below rely on.
    for (int i = 0; i < 70; ++i) json += std::string(i ? "," : "") + "\"c" + std::to_string(100 + i) + "\": {}";
    Define(json + "}");
    CaughtClient c(registry);
    const std::vector<std::string> lines = Tabs(c, "/c", 71);
    ASSERT_EQ(lines.size(), 71u);
    EXPECT_EQ(lines[0], "/c100");
    EXPECT_EQ(lines[69], "/c169");
    EXPECT_EQ(lines[70], "/c100") << "after the last comes the first";
    ASSERT_EQ(c.log.size(), 1u);
    const std::string& shown = c.log[0];
    // Sixty-four names are listed: 100 + 63 = 163 is the last, followed by the dots. The limit is
    // for display; the candidate list keeps its 70.
    EXPECT_NE(shown.find("c163..."), std::string::npos) << shown;
    EXPECT_EQ(shown.find("c164"), std::string::npos) << shown;
    EXPECT_EQ(c.client.Completions().size(), 70u);
}
