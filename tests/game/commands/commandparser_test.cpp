// The command parser on both sides: what each line parses to, the arguments it reads, the texts of
// its errors (numbers read whole and locale-free, the mended texts filled by value type), the
// rights that hide a command, and the defaults that fill a line's end.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "commands/commandparser.h"
#include "effects/soundregistry.h"
#include "game/commands/commandfixture.h"

using namespace CommandNS;

namespace {

// Feeds lines to the parser and checks the returned code, the arguments, the error text and the
// lists of commands a sender may use. SetUp defines small commands, many built around one
// parameter type or one right, so a case picks the command that exercises its rule. Arguments,
// accepted id and error text belong to the latest Parse, and one parser is reused across cases, so
// results left over from an earlier line would show up as failures. The last test turns to how
// definitions are read and refused.
class CommandParsing : public KvTest::CommandFixture {
protected:
    void SetUp() override
    {
        CommandFixture::SetUp();
        // Defined after the base SetUp, which starts with ReleaseGameData and then registers the
        // item, buff, NPC and sound names. Their ids count from 1 in that order, so dirt, diamond
        // and stone are 1, 2 and 3 in the expected arguments.
        Define(R"({
            "give": {"op": "admin", "parameters": [{"type": "CP_PLAYER"}, {"type": "CP_ITEM"},
                     {"type": "CP_INTEGER", "min": 1, "max": 64, "default": 1}]},
            "num": {"parameters": [{"type": "CP_INTEGER"}]},
            "real": {"parameters": [{"type": "CP_DOUBLE"}]},
            "pos": {"parameters": [{"type": "CP_POSITION_CELL_X"}, {"type": "CP_POSITION_CELL_Y"}]},
            "opt": {"parameters": [{"type": "CP_INTEGER", "default": 5}]},
            "two": {"parameters": [{"type": "CP_INTEGER"}, {"type": "CP_INTEGER", "default": 7}]},
            "text": {"parameters": [{"type": "CP_STRING"}]},
            "mode": {"parameters": [{"type": "CP_GAME_MODE"}]},
            "buff": {"parameters": [{"type": "CP_BUFF"}, {"type": "CP_DOUBLE", "min": 0.5, "max": 10, "default": 2.5}]},
            "dev": {"op": "developer"},
            "me": {"fromPlayer": true},
            "build": {"gameMode": "creative"},
            "nop": {"parameters": [{"type": "CP_NO_PARAMETER"}, {"type": "CP_INTEGER"}]},
            "snd": {"parameters": [{"type": "CP_SOUND"}]},
            "mus": {"parameters": [{"type": "CP_MUSIC"}]},
            "summon": {"parameters": [{"type": "CP_NPC"}]}
        })");
    }
};

} // namespace

