// The client's chat: the log's ring, view and aging, the chat box's Enter, Escape and Tab, and the
// player list's rows and request timing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/chatform.h"
#include "client/chatlog.h"
#include "client/chatwrap.h"
#include "gui/guimanager.h"
#include "client/playerlistoverlay.h"
#include "content/langkeys.h"
#include "content/languagestore.h"
#include "gui/clientinputstate.h"
#include "gui/editbox.h"
#include "gui/guibase.h"
#include "render/textrenderer.h"

namespace {

void LoadChatLanguage()
{
    LanguageStore& store = LanguageStore::GetInstance();
    store.SetModList(nullptr);
    store.ClearFiles();
    store.SetBaseFile(LANGUAGE_ENGLISH, R"({"ui": [["LANG_CHAT_INVALID_COMMAND", "no command"],
        ["LANG_CHAT_COMMAND_TOO_LONG", "too long"]]})");
    store.Select(LANGUAGE_ENGLISH);
}

std::vector<std::string> Texts(const ChatLog& log)
{
    std::vector<std::string> out;
    for (const ChatLog::Shown& s : log.ShownLines()) out.push_back(*s.text);
    return out;
}

// ---- the log --------------------------------------------------------------------------------------

TEST(ChatLog, KeepsTheLast200LinesAndViewsTheNewest)
{
    ChatLog log;
    for (int i = 0; i < 205; ++i) log.Add("line " + std::to_string(i));
    log.Update(false, false, false);
    EXPECT_EQ(log.Count(), ChatLog::CAPACITY);
    EXPECT_EQ(log.WriteIndex(), 5);
    EXPECT_EQ(log.At(log.Oldest()).text, "line 5") << "the oldest five are gone";
    EXPECT_EQ(log.At(log.Newest()).text, "line 204");
    EXPECT_EQ(log.ViewIndex(), log.Newest());
    EXPECT_EQ(log.ScrollOffset(), 0) << "closed";
}

TEST(ChatLog, ScrollingStopsAtTheOldestAndTheNewestAndClosingSnapsBack)
{
    // A log part full and one that wrapped: the same stops.
    for (const int lines : {5, 203}) {
        SCOPED_TRACE(lines);
        ChatLog log;
        for (int i = 0; i < lines; ++i) log.Add("line " + std::to_string(i));
        const int held = std::min(lines, ChatLog::CAPACITY);
        log.Update(true, false, false);
        EXPECT_EQ(log.ViewIndex(), log.Newest());
        EXPECT_EQ(log.ScrollOffset(), held);
        for (int i = 0; i < held + 10; ++i) log.Update(true, true, false);
        EXPECT_EQ(log.ViewIndex(), log.Oldest()) << "up stops at the oldest line";
        EXPECT_EQ(log.ScrollOffset(), 1);
        EXPECT_EQ(Texts(log), std::vector<std::string>{log.At(log.Oldest()).text});
        log.Update(true, false, true);
        EXPECT_EQ(log.ViewIndex(), (log.Oldest() + 1) % ChatLog::CAPACITY);
        for (int i = 0; i < held + 10; ++i) log.Update(true, false, true);
        EXPECT_EQ(log.ViewIndex(), log.Newest()) << "down stops at the newest line";
        log.Update(true, true, false);
        log.Update(true, true, false);
        log.Update(false, false, false);
        EXPECT_EQ(log.ViewIndex(), log.Newest()) << "closing snaps back";
        EXPECT_EQ(log.ScrollOffset(), 0);
    }
}

TEST(ChatLog, AnEmptyLogScrollsNowhereAndShowsNothing)
{
    ChatLog log;
    for (int i = 0; i < 3; ++i) log.Update(true, true, false);
    for (int i = 0; i < 3; ++i) log.Update(true, false, true);
    EXPECT_TRUE(log.ShownLines().empty());
    EXPECT_EQ(log.Count(), 0);
    log.Add("first");
    log.Update(true, false, false);
    EXPECT_EQ(Texts(log), std::vector<std::string>{"first"});
}

TEST(ChatLog, ANewLineMovesTheViewToItWhileScrolledUp)
{
    ChatLog log;
    for (int i = 0; i < 30; ++i) log.Add("line " + std::to_string(i));
    for (int i = 0; i < 12; ++i) log.Update(true, true, false);
    ASSERT_EQ(log.At(log.ViewIndex()).text, "line 17");
    EXPECT_EQ(Texts(log).back(), "line 17");
    EXPECT_EQ(Texts(log).size(), 18u);
    log.Add("news");
    EXPECT_EQ(log.ViewIndex(), log.Newest());
    log.Update(true, false, false);
    EXPECT_EQ(Texts(log).size(), size_t(ChatLog::SHOWN_OPEN));
    EXPECT_EQ(Texts(log).back(), "news");
}

TEST(ChatLog, ClosedLinesShowForAWhileTheNewestFewAndF1HidesThem)
{
    ChatLog log;
    for (int i = 0; i < 15; ++i) log.Add("old " + std::to_string(i));
    log.Update(false, false, false);
    std::vector<std::string> shown = Texts(log);
    ASSERT_EQ(shown.size(), size_t(ChatLog::SHOWN_CLOSED));
    EXPECT_EQ(shown.front(), "old 5");
    EXPECT_EQ(shown.back(), "old 14");
    // Ten seconds of ticks later the lines are gone from the closed view; one just added shows.
    for (int i = 0; i < ChatLog::SHOWN_TICKS; ++i) log.Update(false, false, false);
    EXPECT_TRUE(log.ShownLines().empty());
    log.Add("fresh");
    EXPECT_EQ(Texts(log), std::vector<std::string>{"fresh"});
    EXPECT_EQ(log.ShownLines().front().alpha, 255);
    // Near its end a line fades.
    for (int i = 0; i < ChatLog::SHOWN_TICKS - 10; ++i) log.Update(false, false, false);
    ASSERT_EQ(log.ShownLines().size(), 1u);
    EXPECT_LT(log.ShownLines().front().alpha, 255);
    EXPECT_GT(log.ShownLines().front().alpha, 0);
    // Opened, every line up to the view shows whatever its age.
    log.Update(true, false, false);
    EXPECT_EQ(Texts(log).size(), 16u) << "all sixteen";
    // F1 hides the closed log and shows it again.
    log.Add("after");
    log.Update(false, false, false);
    log.ToggleShown();
    EXPECT_TRUE(log.ShownLines().empty());
    log.ToggleShown();
    EXPECT_EQ(Texts(log).back(), "after");
}

// A window or page over the game covers the closed log (it would lie over its controls); the open
// log shows whatever covers. The lines stand above the chat box, which stands above the hot bar:
// on the game's window the newest ends 4 pixels over the box at 444.
TEST(ChatLog, AWindowOverTheGameHidesTheClosedLogWhichStandsAboveTheChatBox)
{
    ChatLog log;
    for (int i = 0; i < 3; ++i) log.Add("line " + std::to_string(i));
    log.Update(false, false, false);
    int32_t x = 0, y = 0, w = 0, h = 0;
    log.Extent(1080, 540, x, y, w, h);
    EXPECT_EQ(y + h, GuiManager::ChatBoxTop(540) - ChatLog::GAP);
    EXPECT_EQ(GuiManager::ChatBoxTop(540), 540 - 56 - 8 - 32);
    EXPECT_EQ(h, 3 * 20);
    EXPECT_EQ(w, 810);
    log.SetCovered(true);
    EXPECT_TRUE(log.ShownLines().empty());
    log.Extent(1080, 540, x, y, w, h);
    EXPECT_EQ(h, 0);
    log.Update(true, false, false);
    EXPECT_EQ(log.ShownLines().size(), 3u) << "the open log shows";
    log.Update(false, false, false);
    log.SetCovered(false);
    EXPECT_EQ(log.ShownLines().size(), 3u);
}