TEST_F(CommandParsing, LinesParseToTheirCodesAndArguments)
{
    // One byte over the limit of 255, which counts the slash: a slash and 254 letters is still
    // looked up as a name, while one letter more is too long.
    const std::string longLine(256, 'a');
    // The most digits a line holds: past every int32, within the doubles.
    const std::string digits200 = "1" + std::string(199, '0');
    // The end of a line decides about defaults. "/two 1" stops before the second parameter, which
    // takes its default 7, but the space in "/two 1 " starts a second argument that is empty and
    // so bad. "/opt" fails although its parameter has a default, since the first one must be
    // given. "/pos 1" has neither argument nor default for y, hence a code of its own.
    // CP_NO_PARAMETER leaves no entry, so "/nop 4" yields one argument. A "~" alone is offset 0.
    const struct {
        std::string line;
        int32_t code;
        std::vector<double> numbers; // the arguments' values, integer or floating, in order
    } cases[] = {
        {"", PARSE_EMPTY, {}},
        {"/help", PARSE_HELP, {}},
        {"/help me", PARSE_UNKNOWN, {}},
        {longLine, PARSE_TOO_LONG, {}},
        {"/" + std::string(255, 'a'), PARSE_TOO_LONG, {}},
        {"/" + std::string(254, 'a'), PARSE_UNKNOWN, {}},
        {"hello there", PARSE_CHAT, {}},
        {"%n%s", PARSE_CHAT, {}},
        {"/", PARSE_UNKNOWN, {}},
        {"/nosuch 1 2", PARSE_UNKNOWN, {}},
        {"/num 12", PARSE_ACCEPTED, {12}},
        {"/num    -12   ", PARSE_ACCEPTED, {-12}},
        {"/num", PARSE_BAD_PARAMETER, {}},
        {"/num 1.5", PARSE_BAD_PARAMETER, {}},
        {"/num 1-2", PARSE_BAD_PARAMETER, {}},
        {"/num -", PARSE_BAD_PARAMETER, {}},
        {"/num --1", PARSE_BAD_PARAMETER, {}},
        {"/num 12x", PARSE_BAD_PARAMETER, {}},
        {"/num 2147483647", PARSE_ACCEPTED, {2147483647.0}},
        {"/num -2147483648", PARSE_ACCEPTED, {-2147483648.0}},
        {"/num 2147483648", PARSE_INTEGER_RANGE, {}},
        {"/num -2147483649", PARSE_INTEGER_RANGE, {}},
        {"/num " + digits200, PARSE_INTEGER_RANGE, {}},
        {"/real -0.5", PARSE_ACCEPTED, {-0.5}},
        {"/real 0", PARSE_ACCEPTED, {0}},
        {"/real .25", PARSE_ACCEPTED, {0.25}},
        {"/real 1.2.3", PARSE_BAD_PARAMETER, {}},
        {"/real 1e5", PARSE_BAD_PARAMETER, {}},
        {"/real 1-2", PARSE_BAD_PARAMETER, {}},
        {"/real -", PARSE_BAD_PARAMETER, {}},
        {"/real " + digits200, PARSE_ACCEPTED, {1e199}},
        {"/pos 30000000 -30000000", PARSE_ACCEPTED, {30000000, -30000000}},
        {"/pos 30000001 0", PARSE_NUMBER_RANGE, {}},
        {"/pos 0 -30000001", PARSE_NUMBER_RANGE, {}},
        {"/pos ~ ~-3", PARSE_ACCEPTED, {0, -3}},
        {"/pos ~~ 0", PARSE_BAD_PARAMETER, {}},
        {"/pos 1", PARSE_NO_DEFAULT, {}},
        {"/opt", PARSE_BAD_PARAMETER, {}},
        {"/opt 3", PARSE_ACCEPTED, {3}},
        {"/two 1", PARSE_ACCEPTED, {1, 7}},
        {"/two 1 ", PARSE_BAD_PARAMETER, {}},
        {"/two 1 2 extra text", PARSE_ACCEPTED, {1, 2}},
        {"/mode creative", PARSE_ACCEPTED, {1}},
        {"/mode survival", PARSE_ACCEPTED, {0}},
        {"/mode flying", PARSE_BAD_PARAMETER, {}},
        {"/buff burn", PARSE_ACCEPTED, {1, 2.5}},
        {"/buff burn 11", PARSE_NUMBER_RANGE, {}},
        {"/buff bu-rn", PARSE_BAD_PARAMETER, {}},
        {"/give Bob dirt", PARSE_ACCEPTED, {0, 1, 1}},
        {"/give Bob stone 64", PARSE_ACCEPTED, {0, 3, 64}},
        {"/give Bob dirt 0", PARSE_INTEGER_RANGE, {}},
        {"/give Bob dirt 65", PARSE_INTEGER_RANGE, {}},
        {"/give Bob cobble 5", PARSE_BAD_PARAMETER, {}},
        {"/give \"Bob", PARSE_BAD_PARAMETER, {}},
        {"/nop 4", PARSE_ACCEPTED, {4}},
        {"/snd door_open", PARSE_ACCEPTED, {1}},
        {"/snd door_close", PARSE_BAD_PARAMETER, {}},
        {"/mus calm", PARSE_ACCEPTED, {2}}, // a track passes its place in the music list
        {"/mus loud", PARSE_BAD_PARAMETER, {}},
        {"/summon cow", PARSE_ACCEPTED, {1}},
        {"/summon horse", PARSE_BAD_PARAMETER, {}},
    };
    // CP_MUSIC matches names in this global table, so an entry must be named before "/mus calm"
    // can parse.
    g_musicTable[2].name = "calm";
    Command parser(0, &registry);
    for (const auto& c : cases) {
        // Op 3 in survival hides just build here, so an unknown code in the table comes from the
        // line itself and not from missing rights.
        EXPECT_EQ(parser.Parse(c.line, true, true, 0, 3, false), c.code) << c.line;
        if (c.code != PARSE_ACCEPTED) {
            EXPECT_EQ(parser.GetParsedDefinition(), nullptr) << c.line;
            continue;
        }
        const std::vector<CommandParameter>& args = parser.GetArguments();
        ASSERT_EQ(args.size(), c.numbers.size()) << c.line;
        for (size_t i = 0; i < args.size(); ++i) {
            const bool real = args[i].type == CP_DOUBLE || args[i].type == CP_POSITION_CELL_X ||
                              args[i].type == CP_POSITION_CELL_Y;
            // Players and texts carry their value in textValue, so the 0 listed for Bob just keeps
            // the later numbers at the right index.
            if (args[i].type == CP_PLAYER || args[i].type == CP_STRING) continue;
            EXPECT_EQ(real ? args[i].floatingValue : static_cast<double>(args[i].integerValue), c.numbers[i])
                << c.line << " argument " << i + 1;
        }
        EXPECT_EQ(parser.GetAcceptedId(), parser.GetParsedDefinition()->id) << c.line;
    }
}

TEST_F(CommandParsing, TextsAndQuotedNamesAreReadWhole)
{
    Command parser(0, &registry);
    // CP_STRING takes the rest of the line: the spaces before its first word are skipped, while
    // the double space inside and the one at the end are kept.
    ASSERT_EQ(parser.Parse("/text  two  words ", true, true, 0, 0, false), PARSE_ACCEPTED);
    EXPECT_EQ(parser.GetArguments()[0].textValue, "two  words ");
    ASSERT_EQ(parser.Parse("/give \"Bob Lee\" diamond 3", true, true, 0, 1, false), PARSE_ACCEPTED);
    EXPECT_EQ(parser.GetArguments()[0].textValue, "Bob Lee");
    EXPECT_EQ(parser.GetArguments()[2].integerValue, 3);
    // A character right after the closing quote ends the arguments there: the defaults do not
    // fill a missing item.
    EXPECT_EQ(parser.Parse("/give \"Bob\"x dirt", true, true, 0, 1, false), PARSE_NO_DEFAULT);
    // A quote opens a quoted name at the start of an argument; inside a word it is an ordinary
    // character.
    ASSERT_EQ(parser.Parse("/give Bo\"b dirt", true, true, 0, 1, false), PARSE_ACCEPTED);
    EXPECT_EQ(parser.GetArguments()[0].textValue, "Bo\"b");
    ASSERT_EQ(parser.Parse("/pos ~2 ~-3", true, true, 0, 0, false), PARSE_ACCEPTED);
    EXPECT_TRUE(parser.GetArguments()[0].relative);
    EXPECT_TRUE(parser.GetArguments()[1].relative);
    // The parser stores the offset as written, -3, and marks it relative; adding a block position
    // is left to the caller.
    EXPECT_EQ(parser.GetArguments()[1].floatingValue, -3.0);
    EXPECT_TRUE(parser.HasRelativeArgument());
    // The server adds the sender's block only after a parse that read a relative position.
    ASSERT_EQ(parser.Parse("/pos 2 ~", true, true, 0, 0, false), PARSE_ACCEPTED);
    EXPECT_TRUE(parser.HasRelativeArgument());
    ASSERT_EQ(parser.Parse("/pos 2 -3", true, true, 0, 0, false), PARSE_ACCEPTED);
    EXPECT_FALSE(parser.HasRelativeArgument());
    EXPECT_FALSE(parser.GetArguments()[0].relative);
}