// A line longer than the log is wide goes on in rows under it, broken between words, and the log
// takes those rows above the chat box: at half scale a character is 8 pixels and the text box
// 802 of the 810 the log takes on the 1080 wide screen, so a hundred characters fit in a row.
TEST(ChatLog, ALineWiderThanTheLogWrapsIntoRowsAboveTheChatBox)
{
    const std::string word = "abcdefghi "; // ten characters
    std::string hundred, hundredFifty;
    for (int i = 0; i < 10; ++i) hundred += word;
    hundred.pop_back();
    hundredFifty = hundred + " " + std::string(49, 'x');
    const struct {
        const char* what;
        std::string line;
        int32_t rows;
    } rows[] = {
        {"short", "short line", 1},
        {"a hundred characters", hundred, 1},
        {"a hundred and fifty", hundredFifty, 2},
        {"three hundred and twenty", hundredFifty + " " + hundredFifty + " " + std::string(18, 'y'), 4},
    };
    for (const auto& row : rows) {
        ChatLog log;
        log.Add("first");
        log.Add(row.line);
        log.Update(false, false, false);
        int32_t x = 0, y = 0, w = 0, h = 0;
        log.Extent(1080, 540, x, y, w, h);
        EXPECT_EQ(h, (1 + row.rows) * 20) << row.what;
        EXPECT_EQ(y + h, GuiManager::ChatBoxTop(540) - ChatLog::GAP) << row.what;
        EXPECT_LE(x + w, 1080) << row.what;
    }
}

// Rows are broken at spaces outside tags, words and tags go down whole, a colour code takes no
// room and stays with what it colours, and only what is wider than a row is cut, between
// characters. Widths are in text cells.
TEST(ChatLog, WrappingBreaksBetweenWordsAndNeverInsideATag)
{
    const struct {
        const char* what;
        std::string line;
        int32_t cells;
        std::string rows;
    } cases[] = {
        {"short", "hello world", 20, "hello world"},
        {"an exact fit", "abcd efgh", 9, "abcd efgh"},
        {"between words", "abcd efgh", 8, "abcd\nefgh"},
        {"the spaces at a break go", "ab   cd", 4, "ab\ncd"},
        {"a player's tag goes down whole", "xxxx <alice> hi", 8, "xxxx\n<alice>\nhi"},
        {"a name's space inside its tag", "<Ann Lee> hello there", 10, "<Ann Lee>\nhello\nthere"},
        {"an unclosed < is a character", "a <b c", 4, "a <b\nc"},
        {"a colour code takes no room", "#Ehello world", 5, "#Ehello\nworld"},
        {"a cut goes before a colour code", "abc#Edef", 3, "abc\n#Edef"},
        {"and before a run of them", "abc#E#Fdef", 3, "abc\n#E#Fdef"},
        {"a code before a space stays on its row", "abc#E def", 3, "abc#E\ndef"},
        {"a word wider than the row", "abcdefghij", 4, "abcd\nefgh\nij"},
        {"a tag wider than the row", "<abcdefgh>", 5, "<abcd\nefgh>"},
        {"wide characters are never split", "\xE6\x88\x91\xE6\x88\x91\xE6\x88\x91", 5,
         "\xE6\x88\x91\xE6\x88\x91\n\xE6\x88\x91"},
        {"a stray byte is a wide character", "a\xFF" "b", 2, "a\n\xFF\nb"},
        {"line feeds stay", "ab\ncd", 10, "ab\ncd"},
        {"a code at the end", "ab#", 2, "ab#"},
        {"no width", "ab cd", 0, "ab cd"},
        {"empty", "", 10, ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(WrapChatLine(c.line, c.cells * TextRenderer::ADVANCE), c.rows) << c.what;
}

// Drawn, a player's line that reaches the log's edge moves its "<name>" down whole: the tag's
// characters stand on one row (the log's text is 100 cells wide on a 1080 wide screen).
TEST(ChatLog, ADrawnLineKeepsAPlayersTagOnOneRow)
{
    ChatLog log;
    log.Add(std::string(97, 'x') + " <alice> hi");
    log.Update(false, false, false);
    TextRenderer text;
    log.Draw(text, 1080, 540);
    const std::vector<TextGlyph>& glyphs = text.GetLayout().glyphs;
    const auto rowOf = [&](char32_t c) {
        for (const TextGlyph& g : glyphs)
            if (g.codePoint == c) return g.y;
        return -1.0f;
    };
    ASSERT_GE(rowOf('<'), 0.0f);
    EXPECT_GT(rowOf('<'), rowOf('x')) << "the tag is on the next row";
    for (const char32_t c : {U'a', U'e', U'>'}) EXPECT_EQ(rowOf(c), rowOf('<')) << static_cast<char>(c);
}

TEST(ChatLog, EnteringAGameEmptiesItAndShowsItAgain)
{
    ChatLog log;
    for (int i = 0; i < 7; ++i) log.Add("line");
    log.Update(true, true, false);
    log.ToggleShown(); // hidden by F1 in the game left
    log.Reset();
    EXPECT_TRUE(log.IsShown());
    EXPECT_EQ(log.WriteIndex(), 0);
    EXPECT_EQ(log.Count(), 0);
    EXPECT_EQ(log.ViewIndex(), 0);
    EXPECT_EQ(log.ScrollOffset(), 0);
    EXPECT_TRUE(log.ShownLines().empty());
}

// ---- the chat box ---------------------------------------------------------------------------------

class ChatBoxTest : public testing::Test {
protected:
    void SetUp() override
    {
        LoadChatLanguage();
        form = GuiBase::Create(nullptr);
        form->AttachToManager(&context);
        form->shown = false;
        ASSERT_TRUE(form->AddEditBox(ChatForm::EDIT_BOX_ID, 0, Kelvane::IString(), 0, 0, 600, 32, &box));
        chat.Attach(form, &log, [this](const std::string& line) { sent.push_back(line); });
        chat.SetCompletion({[this](EditBox& b) {
                                ++tabs;
                                b.SetText(Kelvane::IString("/give"));
                            },
                            [this] { ++ends; }});
    }
    // The GUI's request pass: an open request shows the form and runs its opening callback.
    void OpenBox()
    {
        chat.Open();
        ASSERT_TRUE(form->openRequested);
        form->openRequested = false;
        form->shown = true;
        form->onOpen(form);
    }
    void Type(const std::string& text)
    {
        ClientInputState in;
        for (const char c : text) in.typedChars[static_cast<size_t>(in.typedCount++)] = static_cast<uint8_t>(c);
        in.hasTypedText = in.typedCount > 0;
        box->OnKey(in);
    }

    GuiContext context;
    std::shared_ptr<GuiBase> form;
    EditBox* box = nullptr;
    ChatLog log;
    ChatForm chat;
    std::vector<std::string> sent;
    int tabs = 0;
    int ends = 0;
};

TEST_F(ChatBoxTest, OpeningEmptiesTheBoxAndFocusesIt)
{
    box->SetText(Kelvane::IString("left over"));
    OpenBox();
    EXPECT_TRUE(box->text.Str().empty());
    EXPECT_EQ(form->focused, box);
    EXPECT_TRUE(chat.IsOpen());
}

TEST_F(ChatBoxTest, EnterSendsTheLineOnceAndCloses)
{
    OpenBox();
    Type("hello");
    // Enter held and Enter typed in one update: one line.
    ClientInputState in;
    in.keys[13] = 1;
    in.typedChars[0] = 13;
    in.typedCount = 1;
    in.hasTypedText = true;
    box->OnKey(in);
    EXPECT_EQ(sent, std::vector<std::string>{"hello"});
    EXPECT_TRUE(form->closeRequested);
    EXPECT_EQ(log.Count(), 0);
}

// A slow update takes the line's last characters and the Enter typed after them together, with
// Enter held: the line goes whole.
TEST_F(ChatBoxTest, TheCharactersTypedInTheUpdateOfTheEnterAreSent)
{
    OpenBox();
    Type("/gamemode creative");
    ClientInputState in;
    in.keys[13] = 1;
    for (const char c : std::string(" alice\r"))
        in.typedChars[static_cast<size_t>(in.typedCount++)] = static_cast<uint8_t>(c);
    in.hasTypedText = true;
    box->OnKey(in);
    EXPECT_EQ(sent, std::vector<std::string>{"/gamemode creative alice"});
    EXPECT_TRUE(form->closeRequested);
}

TEST_F(ChatBoxTest, LinesThatAreNotSentAreToldInTheLog)
{
    struct Row {
        const char* what;
        std::string line;
        const char* told;
    };
    const Row rows[] = {
        {"an empty line", "", "no command"},
        {"256 bytes", std::string(256, 'a'), "too long"},
        {"256 bytes of a command", "/" + std::string(255, 'a'), "too long"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        sent.clear();
        chat.Submit(r.line);
        EXPECT_TRUE(sent.empty());
        ASSERT_GT(log.Count(), 0);
        EXPECT_EQ(log.At(log.Newest()).text, r.told);
    }
    chat.Submit(std::string(255, 'a'));
    EXPECT_EQ(sent, std::vector<std::string>{std::string(255, 'a')}) << "255 bytes go";
}

TEST_F(ChatBoxTest, EnterOnAnEmptyBoxTellsAndCloses)
{
    OpenBox();
    form->RaiseEvent(ChatForm::EVENT_ENTER, box);
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(log.At(log.Newest()).text, "no command");
    EXPECT_TRUE(form->closeRequested);
}

TEST_F(ChatBoxTest, TabCompletesEscapeClosesAndEditingEndsTheCompletion)
{
    OpenBox();
    Type("/gi");
    const int endsBefore = ends;
    form->RaiseEvent(ChatForm::EVENT_TAB, box);
    EXPECT_EQ(tabs, 1);
    EXPECT_EQ(box->text.Str(), "/give");
    Type("x");
    EXPECT_GT(ends, endsBefore) << "typing ends the completion";
    const int endsTyped = ends;
    form->RaiseEvent(ChatForm::EVENT_CLOSE, box);
    EXPECT_TRUE(form->closeRequested);
    EXPECT_GT(ends, endsTyped);
    EXPECT_TRUE(sent.empty()) << "Escape sends nothing";
}

// ---- the player list ------------------------------------------------------------------------------

TEST(PlayerList, PingsShowAsHalfLess16WithBars)
{
    struct Row {
        int32_t ping, shown, bars;
    };
    const Row rows[] = {{0, 16, 5},      {40, 16, 5},     {332, 150, 4},  {331, 149, 5}, {632, 300, 3},
                        {1232, 600, 2},  {2031, 999, 2},  {2032, 1000, 1}, {2200, 1084, 1}, {-5000, 16, 5},
                        {INT32_MAX, INT32_MAX / 2 - 16, 1}, {INT32_MIN, 16, 5}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ping);
        EXPECT_EQ(PlayerListOverlay::ShownPing(r.ping), r.shown);
        EXPECT_EQ(PlayerListOverlay::Bars(r.shown), r.bars);
    }
}

TEST(PlayerList, ReadsNamedObjectsOfAnArrayOnly)
{
    struct Row {
        const char* what;
        std::string text;
        std::vector<std::string> rows; // "name ping bars"
    };
    const Row rows[] = {
        {"two players", "[{\"name\": \"Ann\", \"ping\": 40}, {\"name\": \"Bo b\", \"ping\": 2200}]",
         {"Ann 16 5", "Bo b 1084 1"}},
        {"an empty text", "", {}},
        {"not an array", "{\"name\": \"Ann\", \"ping\": 40}", {}},
        {"not JSON", "[{\"name\": ", {}},
        {"without a name or with an empty one", "[{\"ping\": 3}, {\"name\": \"\", \"ping\": 3}, {\"name\": 7}]", {}},
        {"elements that are not objects", "[1, \"Ann\", null, [], {\"name\": \"Cy\"}]", {"Cy 16 5"}},
        {"a real ping truncated", "[{\"name\": \"D\", \"ping\": 332.9}]", {"D 150 4"}},
        {"a ping of another type", "[{\"name\": \"E\", \"ping\": \"900\"}, {\"name\": \"F\", \"ping\": true}]",
         {"E 16 5", "F 16 5"}},
        {"a ping past int32", "[{\"name\": \"G\", \"ping\": 1e300}, {\"name\": \"H\", \"ping\": -1e300}]",
         {"G " + std::to_string(INT32_MAX / 2 - 16) + " 1", "H 16 5"}},
    };
    PlayerListOverlay list;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        list.ReadPlayerList("[{\"name\": \"stale\", \"ping\": 1}]");
        ASSERT_EQ(list.Rows().size(), 1u);
        list.ReadPlayerList(r.text);
        std::vector<std::string> got;
        for (const PlayerListOverlay::Row& row : list.Rows())
            got.push_back(row.name.Str() + " " + row.ping.Str() + " " + std::to_string(row.bars));
        EXPECT_EQ(got, r.rows);
    }
}

TEST(PlayerList, AHugeAnswerIsCapped)
{
    std::string text = "[";
    for (int i = 0; i < 1000; ++i) text += std::string(i ? "," : "") + "{\"name\": \"" + std::string(300, 'n') + "\", \"ping\": 1}";
    text += "]";
    PlayerListOverlay list;
    list.ReadPlayerList(text);
    ASSERT_EQ(list.Rows().size(), PlayerListOverlay::MAX_ROWS);
    EXPECT_EQ(list.Rows()[0].name.Str().size(), PlayerListOverlay::MAX_NAME_BYTES);
    // A name is never cut inside a character.
    std::string wide;
    for (int i = 0; i < 40; ++i) wide += "\xE4\xB8\xAD";
    list.ReadPlayerList("[{\"name\": \"" + wide + "\", \"ping\": 1}]");
    ASSERT_EQ(list.Rows().size(), 1u);
    EXPECT_EQ(list.Rows()[0].name.Str().size() % 3, 0u);
    EXPECT_LE(list.Rows()[0].name.Str().size(), PlayerListOverlay::MAX_NAME_BYTES);
    // A long name of one letter and then bytes that are not UTF-8 (a run of continuation bytes)
    // keeps a name: cut at the limit, not walked back to nothing.
    list.ReadPlayerList("[{\"name\": \"A" + std::string(100, '\xB2') + "\", \"ping\": 1}]");
    ASSERT_EQ(list.Rows().size(), 1u);
    EXPECT_EQ(list.Rows()[0].name.Str(), "A" + std::string(PlayerListOverlay::MAX_NAME_BYTES - 1, '\xB2'));
}

TEST(PlayerList, AsksWhenTabGoesDownEvery61TicksHeldAndOnceAt60)
{
    PlayerListOverlay list;
    int sent = 0;
    const auto request = [&] { ++sent; };
    std::vector<int> sentAt;
    // 59 idle ticks, then Tab held from tick 60 for 130 ticks, released, held again.
    for (int tick = 1; tick <= 260; ++tick) {
        const bool held = (tick >= 70 && tick < 200) || tick >= 250;
        const int before = sent;
        const int made = list.Tick(held, request);
        EXPECT_EQ(made, sent - before);
        if (sent > before) sentAt.push_back(tick);
        EXPECT_EQ(list.IsVisible(), held);
    }
    EXPECT_EQ(sentAt, (std::vector<int>{60, 70, 131, 192, 250}));
    list.ReadPlayerList("[{\"name\": \"A\", \"ping\": 1}]");
    list.Reset();
    EXPECT_TRUE(list.Rows().empty());
    EXPECT_FALSE(list.IsVisible());
    EXPECT_EQ(list.HoldCounter(), 0);
}

} // namespace