TEST_F(CommandParsing, ErrorTextsNameTheParameterAndItsRange)
{
    // Angle brackets mark a required parameter and square ones a parameter with a default.
    // Parameters are counted from 1. Integer bounds are printed plain and real ones with two
    // decimals, so 0.5 appears as 0.50. An integer without min or max reports the int32 limits.
    const struct {
        const char* line;
        const char* text;
    } cases[] = {
        {"/nosuch", "Unknown command."},
        {"/", "Unknown command."},
        {"/two 1 ", "Parameter 2 is not valid. Usage: /two <integer> [integer]"},
        {"/num 1-2", "Parameter 1 is not valid. Usage: /num <integer>"},
        {"/num 2147483648", "Parameter 1 must lie between -2147483648 and 2147483647. Usage: /num <integer>"},
        {"/give Bob dirt 65", "Parameter 3 must lie between 1 and 64. Usage: /give <player> <item> [integer]"},
        {"/buff burn 0.25", "Parameter 2 must lie between 0.50 and 10.00. Usage: /buff <buff> [number]"},
        {"/pos 30000001 0", "Parameter 1 must lie between -30000000.00 and 30000000.00. Usage: /pos <x> <y>"},
        {"/pos 1", "Parameter 2 is missing. Usage: /pos <x> <y>"},
        {"/dev", "Unknown command."},
    };
    Command parser(0, &registry);
    for (const auto& c : cases) {
        parser.Parse(c.line, true, true, 0, 1, false);
        EXPECT_EQ(parser.GetErrorText(), c.text) << c.line;
    }
    // The length is tested before the name, or 300 slashes would give the unknown-command text.
    parser.Parse(std::string(300, '/'), true, true, 0, 1, false);
    EXPECT_EQ(parser.GetErrorText(), "The command is too long.");

    // The commands were defined and the parser made while English was selected. Both the sentence
    // and the parameter names must still come out in Chinese, so no text may be fixed at
    // definition time.
    LanguageStore::GetInstance().Select(LANGUAGE_CHINESE);
    parser.Parse("/buff burn 0.25", true, true, 0, 1, false);
    EXPECT_EQ(parser.GetErrorText(), "第 2 个参数须在 0.50 和 10.00 之间。 用法：/buff <状态> [数值]");
    parser.Parse("/two 1 ", true, true, 0, 1, false);
    EXPECT_EQ(parser.GetErrorText(), "第 2 个参数有误。 用法：/two <整数> [整数]");
}

TEST_F(CommandParsing, RightsHideCommandsAsIfUnknown)
{
    // Modes rank adventure (2), survival (0), creative (1), which is not their numeric order, so
    // comparing the raw numbers would go wrong. A command without gameMode needs survival. A high
    // op does not make up for a low mode: build stays unknown in survival at op 3. Refusals use
    // the code of a missing command, so the sender is not told that it exists.
    const struct {
        const char* line;
        bool playerSource;
        int32_t gameMode, opLevel;
        int32_t code;
    } cases[] = {
        {"/dev", true, 0, 3, PARSE_ACCEPTED},
        {"/dev", true, 0, 2, PARSE_UNKNOWN},
        {"/give Bob dirt", true, 0, 0, PARSE_UNKNOWN},
        {"/me", true, 2, 0, PARSE_UNKNOWN},       // adventure ranks below the survival it needs
        {"/me", true, 0, 0, PARSE_ACCEPTED},
        {"/me", false, 0, 3, PARSE_UNKNOWN},      // only a player may run it
        {"/build", true, 0, 3, PARSE_UNKNOWN},    // survival ranks below creative
        {"/build", true, 1, 0, PARSE_ACCEPTED},
        {"/num 1", true, 3, 3, PARSE_UNKNOWN},    // no such game mode
        {"/num 1", true, -1, 3, PARSE_UNKNOWN},
    };
    Command parser(0, &registry);
    for (const auto& c : cases)
        EXPECT_EQ(parser.Parse(c.line, true, c.playerSource, c.gameMode, c.opLevel, false), c.code)
            << c.line << " mode " << c.gameMode << " op " << c.opLevel;
}

TEST_F(CommandParsing, HelpLinesListUsableCommandsWithTheirParameters)
{
    Command parser(0, &registry);
    const std::vector<std::string> lines = parser.GetHelpLines(true, 0, 0);
    // "help" has no definition, "dev", "give" and "build" are not usable at op 0 in survival.
    for (const std::string& line : lines) {
        EXPECT_EQ(line.find("/#Gdev"), std::string::npos);
        EXPECT_EQ(line.find("/#Ggive"), std::string::npos);
        EXPECT_EQ(line.find("/#Gbuild"), std::string::npos);
    }
    const auto has = [&](const std::string& wanted) {
        for (const std::string& line : lines)
            if (line == wanted) return true;
        return false;
    };
    EXPECT_TRUE(has("/#Gtwo  <integer> [integer]"));
    EXPECT_TRUE(has("/#Gnop  <integer>")) << "a parameter without argument is not shown";
    EXPECT_TRUE(has("/#Gpos  <x> <y>"));
    // Without parameters one space follows the name; with them there are two.
    EXPECT_TRUE(has("/#Gme "));
    EXPECT_EQ(parser.ListUsableCommands("", true, 0, 0).front(), "buff");
    // The source is not a player here, and help still comes back: this list works from names,
    // whereas GetHelpLines needs a definition.
    const std::vector<std::string> h = parser.ListUsableCommands("h", false, 0, 0);
    EXPECT_EQ(h, std::vector<std::string>{"help"});
}

TEST_F(CommandParsing, DefinitionsAreCheckedAsTheyAreRead)
{
    // Definitions are stricter than typed lines. A default position must be a string holding a
    // number, so both "~" and the JSON number 3 are refused, though a typed "~" is fine. In a4 a
    // required parameter follows one with a default, which could then never be left out. Bounds
    // are checked against each other (5 over 4) and, for integers, against 32 bits: 3000000000
    // exceeds 2147483647.
    const struct {
        const char* name;
        const char* json;
        const char* error; // the start of the message
    } cases[] = {
        {"a1", R"({"fromPlayer": 1})", "Cannot read json object: 1"},
        {"a2", R"({"op": "king"})", "Cannot get value from key: \"king\""},
        {"a3", R"({"gameMode": 2})", "Cannot read json object: 2"},
        {"a4", R"({"parameters": [{"type": "CP_INTEGER", "default": 1}, {"type": "CP_INTEGER"}]})",
         "Command Error: a4\nThe default value can only be at the end of the parameter list.\n"},
        {"a5", R"({"parameters": [{"type": "CP_INTEGER", "min": 5, "max": 4}]})", "Command Error: a5\nValue Range Error.\n"},
        {"a6", R"({"parameters": [{"type": "CP_DOUBLE", "min": 5, "max": 4.5}]})", "Command Error: a6\nValue Range Error.\n"},
        {"a7", R"({"parameters": [{"type": "CP_POSITION_CELL_X", "default": "~"}]})",
         "Command Error: a7\nCannot read default position value.\n"},
        {"a8", R"({"parameters": [{"type": "CP_POSITION_CELL_Y", "default": 3}]})",
         "Command Error: a8\nCannot read default position value.\n"},
        {"a9", R"({"parameters": [{"type": "CP_POSITION_CELL_Y", "default": "~1x"}]})",
         "Command Error: a9\nCannot read default position value.\n"},
        {"b1", R"({"parameters": [{"type": "CP_SOMETHING"}]})", "Cannot get value from key: \"CP_SOMETHING\""},
        {"b2", R"({"parameters": [{"type": "CP_INTEGER", "max": 3000000000}]})",
         "Command Error: b2\n\"max\" lies outside the 32-bit integers.\n"},
        {"b3", R"({"script": "give.lua"})", "Cannot read json object: \"give.lua\""},
        {"num", R"({})", "Command conflict: num (Mod \"Grovanthel\" already has this command)\n"},
    };
    for (const auto& c : cases) {
        const std::string error = DefineFails(c.name, c.json);
        // Compares just the beginning, as far as the expected text goes. DefineFails returns
        // "read" when nothing is thrown, which matches no row, so a definition wrongly accepted
        // fails here.
        EXPECT_EQ(error.compare(0, std::string(c.error).size(), c.error), 0) << c.name << ": " << error;
        // num was defined in SetUp, so finding it is expected; for the other names a failed read
        // must leave no definition.
        if (std::string(c.name) != "num") {
            EXPECT_EQ(registry.Find(c.name), nullptr) << c.name;
        }
    }
    // A default position: relative with its number, or absolute; a real bound of an integer truncates.
    Define(R"({"p": {"parameters": [{"type": "CP_POSITION_CELL_X", "default": "~-2.5"},
                                      {"type": "CP_POSITION_CELL_Y", "default": "7"},
                                      {"type": "CP_INTEGER", "min": -3.9, "max": 9.9, "default": 2}]}})");
    const CommandDefinition* p = registry.Find("p");
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(p->parameters[0].relative);
    EXPECT_EQ(p->parameters[0].floatingValue, -2.5);
    EXPECT_FALSE(p->parameters[1].relative);
    EXPECT_EQ(p->parameters[1].floatingValue, 7.0);
    // Truncation goes toward zero: -3.9 becomes -3, where rounding down would give -4, and 9.9
    // becomes 9.
    EXPECT_EQ(p->parameters[2].integerMin, -3);
    EXPECT_EQ(p->parameters[2].integerMax, 9);
    Command parser(0, &registry);
    // The 4 is taken as an absolute x in place of the default; y and the integer are filled from
    // their defaults 7 and 2.
    ASSERT_EQ(parser.Parse("/p 4", true, true, 0, 0, false), PARSE_ACCEPTED);
    ASSERT_EQ(parser.GetArguments().size(), 3u);
    EXPECT_TRUE(parser.GetArguments()[1].hasDefault);
    EXPECT_EQ(parser.GetArguments()[2].integerValue, 2);
}
