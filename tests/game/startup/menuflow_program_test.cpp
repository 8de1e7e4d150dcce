// The single-player menus of the game program as a user drives them, with clicks and typing on a
// display of the test's own: an account and a world are created through the pages, the world is
// listed, and after a restart of the program it is listed again as before and deleted through
// its confirmation; the menu's text stands evenly on its grid in English and in Chinese; typed
// Chinese and accented letters enter whole. What the pages show is read back from the window;
// what they wrote is read from the per-user data folder.
#include "game/startup/playedworld.h"
#include "gui/itembrowser.h"
#include "gui/lookupwindows.h"
#include "gui/guimanager.h"
#include "players/saverecord.h"

TEST_F(MenuFlowProgramTest, AWorldMadeThroughTheMenusIsListedAfterARestartAndDeleted)
{
    const fs::path work = ProgramRun::WorkFolder();
    const fs::path world = GameDataFolder() / "worlds" / "first world";
    std::vector<uint32_t> listedRow;
    std::string baseBytes;
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ToAccountList(window, program);

        // A character: the creation screen, a typed name, create; the list then shows it.
        Click(window, kAccountCreate);
        ASSERT_TRUE(Shows(window, "character creation", {kCharacterNameBox}, {kAccountDelete})) << program.Text();
        Click(window, kCharacterName);
        display->TypeText(window, "alice");
        Click(window, kCharacterCreate);
        ASSERT_TRUE(Shows(window, "account listed", {kAccountEntry, kAccountDelete}, {kCharacterNameBox}))
            << program.Text();
        EXPECT_TRUE(fs::exists(GameDataFolder() / "accounts" / "alice.dat"));

        // The account leads to the (empty) world list; a world with a name, a seed and the
        // creative mode is created and listed.
        Click(window, kFirstAccount);
        ASSERT_TRUE(Shows(window, "empty world list", {kWorldNextPage}, {kWorldEntry, kAccountDelete}))
            << program.Text();
        Click(window, kWorldCreate);
        ASSERT_TRUE(Shows(window, "world creation", {kGameModeButton}, {kWorldNextPage})) << program.Text();
        Click(window, kWorldName);
        display->TypeText(window, "first world");
        Click(window, kWorldSeed);
        display->TypeText(window, "abc");
        Click(window, kWorldGameMode);
        Click(window, kWorldCreateConfirm);
        ASSERT_TRUE(Shows(window, "world listed", {kWorldNextPage, kWorldEntry}, {kGameModeButton})) << program.Text();
        listedRow = FirstWorldRow(window);
        ASSERT_FALSE(listedRow.empty());

        for (const char* file : {"base.dat", "version.dat", "blacklist.json", "logins.json"})
            EXPECT_TRUE(fs::exists(world / file)) << file;
        WorldNS::Data data;
        ASSERT_TRUE(WorldNS::Data::Load("first world", data));
        EXPECT_EQ(data.worldName, "first world");
        EXPECT_EQ(data.worldSeed, static_cast<int32_t>(WorldDataUtils::GenerateSeed(Kelvane::IString("ABC"))));
        EXPECT_EQ(data.gameMode, 1);
        baseBytes = KvTest::ReadAll(world / "base.dat");

        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
    }
    {
        // A fresh start lists the account and the world again, drawn as before, from the same files.
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ToAccountList(window, program);
        ASSERT_TRUE(Shows(window, "account listed again", {kAccountEntry})) << program.Text();
        Click(window, kFirstAccount);
        ASSERT_TRUE(Shows(window, "world listed again", {kWorldNextPage, kWorldEntry}, {kAccountDelete}))
            << program.Text();
        EXPECT_EQ(FirstWorldRow(window), listedRow) << "the world's entry is drawn differently after the restart";
        EXPECT_EQ(KvTest::ReadAll(world / "base.dat"), baseBytes);
        WorldNS::Data data;
        ASSERT_TRUE(WorldNS::Data::Load("first world", data));
        EXPECT_EQ(data.worldSeed, static_cast<int32_t>(WorldDataUtils::GenerateSeed(Kelvane::IString("ABC"))));
        EXPECT_EQ(data.gameMode, 1);

        // Delete mode, whose toggle then cancels it beside the list's back button, the world, its
        // confirmation: the folder goes, the list is empty and out of delete mode again.
        Click(window, kWorldDeleteMode);
        ASSERT_TRUE(Shows(window, "delete mode", {kWorldNextPage, kWorldBack, kWorldDeleteMode}, {})) << program.Text();
        Click(window, kFirstWorld);
        ASSERT_TRUE(Shows(window, "world deletion", {kWorldDeleteConfirm}, {kWorldNextPage})) << program.Text();
        EXPECT_TRUE(fs::exists(world));
        Click(window, kWorldDelete);
        ASSERT_TRUE(
            Shows(window, "world list after deletion", {kWorldNextPage, kWorldBack}, {kWorldEntry, kWorldDeleteConfirm}))
            << program.Text();
        EXPECT_FALSE(fs::exists(world));
        EXPECT_TRUE(fs::is_directory(GameDataFolder() / "worlds"));

        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
    }
}

// The main menu's first button in English and in Chinese, read back from the window: the letters
// of "Single Player" stand evenly (gaps within 2 pixels of each other; the space one cell more),
// and the four characters of 单人游戏 fill their two cells each: their ink spans eight of the
// letters' cells, with no gap between characters wider than those between letters.
TEST_F(MenuFlowProgramTest, TheMenusTextStandsEvenlyOnItsGridInEnglishAndChinese)
{
    Program program(ProgramRun::WorkFolder(), display->Name());
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(Shows(window, "main menu", {kLanguageButton}, {kAccountDelete}, 120000)) << program.Text();

    const std::vector<InkRun> english = MenuTextRuns(window, false);
    ASSERT_EQ(english.size(), 12u) << Describe(english) << Snapshot(window, "english menu");
    std::vector<int> gaps = Gaps(english);
    const int space = gaps[5];
    gaps.erase(gaps.begin() + 5);
    const auto [low, high] = std::minmax_element(gaps.begin(), gaps.end());
    EXPECT_LE(*high - *low, 2) << Describe(english);
    EXPECT_NEAR(space, *low + 8, 2) << Describe(english);
    // The letters' cell: twelve cells from the first letter's start to the last one's.
    const double cell = (english.back().start - english.front().start) / 12.0;

    ChooseLanguage(window, program, kChinese);
    std::vector<InkRun> chinese;
    const auto extent = [&] { return chinese.empty() ? 0 : chinese.back().end - chinese.front().start; };
    KvTest::WaitFor([&] { return (chinese = MenuTextRuns(window, false)), extent() > 6 * cell; }, 10000);
    EXPECT_GE(extent(), 7 * cell) << Describe(chinese) << Snapshot(window, "chinese menu");
    EXPECT_LE(extent(), 8 * cell + 1) << Describe(chinese);
    for (const int gap : Gaps(chinese)) EXPECT_LE(gap, *high + 1) << Describe(chinese);

    // English again, as the next test expects.
    ChooseLanguage(window, program, kEnglish);
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0);
}

// The Mods page describes the base mod in the language chosen, its texts from the language files:
// on the text grid (eight pixels a cell here) "Version: 1.0.0" spans fourteen cells in English and
// "版本：1.0.0" eleven in Chinese, whose three characters fill two cells each.
TEST_F(MenuFlowProgramTest, TheModsPageDescribesAModInTheChosenLanguage)
{
    // The main menu's Mods button; the page's back button; the description's version line (its
    // label at (397, 80) on the page, lines 20 high: the name, a blank line, the version).
    constexpr Point kModsButton{kWidth / 2, kHeight / 2 - 150 + 56 + 120};
    constexpr Point kModsBack{kWidth / 2, kHeight / 2 - 206 + 412 - 48 + 24};
    constexpr int kVersionX = 397, kVersionY = 121, kVersionW = 200, kVersionH = 18;
    Program program(ProgramRun::WorkFolder(), display->Name());
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    ASSERT_TRUE(Shows(window, "main menu", {kLanguageButton}, {kAccountDelete}, 120000)) << program.Text();
    // The width of the version line's ink, once the page shows it.
    const auto versionWidth = [&](const char* step) {
        Click(window, kModsButton);
        std::vector<InkRun> runs;
        KvTest::WaitFor(
            [&] {
                runs = InkRuns(Settled(window, kVersionX, kVersionY, kVersionW, kVersionH));
                return runs.size() >= 3;
            },
            20000);
        Snapshot(window, step);
        Click(window, kModsBack);
        EXPECT_TRUE(Shows(window, "main menu again", {kLanguageButton})) << program.Text();
        return runs.empty() ? 0 : runs.back().end - runs.front().start;
    };
    const int english = versionWidth("mods english");
    EXPECT_GE(english, 14 * 8 - 8) << Snapshot(window, "mods_english");
    EXPECT_LE(english, 14 * 8 + 2) << "the ink and its shadow";
    ChooseLanguage(window, program, kChinese);
    const int chinese = versionWidth("mods chinese");
    EXPECT_GE(chinese, 11 * 8 - 8) << Snapshot(window, "mods_chinese");
    EXPECT_LE(chinese, 11 * 8 + 2);
    // English again, as the next test expects.
    ChooseLanguage(window, program, kEnglish);
    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0);
}

// Chinese letters and an accented letter typed into the world creation page enter whole: in the
// name box they are refused by the name rules (letters, digits, '_' and ' ' only) and make no
// world -- 界 is no longer cut to "L", a name that would pass -- and in the seed box they are the
// text the saved world's seed is made from.
TEST_F(MenuFlowProgramTest, TypedChineseAndAccentedLettersEnterWhole)
{
    ASSERT_TRUE(display->MapCharacters(U"\u6211\u7684\u4E16\u754C\u00E9"));
    Program program(ProgramRun::WorkFolder(), display->Name());
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    ToWorldCreation(window, program);

    const auto clearName = [&](int characters) {
        display->PressKey(window, XK_End);
        for (int i = 0; i < characters; ++i) display->PressKey(window, XK_BackSpace);
    };
    Click(window, kWorldName);
    display->TypeCharacters(window, U"\u754C"); // 界
    Click(window, kWorldCreateConfirm);
    Click(window, kWorldName);
    clearName(1);
    display->TypeCharacters(window, U"\u6211\u7684\u4E16\u754C"); // 我的世界
    // The four characters show, whole, in the box's wide cells. A busy machine may leave typed keys
    // waiting in the program's queue while two captures agree, so this waits for the count itself.
    // Each takes two cells of 8 pixels from the box's text start (3 pixels in): the four span
    // about 64 pixels, three at most 48; the caret stands after them, outside the picture.
    std::vector<InkRun> shown;
    const auto extent = [&] { return shown.empty() ? 0 : shown.back().end - shown.front().start; };
    display->MovePointer(window, 4, 4);
    KvTest::PumpUntil([] { std::this_thread::sleep_for(std::chrono::milliseconds(100)); },
                      [&] {
                          shown = InkRuns(display->Capture(window, 323, 124, 66, 32), true);
                          return extent() > 56;
                      },
                      30000);
    EXPECT_GT(extent(), 56) << Describe(shown) << Snapshot(window, "typed name");
    EXPECT_LE(extent(), 64) << Describe(shown);
    Click(window, kWorldCreateConfirm);
    Click(window, kWorldName);
    clearName(4);
    display->TypeCharacters(window, U"\u00E9"); // é
    Click(window, kWorldCreateConfirm);
    Click(window, kWorldName);
    clearName(1);

    display->TypeText(window, "My World");
    Click(window, kWorldSeed);
    display->TypeCharacters(window, U"\u6211\u7684\u4E16\u754C\u00E9");
    Click(window, kWorldCreateConfirm);
    ASSERT_TRUE(Shows(window, "world listed", {kWorldNextPage, kWorldEntry}, {kGameModeButton})) << program.Text();

    std::vector<std::string> worlds;
    for (const fs::directory_entry& e : fs::directory_iterator(GameDataFolder() / "worlds"))
        worlds.push_back(e.path().filename().string());
    EXPECT_EQ(worlds, std::vector<std::string>{"My World"});
    WorldNS::Data data;
    ASSERT_TRUE(WorldNS::Data::Load("My World", data));
    EXPECT_EQ(data.worldName, "My World");
    const Kelvane::IString seedText("\xE6\x88\x91\xE7\x9A\x84\xE4\xB8\x96\xE7\x95\x8C\xC3\xA9");
    EXPECT_EQ(data.worldSeed, static_cast<int32_t>(WorldDataUtils::GenerateSeed(seedText)));

    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0);
}

// Playing a world of the list hosts it: the game screen comes (no world is drawn yet), the player
// joins; closing the window saves the world before the program ends; after a restart base.dat
// holds the spawn the server adjusted (from (512, 360) onto the generated ground, whose top row
// under the spawn column is 360: a 2 x 4 body stands with its top at row 356).
TEST_F(HostingProgramTest, AWorldPlayedFromTheListIsHostedAndSavedWhenTheWindowCloses)
{
    const fs::path work = ProgramRun::WorkFolder();
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        CreateAccountAndWorld(window, program, "played");
        WorldNS::Data before;
        ASSERT_TRUE(WorldNS::Data::Load("played", before));
        EXPECT_EQ(before.spawnXi, 510);
        EXPECT_EQ(before.spawnYi, 20);
        EXPECT_EQ(before.worldSeed, static_cast<int32_t>(WorldDataUtils::GenerateSeed(Kelvane::IString("1"))));

        Click(window, kFirstWorld);
        ASSERT_TRUE(InGame(window, program));
        EXPECT_TRUE(KvTest::WaitFor([&] { return program.Logged("alice joined the game."); }, 20000)) << program.Text();
        EXPECT_TRUE(InOrder(program.Text(), {"Screen: Connecting", "Screen: Joining", "Login successfully.",
                                             "Joined the game successfully.", "Screen: InGame"}))
            << program.Text();

        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
        EXPECT_TRUE(InOrder(program.Text(), {"Ready to shut down.", "All chunks are unloaded.",
                                             "Finish saving the world data.", "Shut down."}))
            << program.Text();
    }
    {
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ToWorldList(window, program);
        WorldNS::Data after;
        ASSERT_TRUE(WorldNS::Data::Load("played", after));
        EXPECT_EQ(after.spawnXi, 512);
        EXPECT_EQ(after.spawnYi, 356);
        EXPECT_EQ(after.worldName, "played");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
    }
}

// The display goes away while a world is played (the X server ends, the desktop session closes),
// or another program destroys the window: the program does not die inside the window system's
// call but leaves as after a closed window, saving the world; base.dat then holds the spawn the
// server adjusted, as after a normal quit.
class LostWindowProgramTest : public HostingProgramTest {
protected:
    void PlayThenLose(const std::string& world, const std::function<void(Window)>& lose, const char* told)
    {
        const fs::path work = ProgramRun::WorkFolder();
        Program program(work, display->Name());
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        CreateAccountAndWorld(window, program, world);
        Click(window, kFirstWorld);
        ASSERT_TRUE(InGame(window, program));
        ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("alice joined the game."); }, 20000)) << program.Text();

        lose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
        EXPECT_TRUE(InOrder(program.Text(), {told, "Ready to shut down.", "Finish saving the world data.", "Shut down.",
                                             "Kelvane Engine Exit"}))
            << program.Text();
        // The GL driver's window size questions reach the engine's answer, which holds when the
        // display goes in the middle of one (the program would otherwise die in the driver at times).
        EXPECT_FALSE(program.Logged("Window size questions reach Xlib before the engine")) << program.Text();
        WorldNS::Data saved;
        ASSERT_TRUE(WorldNS::Data::Load(world, saved));
        EXPECT_EQ(saved.spawnXi, 512);
        EXPECT_EQ(saved.spawnYi, 356);
    }
};

TEST_F(LostWindowProgramTest, ALostDisplaySavesTheWorldAndEndsTheProgramCleanly)
{
    PlayThenLose("unplugged", [this](Window) { display->KillServer(); }, "The display connection was lost");
}

// As a window manager's kill or `xdotool windowclose` does it: the next picture finds no window.
TEST_F(LostWindowProgramTest, AWindowDestroyedByAnotherProgramSavesTheWorldAndEndsTheProgramCleanly)
{
    PlayThenLose("destroyed", [this](Window window) { display->DestroyWindow(window); },
                 "The window was destroyed by another program, the client is exiting");
}

// A world with its login system on: the first visit asks for a registration, answered through the
// dialog, and the player joins; the world keeps the login as a hash. The next visit asks for the
// password; cancelling it ends the connection, the notice shows the world's reason (read back from
// the window) and its OK returns to the main menu.
TEST_F(HostingProgramTest, AWorldWithTheLoginSystemRegistersThenACancelledPasswordShowsTheReason)
{
    const fs::path work = ProgramRun::WorkFolder();
    const fs::path world = GameDataFolder() / "worlds" / "guarded";
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        CreateAccountAndWorld(window, program, "guarded");
        // The creation page has no switch for it: the option is set in base.dat.
        WorldNS::Data data;
        ASSERT_TRUE(WorldNS::Data::Load("guarded", data));
        data.useLoginSystem = true;
        ASSERT_TRUE(WorldNS::SaveEncodedText(Kelvane::IString((world / "base.dat").string()), data.ToJson().Dump()));

        Click(window, kFirstWorld);
        Register(window, program, "secret1");
        ASSERT_FALSE(HasFatalFailure());
        ASSERT_TRUE(InGame(window, program));
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
        EXPECT_TRUE(program.Logged("Finish saving the world data.")) << program.Text();
    }
    const std::string logins = KvTest::ReadAll(world / "logins.json");
    EXPECT_NE(logins.find("alice"), std::string::npos) << logins;
    EXPECT_EQ(logins.find("secret1"), std::string::npos) << "the password is kept as a hash: " << logins;
    {
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ToWorldList(window, program);
        Click(window, kFirstWorld);
        ASSERT_TRUE(Shows(window, "password", {kPasswordBox, kPasswordCancel}, {kRegisterRepeat}, 60000))
            << program.Text();
        Click(window, kPasswordCancel);
        ASSERT_TRUE(Shows(window, "notice", {kNoticeOk}, {kPasswordBox}, 60000)) << program.Text();
        EXPECT_TRUE(program.Logged("Screen: Disconnected")) << program.Text();
        // The message line shows "Login cancelled.": fifteen glyphs, the space none.
        const std::vector<InkRun> message = InkRuns(Settled(window, kNoticeX, kNoticeY, NoticeWindowId::WIDTH, 40));
        EXPECT_EQ(message.size(), 15u) << Describe(message) << Snapshot(window, "notice");

        Click(window, kNoticeOk);
        ASSERT_TRUE(Shows(window, "main menu after the notice", {kLanguageButton})) << program.Text();
        EXPECT_TRUE(InOrder(program.Text(), {"Screen: Disconnected", "The server is closed and released.",
                                             "Screen: MainMenu"}))
            << program.Text();
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
    }
}

// ---- chunk files of a played world ---------------------------------------------------------------

namespace {

// A chunk file as the program wrote it: the inflated stream's cell section and block and liquid
// name palettes, and the MD5 of those three sections (tag, length, content each) -- the hash the
// generation tests pin for the base mod's chunks.
struct ChunkFileView {
    std::string problem; // empty when the file reads
    std::string md5;
    std::vector<uint8_t> stream;
    std::vector<std::string> blockNames{""}, liquidNames{""};

    explicit ChunkFileView(const fs::path& path)
    {
        const std::string file = KvTest::ReadAll(path);
        if (file.size() < 4) {
            problem = "short file";
            return;
        }
        uint32_t packed = 0;
        std::memcpy(&packed, file.data(), 4);
        if (static_cast<int32_t>(packed) == WorldNS::ChunkFiles::RECORD_FORM_MARK) {
            FromRecords(file);
            return;
        }
        if (packed != file.size() - 4) {
            problem = "payload size " + std::to_string(packed) + " of " + std::to_string(file.size() - 4);
            return;
        }
        stream.resize(32u << 20);
        unsigned length = static_cast<unsigned>(stream.size());
        try {
            Kelvane::Compressor::UnCompress(reinterpret_cast<const unsigned char*>(file.data()), 4, packed, stream.data(),
                                            length);
        } catch (const std::exception& e) {
            problem = std::string("does not inflate: ") + e.what();
            return;
        }
        stream.resize(length);
        size_t at = 12;
        const int32_t tags[] = {3, 8, 9};
        for (int32_t tag : tags) {
            int32_t head[2];
            if (at + 8 > stream.size()) {
                problem = "short stream";
                return;
            }
            std::memcpy(head, stream.data() + at, 8);
            if (head[0] != tag || head[1] < 0 || at + 8 + size_t(head[1]) > stream.size()) {
                problem = "section " + std::to_string(tag) + " missing";
                return;
            }
            if (tag != 3) ReadNames(stream.data() + at + 8, static_cast<unsigned>(head[1]), tag == 8 ? blockNames : liquidNames);
            at += 8 + size_t(head[1]);
        }
        md5 = Kelvane::MD5::ToHex(Kelvane::MD5::Of(stream.data() + 12, at - 12)).Str();
    }
    // A record-form file made back into the three sections of the earlier form's stream: the
    // same saved cells and palettes give the same hash.
    void FromRecords(const std::string& file)
    {
        using WorldNS::ChunkFiles;
        using WorldNS::CellIndex;
        using WorldNS::SECTION_COUNT;
        using WorldNS::SECTION_UNITS;
        using WorldNS::SECTIONS_PER_SIDE;
        std::vector<WorldNS::ChunkRecordEntry> entries;
        if (!ChunkFiles::ReadEntries(reinterpret_cast<const uint8_t*>(file.data()), file.size(), entries, problem))
            return;
        std::vector<uint8_t> cells(ChunkFiles::UNITS_BYTES, 0);
        std::string palettes[2];
        bool found[2] = {false, false};
        for (const WorldNS::ChunkRecordEntry& e : entries) {
            std::vector<uint8_t> raw(e.raw);
            unsigned length = e.raw;
            try {
                Kelvane::Compressor::UnCompress(reinterpret_cast<const unsigned char*>(file.data()),
                                                static_cast<unsigned>(e.offset), e.packed, raw.data(), length);
            } catch (const std::exception& ex) {
                problem = std::string("a record does not inflate: ") + ex.what();
                return;
            }
            if (e.tag == ChunkFiles::UNITS && e.key < unsigned(SECTION_COUNT) && length == ChunkFiles::SECTION_CELL_BYTES) {
                const int sx = int(e.key) / SECTIONS_PER_SIDE, sy = int(e.key) % SECTIONS_PER_SIDE;
                for (int col = 0; col < SECTION_UNITS; ++col)
                    std::memcpy(cells.data() + size_t(CellIndex(sx * SECTION_UNITS + col, sy * SECTION_UNITS)) * 16,
                                raw.data() + size_t(col) * SECTION_UNITS * 16, SECTION_UNITS * 16);
            }
            for (int p = 0; p < 2; ++p) {
                if (e.tag == uint32_t(p == 0 ? ChunkFiles::BLOCK_NAMES : ChunkFiles::LIQUID_NAMES) && !found[p]) {
                    palettes[p].assign(reinterpret_cast<const char*>(raw.data()), length);
                    found[p] = true;
                }
            }
        }
        if (!found[0] || !found[1]) {
            problem = "a palette missing";
            return;
        }
        const auto section = [this](int32_t tag, const uint8_t* data, size_t size) {
            const int32_t head[2] = {tag, static_cast<int32_t>(size)};
            stream.insert(stream.end(), reinterpret_cast<const uint8_t*>(head), reinterpret_cast<const uint8_t*>(head) + 8);
            stream.insert(stream.end(), data, data + size);
        };
        stream.assign(12, 0);
        section(3, cells.data(), cells.size());
        section(8, reinterpret_cast<const uint8_t*>(palettes[0].data()), palettes[0].size());
        section(9, reinterpret_cast<const uint8_t*>(palettes[1].data()), palettes[1].size());
        ReadNames(reinterpret_cast<const uint8_t*>(palettes[0].data()), unsigned(palettes[0].size()), blockNames);
        ReadNames(reinterpret_cast<const uint8_t*>(palettes[1].data()), unsigned(palettes[1].size()), liquidNames);
        md5 = Kelvane::MD5::ToHex(Kelvane::MD5::Of(stream.data() + 12, stream.size() - 12)).Str();
    }
    static void ReadNames(const uint8_t* content, unsigned size, std::vector<std::string>& names)
    {
        Kelvane::ByteStream in;
        in.AddBatch(content, size);
        std::string text;
        in.ReadString(text);
        const Kelvane::Json array = Kelvane::Json::Load(text);
        for (int i = 0; i < array.Size(); ++i) names.push_back(array[i].ToString());
    }
};

// Every chunk file of a world by its name, with its view's hash or problem.
std::map<std::string, std::string> ChunkHashes(const std::string& world)
{
    std::map<std::string, std::string> hashes;
    std::error_code ec;
    for (const fs::directory_entry& e : fs::directory_iterator(GameDataFolder() / "worlds" / world / "chunks", ec)) {
        const ChunkFileView view(e.path());
        hashes[e.path().filename().string()] = view.problem.empty() ? view.md5 : view.problem;
    }
    return hashes;
}

} // namespace

// A new world, its seed typed as "Grovanthel", played from the menus and quit, leaves the chunk
// files of what the program generated. With the debug switch "captureLoadedChunk" each chunk is
// pictured as it joins the world: chunk (0, 0)'s picture, made from the generated cells before
// any tick, is the one pinned for that seed. The files are whole but need not hold the generation
// unchanged: random block events grow plants and spread grass while the world plays, and how many
// ticks run before the save depends on the machine's speed (the generation tests pin the
// generated bytes, the chunk file tests what a picture shows). Played again, the chunks are read
// from their files, none generated.
TEST_F(HostingProgramTest, AWorldsChunksAreGeneratedOnceThenReadFromTheirFiles)
{
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json", R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                                                     (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    KvTest::WriteAll(work / "mods_src/Grovanthel/game_debug.json", R"({"captureLoadedChunk": true})");
    const std::string world = "generated";
    std::map<std::string, std::string> first;
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ToWorldCreation(window, program);
        Click(window, kWorldName);
        display->TypeText(window, world);
        Click(window, kWorldSeed);
        display->TypeText(window, "Grovanthel");
        Click(window, kWorldCreateConfirm);
        ASSERT_TRUE(Shows(window, "world listed", {kWorldNextPage, kWorldEntry}, {kGameModeButton})) << program.Text();
        Click(window, kFirstWorld);
        ASSERT_TRUE(InGame(window, program));
        EXPECT_TRUE(KvTest::WaitFor([&] { return program.Logged("alice joined the game."); }, 20000)) << program.Text();
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
        EXPECT_TRUE(program.Logged("Generating chunk(0,0)...")) << program.Text();
        EXPECT_FALSE(program.Logged("Reading chunk(")) << program.Text();
        EXPECT_FALSE(program.Logged("[ERROR]")) << program.Text();
        first = ChunkHashes(world);
    }
    ASSERT_TRUE(first.count("0.0.dat")) << "no chunk file of chunk (0, 0)";
    for (const auto& [name, hash] : first) EXPECT_EQ(hash.size(), 32u) << name << ": " << hash;

    // The generated chunk (0, 0) of seed "Grovanthel" as pictured when it joined the world.
    const fs::path captures = GameDataFolder() / "captures" / world;
    {
        const fs::path png = captures / "chunk_0_0.png";
        ASSERT_TRUE(fs::exists(png)) << png;
        const Kelvane::ImageInfo picture = Kelvane::Image::LoadPNGFromFile(Kelvane::IString(png.string()), false);
        ASSERT_EQ(picture.width, 1024u);
        ASSERT_EQ(picture.height, 1024u);
        ASSERT_EQ(picture.channelCount, 4u);
        EXPECT_EQ(Kelvane::MD5::ToHex(Kelvane::MD5::Of(picture.data.Data(), size_t(1024) * 1024 * 4)).Str(),
                  "71b68fa42acfae50a572cd7f1dd88dbf");
    }

    {
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ToWorldList(window, program);
        Click(window, kFirstWorld);
        ASSERT_TRUE(InGame(window, program));
        EXPECT_TRUE(KvTest::WaitFor([&] { return program.Logged("alice joined the game."); }, 20000)) << program.Text();
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
        const std::string text = program.Text();
        for (const auto& entry : first) {
            int cx = 0, cy = 0;
            std::sscanf(entry.first.c_str(), "%d.%d.dat", &cx, &cy);
            const std::string chunk = "chunk(" + std::to_string(cx) + "," + std::to_string(cy) + ")";
            const std::string read = "Reading " + chunk + "...", generated = "Generating " + chunk + "...";
            // Chunks the second visit loads are read; none that has a file is generated.
            EXPECT_EQ(text.find(generated), std::string::npos) << chunk << "\n" << text;
            if (text.find(read) != std::string::npos) {
                EXPECT_NE(text.find("Chunk(" + std::to_string(cx) + "," + std::to_string(cy) + ") read successfully."),
                          std::string::npos)
                    << chunk;
            }
        }
        EXPECT_NE(text.find("Reading chunk(0,0)..."), std::string::npos) << text;
        EXPECT_FALSE(program.Logged("[ERROR]")) << text;
    }
    // The second visit played the chunks it read: random block events (vines under cave ceilings,
    // growing plants) and liquids change them, so their files are whole but need not be the same.
    // That an unchanged chunk is saved unchanged, the chunk loader's tests show.
    const std::map<std::string, std::string> second = ChunkHashes(world);
    for (const auto& [name, hash] : first) {
        ASSERT_TRUE(second.count(name)) << name;
        EXPECT_EQ(second.at(name).size(), 32u) << name << ": " << second.at(name);
    }
}

// In game, Escape opens the pause page over the world and closes it again; "Save and quit" leaves
// the game: the hosted server saves the world, the menu returns, and the world plays again after
// a restart of the program.
TEST_F(HostingProgramTest, EscapeOpensThePausePageAndSaveAndQuitSavesTheWorldAndReturnsToTheMenu)
{
    const fs::path work = ProgramRun::WorkFolder();
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        CreateAccountAndWorld(window, program, "paused");
        Click(window, kFirstWorld);
        ASSERT_TRUE(InGame(window, program));
        ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("alice joined the game."); }, 20000)) << program.Text();

        // Held long enough for an update to see it go down, however slowly the program runs.
        const auto escape = [&] { display->PressKey(window, XK_Escape, 300); };
        const auto pauseShown = [&](bool shown) {
            display->MovePointer(window, 4, 4);
            return KvTest::WaitFor([&] { return IsPauseButton(*display, window) == shown; }, 20000);
        };
        escape();
        ASSERT_TRUE(pauseShown(true)) << Snapshot(window, "pause page") << program.Text();
        escape();
        ASSERT_TRUE(pauseShown(false)) << Snapshot(window, "pause page closed") << program.Text();
        escape();
        ASSERT_TRUE(pauseShown(true)) << program.Text();
        Click(window, kPauseBack);
        ASSERT_TRUE(pauseShown(false)) << program.Text();

        escape();
        ASSERT_TRUE(pauseShown(true)) << program.Text();
        Click(window, kPauseSaveAndQuit);
        ASSERT_TRUE(Shows(window, "main menu after Save and quit", {kLanguageButton}, {}, 60000)) << program.Text();
        const std::vector<std::string> leaving = {"Screen: Leaving", "Ready to shut down.",
                                                  "All chunks are unloaded.", "Finish saving the world data.",
                                                  "The server is closed and released.", "Screen: MainMenu"};
        // The program's output reaches its file a little after the window shows the menu.
        KvTest::WaitFor([&] { return static_cast<bool>(InOrder(program.Text(), leaving)); }, 20000);
        EXPECT_TRUE(InOrder(program.Text(), leaving)) << program.Text();
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
    }
    WorldNS::Data saved;
    ASSERT_TRUE(WorldNS::Data::Load("paused", saved));
    EXPECT_EQ(saved.worldName, "paused");
    {
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        ToWorldList(window, program);
        Click(window, kFirstWorld);
        ASSERT_TRUE(InGame(window, program));
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0);
    }
}
// lime square where the camera puts it.
TEST_F(WorldPictureTest, AtNoonTheSkyIsOnTopTheGroundBelowAndTheSquareWhereTheCameraPutsIt)
{
    WriteLitWorld("noon", kNoon, false);
    const fs::path work = ProgramRun::WorkFolder();
    Program program(work, display->Name());
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    const Point squareAt = Screen(kSquareLeft + kSquareSize / 2.0 - 0.5, kSurfaceRow - kSquareSize / 2.0 - 0.5);
    Play(window, program, [&] {
        const uint32_t p = PixelAt(window, squareAt);
        return ((p >> 8) & 0xFF) > ((p & 0xFF) + 60);
    });
    const std::string picture = Snapshot(window, "noon");

    // The sky: blue over the top rows, and a gradient (the top differs from a row further down).
    const uint32_t top = PixelAt(window, {40, 4}), lower = PixelAt(window, {40, 150});
    EXPECT_GT(top & 0xFF, (top >> 16) & 0xFF) << std::hex << top << " " << picture;
    EXPECT_NE(top, lower) << picture;
    EXPECT_GT(Brightness(top), 150u) << picture;
    // The ground: dirt's brown (red above blue) just below the surface, far from the square.
    const uint32_t ground = PixelAt(window, Screen(kSpawnX - 20, kSurfaceRow));
    EXPECT_GT((ground >> 16) & 0xFF, (ground & 0xFF) + 20) << std::hex << ground << " " << picture;
    // The square: lime (green above red and blue) in its middle.
    const uint32_t square = PixelAt(window, Screen(kSquareLeft + kSquareSize / 2.0 - 0.5, kSurfaceRow - kSquareSize / 2.0 - 0.5));
    EXPECT_GT((square >> 8) & 0xFF, ((square >> 16) & 0xFF) + 30) << std::hex << square << " " << picture;
    EXPECT_GT((square >> 8) & 0xFF, (square & 0xFF) + 60) << std::hex << square << " " << picture << program.Text();
    // Beside the square, above the ground: sky, not lime.
    const uint32_t beside = PixelAt(window, Screen(kSquareLeft + kSquareSize + 3, kSurfaceRow - 3));
    EXPECT_GT(beside & 0xFF, (beside >> 8) & 0xFF) << std::hex << beside << " " << picture;

    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0);
}

// At midnight: the sky and the ground are dark, the square nearly black; around the torch the
// ground is lit.
TEST_F(WorldPictureTest, AtMidnightAllIsDarkButAroundTheLightBlock)
{
    WriteLitWorld("midnight", kMidnight, true);
    const fs::path work = ProgramRun::WorkFolder();
    Program program(work, display->Name());
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] {
        return Brightness(PixelAt(window, Screen(kTorchX, kSurfaceRow))) >
               Brightness(PixelAt(window, Screen(kSpawnX - 25, kSurfaceRow + 1))) + 90;
    });
    const std::string picture = Snapshot(window, "midnight");

    const uint32_t sky = PixelAt(window, {40, 4});
    EXPECT_LT(Brightness(sky), 200u) << std::hex << sky << " " << picture;
    const uint32_t square = PixelAt(window, Screen(kSquareLeft + kSquareSize / 2.0 - 0.5, kSurfaceRow - kSquareSize / 2.0 - 0.5));
    const uint32_t farGround = PixelAt(window, Screen(kSpawnX - 25, kSurfaceRow + 1));
    const uint32_t torchGround = PixelAt(window, Screen(kTorchX, kSurfaceRow));
    EXPECT_LT(Brightness(farGround), 120u) << std::hex << farGround << " " << picture;
    EXPECT_GT(Brightness(torchGround), Brightness(farGround) + 90) << std::hex << torchGround << " vs " << farGround
                                                                  << " " << picture;
    EXPECT_GT(Brightness(torchGround), Brightness(square)) << picture;

    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0);
}

// ---- a teleport ----------------------------------------------------------------------------------

namespace {

// The teleport world: ground of dirt from the surface row down in chunks (0, 0) and (2, 0), and
// the lime square only in chunk (2, 0), where the picture tests' square stands in chunk (0, 0).
// Between them lies a chunk that is never written (nor needed).
constexpr int kTeleportUnits = 2 * WorldNS::CHUNK_UNITS;

void WriteTeleportWorld(const std::string& name)
{
    ClearRootRegistries();
    NameIdMapper& blocks = RootRegistry(ModKind::BLOCK);
    const uint32_t dirt = static_cast<uint32_t>(blocks.Register("dirt"));
    const uint32_t wool = static_cast<uint32_t>(blocks.Register("wool_lime"));
    Account account;
    account.name = "alice";
    ASSERT_TRUE(AccountUtils::Save(account));
    ASSERT_EQ(WorldNS::CreateWorld(name, 20261213, 0), WorldNS::CreateWorldResult::CREATED);
    WorldNS::Data data;
    ASSERT_TRUE(WorldNS::Data::Load(name, data));
    data.spawnXi = kSpawnX;
    data.spawnYi = kSurfaceRow - 4;
    data.dayTime = kNoon;
    data.realDayTime = kNoon;
    ASSERT_TRUE(data.Save());
    WorldNS::ChunkFiles files(name);
    for (const int cx : {0, 2}) {
        auto buffer = std::make_unique<WorldNS::ChunkBuffer>(WorldNS::ChunkBuffer::LOAD, cx, 0);
        for (int x = 0; x < WorldNS::CHUNK_UNITS; ++x)
            for (int y = kSurfaceRow; y < WorldNS::CHUNK_UNITS; ++y) buffer->At(x, y).WriteTileFront(dirt, 0);
        if (cx == 2)
            for (int x = kSquareLeft; x < kSquareLeft + kSquareSize; ++x)
                for (int y = kSurfaceRow - kSquareSize; y < kSurfaceRow; ++y) buffer->At(x, y).WriteTileFront(wool, 0);
        files.Save(*buffer);
        ASSERT_TRUE(files.HasFile(cx, 0));
    }
    ClearRootRegistries();
}

// A global player script that, on the server, sends each player 2,048 units to the right (its feet
// on the same row) once, two seconds of ticks after it joined, and says so.
void WriteTeleportMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "TeleportOnce";
    KvTest::WriteAll(mod / "package.json", R"({"id": "TeleportOnce", "displayName": "TeleportOnce", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["TeleportOncePlayer"]})");
    KvTest::WriteAll(mod / "player" / "TeleportOncePlayer.lua", R"(
local TeleportOncePlayer = class("TeleportOncePlayer", GlobalPlayer)
function TeleportOncePlayer.Update(data)
    if netMode == NET_MODE_CLIENT then return end
    data.ticks = (data.ticks or 0) + 1
    if data.ticks ~= 120 then return end
    local p = data.player
    print(string.format("[teleport] from %.1f", p.x))
    p:Teleport(p.x + p.width / 2 + )" + std::to_string(kTeleportUnits * 16) + R"(, p.y + p.height)
end
return TeleportOncePlayer
)");
}

} // namespace

// A server-side teleport across chunks: the view goes with the player, and the sections around
// its new place arrive and are drawn -- the lime square of chunk (2, 0) shows where the camera
// puts it, with the ground under it -- rather than the client waiting on a world that never comes.
TEST_F(WorldPictureTest, AServerSideTeleportAcrossChunksShowsTheNewPlaceWithItsBlocks)
{
    WriteTeleportWorld("teleport");
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    WriteTeleportMod(work);
    Program program(work, display->Name());
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    const Point groundAt = Screen(kSpawnX - 20, kSurfaceRow);
    const auto isGround = [&] {
        const uint32_t p = PixelAt(window, groundAt);
        return ((p >> 16) & 0xFF) > (p & 0xFF) + 20;
    };
    const Point squareAt = Screen(kSquareLeft + kSquareSize / 2.0 - 0.5, kSurfaceRow - kSquareSize / 2.0 - 0.5);
    const auto isLime = [&] {
        const uint32_t p = PixelAt(window, squareAt);
        return ((p >> 8) & 0xFF) > ((p >> 16) & 0xFF) + 30 && ((p >> 8) & 0xFF) > (p & 0xFF) + 60;
    };
    Play(window, program, isGround);
    ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("[teleport] from"); }, 60000)) << program.Text();
    ASSERT_TRUE(KvTest::WaitFor(isLime, 60000)) << Snapshot(window, "after the teleport") << program.Text();
    StillView(window);
    const std::string picture = Snapshot(window, "teleported");
    EXPECT_TRUE(isLime()) << picture;
    EXPECT_TRUE(isGround()) << picture;
    // Beside the square, above the ground: the sky.
    const uint32_t beside = PixelAt(window, Screen(kSquareLeft + kSquareSize + 3, kSurfaceRow - 3));
    EXPECT_GT(beside & 0xFF, (beside >> 8) & 0xFF) << std::hex << beside << " " << picture;

    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0);
}

// ---- the player walks ---------------------------------------------------------------------------

namespace {

// The walking world: dirt from row 320 down right of the ledge column and from row 328 down left of
// it (a ledge of eight units), two lime marks set into the surface right of the spawn, whose place
// on the screen shows the terrain scrolling. The player spawns at column 512 on the upper ground.
constexpr int kLedgeColumn = 500;
constexpr int kLowRow = 328;
constexpr int kMarkColumns[] = {520, 536};
constexpr double kPlayerWidth = 28, kPlayerHeight = 46;

int GroundRow(int column) { return column < kLedgeColumn ? kLowRow : kSurfaceRow; }

void WriteWalkWorld(const std::string& name)
{
    ClearRootRegistries();
    NameIdMapper& blocks = RootRegistry(ModKind::BLOCK);
    const uint32_t dirt = static_cast<uint32_t>(blocks.Register("dirt"));
    const uint32_t wool = static_cast<uint32_t>(blocks.Register("wool_lime"));
    Account account;
    account.name = "alice";
    ASSERT_TRUE(AccountUtils::Save(account));
    ASSERT_EQ(WorldNS::CreateWorld(name, 20261213, 0), WorldNS::CreateWorldResult::CREATED);
    WorldNS::Data data;
    ASSERT_TRUE(WorldNS::Data::Load(name, data));
    data.spawnXi = kSpawnX;
    data.spawnYi = kSurfaceRow - 4;
    data.dayTime = kNoon;
    data.realDayTime = kNoon;
    ASSERT_TRUE(data.Save());
    auto buffer = std::make_unique<WorldNS::ChunkBuffer>(WorldNS::ChunkBuffer::LOAD, 0, 0);
    for (int x = 0; x < WorldNS::CHUNK_UNITS; ++x)
        for (int y = GroundRow(x); y < WorldNS::CHUNK_UNITS; ++y) buffer->At(x, y).WriteTileFront(dirt, 0);
    for (const int x : kMarkColumns)
        for (const int column : {x, x + 1}) buffer->At(column, kSurfaceRow).WriteTileFront(wool, 0);
    WorldNS::ChunkFiles files(name);
    files.Save(*buffer);
    ASSERT_TRUE(files.HasFile(0, 0));
    ClearRootRegistries();
}

// A position a player script logged: "[walklog] <side> <tick> <x> <y> <stand> <facing>".
struct Pos {
    bool server = false;
    long tick = 0;
    double x = 0, y = 0;
    int stand = 0, facing = 0;
};

std::vector<Pos> LoggedPositions(const std::string& text, bool server)
{
    std::vector<Pos> out;
    for (const std::string& line : ProgramRun::TaggedLines(text, "[walklog] ")) {
        char side[16] = {};
        Pos p;
        if (std::sscanf(line.c_str(), "%15s %ld %lf %lf %d %d", side, &p.tick, &p.x, &p.y, &p.stand, &p.facing) != 6)
            continue;
        p.server = std::string(side) == "server";
        if (p.server == server) out.push_back(p);
    }
    return out;
}

// The feet of a logged box are never below the ground under it (the tiles the box spans).
std::string BelowGround(const std::vector<Pos>& positions)
{
    for (const Pos& p : positions) {
        const int first = static_cast<int>(std::floor(p.x / 16.0));
        const int last = static_cast<int>(std::floor((p.x + kPlayerWidth - 1) / 16.0));
        for (int c = first; c <= last; ++c)
            if (p.y + kPlayerHeight > GroundRow(c) * 16.0 + 1e-6)
                return (p.server ? "server" : "client") + std::string(" tick ") + std::to_string(p.tick) + " at (" +
                       std::to_string(p.x) + ", " + std::to_string(p.y) + ") below the ground of column " +
                       std::to_string(c);
    }
    return "";
}

// The mod logging the position of every player on both sides, each tick, through a global player
// script: "[walklog] <side> <tick> <x> <y> <stand> <facing right>".
void WriteWalkLogMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "WalkLog";
    KvTest::WriteAll(mod / "package.json", R"({"id": "WalkLog", "displayName": "WalkLog", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["WalkLogPlayer"]})");
    KvTest::WriteAll(mod / "player" / "WalkLogPlayer.lua", R"(
local WalkLogPlayer = class("WalkLogPlayer", GlobalPlayer)
function WalkLogPlayer.Update(data)
    local p = data.player
    data.ticks = (data.ticks or 0) + 1
    local side = netMode == NET_MODE_CLIENT and "client" or "server"
    print(string.format("[walklog] %s %d %.6f %.6f %d %d", side, data.ticks, p.x, p.y,
                        p.stand and 1 or 0, p.facingDirection and 1 or 0))
end
return WalkLogPlayer
)");
}

} // namespace

namespace {

// The colours of the default skin ("skin_22"): every opaque colour of its strips (head, body,
// legs, and the hair, cloth and pants over them), as the base mod's "data/skins.json" names them.
std::vector<uint32_t> SkinColours()
{
    std::vector<uint32_t> colours;
    const fs::path base = fs::path(KV_SOURCE_ROOT) / "mods/Grovanthel";
    const Kelvane::Json skins = Kelvane::Json::Load(KvTest::ReadAll(base / "data/skins.json"));
    for (int i = 0; i < skins.Size(); ++i) {
        if (!skins[i].HasKey("skin_22")) continue;
        const Kelvane::Json& skin = skins[i]["skin_22"];
        for (const char* key : {"headTexture", "bodyTexture", "legTexture", "hairTexture", "clothTexture", "pantTexture"}) {
            if (!skin.HasKey(key)) continue;
            std::string path = skin[key].ToString();
            std::replace(path.begin(), path.end(), '\\', '/');
            const Kelvane::ImageInfo image =
                Kelvane::Image::LoadPNGFromFile(Kelvane::IString((base / "textures" / path).string()), false);
            const uint8_t* pixels = reinterpret_cast<const uint8_t*>(image.data.Data());
            for (size_t p = 0; image.channelCount == 4 && p < size_t(image.width) * image.height; ++p) {
                const uint8_t* c = pixels + p * 4;
                if (c[3] < 250) continue;
                const uint32_t rgb = X11Test::Rgb(c[0], c[1], c[2]);
                if (std::find(colours.begin(), colours.end(), rgb) == colours.end()) colours.push_back(rgb);
            }
        }
    }
    return colours;
}

// Whether a pixel shows a colour under the world's light: the colour itself, or a light one scaled
// by one factor between 0.85 and 1 (the light dims every channel alike, and a weather event that
// begins while the test plays dims it a little), give or take a few levels in each channel. Dark
// colours are taken only as they are: dimmed, they would pass for the ground's browns.
bool LitNear(uint32_t pixel, uint32_t colour)
{
    if (X11Test::Near(pixel, colour, 6)) return true;
    const int pr = (pixel >> 16) & 0xFF, pg = (pixel >> 8) & 0xFF, pb = pixel & 0xFF;
    const int cr = (colour >> 16) & 0xFF, cg = (colour >> 8) & 0xFF, cb = colour & 0xFF;
    const int csum = cr + cg + cb;
    if (csum < 300) return false;
    const double f = static_cast<double>(pr + pg + pb) / csum;
    if (f < 0.85 || f > 1.0) return false;
    return std::abs(pr - cr * f) <= 6 && std::abs(pg - cg * f) <= 6 && std::abs(pb - cb * f) <= 6;
}

// The pixels of a picture in one of the colours (under the world's light), as a mask.
std::vector<uint8_t> ColourMask(const X11Test::Picture& picture, const std::vector<uint32_t>& colours)
{
    std::vector<uint8_t> mask(picture.pixels.size(), 0);
    for (size_t i = 0; i < picture.pixels.size(); ++i)
        for (const uint32_t c : colours)
            if (LitNear(picture.pixels[i], c)) {
                mask[i] = 1;
                break;
            }
    return mask;
}

int Count(const std::vector<uint8_t>& mask) { return static_cast<int>(std::count(mask.begin(), mask.end(), 1)); }

// How well mask b, mirrored or not and shifted by at most a few pixels, covers mask a (pixels in
// both over pixels in either), at its best shift.
double BestOverlap(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b, int width, int height, bool mirror)
{
    double best = 0.0;
    for (int dx = -4; dx <= 4; ++dx)
        for (int dy = -2; dy <= 2; ++dy) {
            int both = 0, either = 0;
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const int bx = (mirror ? width - 1 - x : x) + dx, by = y + dy;
                    const bool inB = bx >= 0 && bx < width && by >= 0 && by < height && b[size_t(by * width + bx)];
                    const bool inA = a[size_t(y * width + x)] != 0;
                    both += inA && inB;
                    either += inA || inB;
                }
            if (either > 0) best = std::max(best, static_cast<double>(both) / either);
        }
    return best;
}

} // namespace

class PlayerWalkTest : public WorldPictureTest {
protected:
    // The client's positions so far.
    std::vector<Pos> Client(Program& program) { return LoggedPositions(program.Text(), false); }
    // Waits until the local player has stood still on the ground for some ticks; its position then.
    bool WaitStanding(Program& program, Pos& at, int timeoutMs = 30000, size_t ticks = 20)
    {
        return KvTest::WaitFor(
            [&] {
                const std::vector<Pos> p = Client(program);
                if (p.size() < ticks) return false;
                for (size_t i = p.size() - ticks; i < p.size(); ++i)
                    if (!p[i].stand || p[i].x != p.back().x || p[i].y != p.back().y) return false;
                at = p.back();
                return true;
            },
            timeoutMs);
    }
    // The box around the window's centre, where the camera keeps the player, once still.
    X11Test::Picture Centre(Window window)
    {
        StillView(window);
        return display->Capture(window, kWidth / 2 - kBox / 2, kHeight / 2 - kBox / 2, kBox, kBox);
    }
    // Where the camera, centred on the player standing at p, draws a unit's centre.
    static Point ScreenOf(const Pos& p, double unitX, double unitY)
    {
        return Point{static_cast<int>(std::floor(unitX * 16 + 8 - (p.x + kPlayerWidth / 2) + kWidth / 2)),
                     static_cast<int>(std::floor(unitY * 16 + 8 - (p.y + kPlayerHeight / 2) + kHeight / 2))};
    }
    // Whether the unit whose centre is drawn at p shows lime (its picture has a lime edge).
    bool IsLime(Window window, Point p)
    {
        const X11Test::Picture unit = display->Capture(window, p.x - 8, p.y - 8, 16, 16);
        int lime = 0;
        for (const uint32_t c : unit.pixels)
            lime += ((c >> 8) & 0xFF) > ((c >> 16) & 0xFF) + 30 && ((c >> 8) & 0xFF) > (c & 0xFF) + 60;
        return lime >= 24;
    }
    static constexpr int kBox = 72;
};

// In a world of fixed seed, the base mod's player walks as its script has it: D held for three
// seconds walks right at 3 pixels a tick, Space jumps and the player stands again, A turns it and
// walks it left off a ledge onto the ground eight units lower. Its feet are never below the ground
// (positions logged by a test mod's player script on both sides, the server's following the
// client's); the skin's colours stand at the screen's centre, mirrored after turning; the terrain
// scrolls by the distance walked.
TEST_F(PlayerWalkTest, ThePlayerWalksJumpsTurnsAndDropsOffALedgeAsItsScriptSays)
{
    WriteWalkWorld("walk");
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    WriteWalkLogMod(work);
    const std::vector<uint32_t> skin = SkinColours();
    ASSERT_GT(skin.size(), 3u) << "the default skin's strips were not found";

    Program program(work, display->Name());
    const Window window = WindowOf(program);
    ASSERT_NE(window, 0u);
    Play(window, program, [&] { return !Client(program).empty(); });
    Pos start;
    ASSERT_TRUE(WaitStanding(program, start)) << Snapshot(window, "walk start") << program.Text();
    EXPECT_EQ(start.y + kPlayerHeight, kSurfaceRow * 16.0) << "spawned standing on the surface";
    // The player stands once the server has its sections; the client draws them when they have
    // come to it too, which on a busy machine can be seconds later.
    EXPECT_TRUE(KvTest::WaitFor([&] { return IsLime(window, ScreenOf(start, kMarkColumns[0], kSurfaceRow)); }, 60000))
        << Snapshot(window, "walk marks");
    const size_t beforeWalk = Client(program).size();

    // D held for about three seconds of game ticks: held until the client has logged 180 ticks
    // since, so that a slow machine, whose ticks come late, still walks as far.
    display->SetKey(window, XK_d, true);
    const bool heldRight = KvTest::WaitFor([&] { return Client(program).size() >= beforeWalk + 180; }, 60000);
    display->SetKey(window, XK_d, false);
    ASSERT_TRUE(heldRight) << program.Text();
    Pos right;
    ASSERT_TRUE(WaitStanding(program, right)) << Snapshot(window, "walked right") << program.Text();
    const X11Test::Picture facingRight = Centre(window);
    {
        const std::vector<Pos> p = Client(program);
        int moving = 0, full = 0;
        for (size_t i = beforeWalk; i < p.size(); ++i) {
            const double dx = p[i].x - p[i - 1].x;
            EXPECT_LE(std::fabs(dx), 3.0 + 1e-9) << "tick " << p[i].tick;
            EXPECT_GE(dx, 0.0) << "tick " << p[i].tick;
            moving += dx > 0.0;
            full += std::fabs(dx - 3.0) < 1e-9;
        }
        // At full speed but for the stop (friction slows it by 0.2131 a tick), and as far as that
        // goes.
        EXPECT_GE(moving, 60) << "the player hardly walked";
        EXPECT_GE(full, moving - 16);
        EXPECT_NEAR(right.x - start.x, 3.0 * full, 3.0 * (moving - full) + 1e-6);
        EXPECT_EQ(right.y, start.y);
        EXPECT_EQ(right.facing, 1);
        std::printf("walked %.1f px right in %d ticks, %d of them at 3 px\n", right.x - start.x, moving, full);
    }
    // The terrain scrolled by the distance walked: the marks stand where the camera now puts them.
    EXPECT_TRUE(IsLime(window, ScreenOf(right, kMarkColumns[0], kSurfaceRow))) << Snapshot(window, "scrolled");
    const double walked = right.x - start.x;
    if (std::fabs(walked - 16.0 * (kMarkColumns[1] - kMarkColumns[0])) > 40.0) {
        EXPECT_FALSE(IsLime(window, ScreenOf(start, kMarkColumns[0], kSurfaceRow))) << "the terrain did not move";
    }

    // Space: it rises, and stands again where it was.
    const size_t beforeJump = Client(program).size();
    // Held for 25 ticks (longer than the jump's rise) once the player has left the ground, however
    // late the ticks come; released before it lands.
    display->SetKey(window, XK_space, true);
    size_t leftGround = 0;
    const bool rose = KvTest::WaitFor(
        [&] {
            const std::vector<Pos> p = Client(program);
            if (leftGround == 0 && p.size() > beforeJump && p.back().y < right.y) leftGround = p.size();
            return leftGround != 0 && p.size() >= leftGround + 25;
        },
        20000);
    display->SetKey(window, XK_space, false);
    ASSERT_TRUE(rose) << program.Text();
    Pos landed;
    ASSERT_TRUE(KvTest::WaitFor([&] { return Client(program).size() > beforeJump + 30; }, 20000));
    ASSERT_TRUE(WaitStanding(program, landed)) << program.Text();
    {
        const std::vector<Pos> p = Client(program);
        double top = right.y;
        for (size_t i = beforeJump; i < p.size(); ++i) top = std::min(top, p[i].y);
        // Two units at least, even when a slow program sees the press and the release in one tick.
        EXPECT_LT(top, right.y - 32.0) << "the player did not rise";
        EXPECT_EQ(landed.y, right.y);
        std::printf("jumped %.1f px high\n", right.y - top);
    }

    // A short A turns it: held until the client has logged facing left.
    display->SetKey(window, XK_a, true);
    const bool turnedLeft = KvTest::WaitFor(
        [&] {
            const std::vector<Pos> p = Client(program);
            return !p.empty() && p.back().facing == 0;
        },
        20000);
    display->SetKey(window, XK_a, false);
    ASSERT_TRUE(turnedLeft) << program.Text();
    Pos turned;
    ASSERT_TRUE(WaitStanding(program, turned)) << program.Text();
    EXPECT_EQ(turned.facing, 0);
    const X11Test::Picture facingLeft = Centre(window);
    const std::vector<uint8_t> rightMask = ColourMask(facingRight, skin), leftMask = ColourMask(facingLeft, skin);
    EXPECT_GT(Count(rightMask), 150) << SavePicture(facingRight, "skin right");
    EXPECT_GT(Count(leftMask), 150) << SavePicture(facingLeft, "skin left");
    const double mirrored = BestOverlap(rightMask, leftMask, kBox, kBox, true);
    const double same = BestOverlap(rightMask, leftMask, kBox, kBox, false);
    EXPECT_GT(mirrored, 0.7) << "mirrored " << mirrored << ", unmirrored " << same << " "
                             << SavePicture(facingRight, "skin right") << " " << SavePicture(facingLeft, "skin left");
    EXPECT_GT(mirrored, same) << "mirrored " << mirrored << ", unmirrored " << same;
    std::printf("skin pixels %d facing right, %d facing left; mirrored overlap %.2f, unmirrored %.2f\n",
                Count(rightMask), Count(leftMask), mirrored, same);

    // A held: left, past the spawn and off the ledge onto the lower ground.
    display->SetKey(window, XK_a, true);
    const bool dropped = KvTest::WaitFor(
        [&] {
            const std::vector<Pos> p = Client(program);
            return !p.empty() && p.back().stand && p.back().y + kPlayerHeight == kLowRow * 16.0;
        },
        30000);
    display->SetKey(window, XK_a, false);
    ASSERT_TRUE(dropped) << Snapshot(window, "ledge") << program.Text();
    Pos below;
    ASSERT_TRUE(WaitStanding(program, below)) << program.Text();
    EXPECT_LT(below.x + kPlayerWidth, kLedgeColumn * 16.0 + 16.0);

    // The feet never went below the ground, on either side; the server heard where the client was.
    const std::vector<Pos> client = Client(program);
    EXPECT_EQ(BelowGround(client), "");
    std::vector<Pos> server;
    ASSERT_TRUE(KvTest::WaitFor(
        [&] {
            server = LoggedPositions(program.Text(), true);
            return !server.empty() && server.back().x == below.x && server.back().y == below.y;
        },
        20000))
        << "the server's last position is not the client's";
    EXPECT_EQ(BelowGround(server), "");
    int unmatched = 0;
    for (const Pos& s : server) {
        bool found = false;
        for (const Pos& c : client) found = found || (c.x == s.x && c.y == s.y);
        unmatched += !found;
    }
    EXPECT_LE(unmatched, 1) << "server positions the client never had (the spawn before the first send aside)";
    std::printf("%zu client and %zu server positions; dropped to (%.1f, %.1f)\n", client.size(), server.size(), below.x,
                below.y);

    display->RequestClose(window);
    EXPECT_EQ(program.ExitCode(60000), 0);
}

// The backpack opens with E under the equipment window; a stack is taken from it and put onto a
// hot-bar cell; a right-button drag gives one dirt to each of three cells; a shift-click moves the
// axe from the hot bar into the backpack. The player file written as the program closes holds
// exactly that, and after a restart the windows show the same cells again; Escape closes them.
TEST_F(ItemWindowsProgramTest, TheBackpackMovesItemsAndAfterARestartTheyAreWhereTheyWereLeft)
{
    WriteLitWorld("items", kNoon, false);
    WritePlayerFile("items", "alice", kStartCells);
    const fs::path work = ProgramRun::WorkFolder();
    X11Test::Picture left;
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        PlayItems(window, program);
        OpenBackpack(window, program);
        Snapshot(window, "backpack open");

        // The ten stones onto the sixth hot-bar cell.
        Click(window, BackpackCell(1));
        Click(window, HotBarCell(5));
        // The dirt picked up, one each into three cells of the third row, the rest put back.
        Click(window, BackpackCell(0));
        RightDrag(window, {BackpackCell(20), BackpackCell(21), BackpackCell(22)});
        Click(window, BackpackCell(0));
        // Shift and a click: the axe into the backpack.
        display->SetKey(window, XK_Shift_L, true);
        Click(window, HotBarCell(1));
        display->SetKey(window, XK_Shift_L, false);
        left = Windows(window);
        Snapshot(window, "items moved");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    const Cells expected = {{0, {"grass_sword", 1}}, {2, {"grass_pickaxe", 1}}, {5, {"stone", 10}},
                            {10, {"dirt", 17}},      {11, {"grass_axe", 1}},    {30, {"dirt", 1}},
                            {31, {"dirt", 1}},       {32, {"dirt", 1}}};
    Cells saved, mouse;
    ASSERT_TRUE(ReadPlayerFile("items", "alice", saved, mouse));
    EXPECT_EQ(saved, expected) << Describe(saved);
    EXPECT_EQ(saved[0].durable, 10.0) << "the worn sword's durability";
    EXPECT_TRUE(mouse.empty()) << Describe(mouse);
    {
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        PlayItems(window, program);
        OpenBackpack(window, program);
        // A settled picture of a busy machine may still come before the item icons are drawn:
        // the windows are looked at again until they match what was left or the time is up.
        const int limit = static_cast<int>(left.pixels.size()) / 100;
        X11Test::Picture again;
        int differing = -1;
        KvTest::WaitFor(
            [&] {
                again = Windows(window);
                differing = Differing(left, again, 24);
                return differing >= 0 && differing < limit;
            },
            30000);
        EXPECT_GE(differing, 0);
        EXPECT_LT(differing, limit)
            << SavePicture(left, "items before restart") << " " << SavePicture(again, "items after restart");
        std::printf("%d of %zu pixels of the windows differ after the restart\n", differing, left.pixels.size());
        // Escape closes the backpack and the equipment window over it, and opens no pause page.
        const X11Test::Picture above = Settled(window, kBackpackX, kBackpackY - 180, 512, 180);
        display->PressKey(window, XK_Escape, 300);
        EXPECT_TRUE(Changes(window, above, kBackpackX, kBackpackY - 180)) << Snapshot(window, "escape");
        display->MovePointer(window, 4, 4);
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        EXPECT_FALSE(IsPauseButton(*display, window)) << Snapshot(window, "escape");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    ASSERT_TRUE(ReadPlayerFile("items", "alice", saved, mouse));
    EXPECT_EQ(saved, expected) << Describe(saved);
}

// ---- digging, picking up and placing ----------------------------------------------------------

namespace {

// What a test mod's player script logs each tick of the client's own player: its box, whether it
// stands, the held hot-bar cell, the dirt in hot-bar cell 1, the camera's view (its top-left in
// world pixels, where the window's pixel 0, 0 is) and the smart cursor (found, the framed unit).
// The script also slows digging to a tenth on both sides, so a dig lasts long enough for its
// crack to be seen.
struct DigLog {
    double x = 0, y = 0;
    int stand = 0, held = 0, dirt = 0;
    double viewX = 0, viewY = 0;
    int found = 0, frameX = 0, frameY = 0;
};

void WriteDigLogMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "DigLog";
    KvTest::WriteAll(mod / "package.json", R"({"id": "DigLog", "displayName": "DigLog", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["DigLogPlayer"]})");
    KvTest::WriteAll(mod / "player" / "DigLogPlayer.lua", R"(
local DigLogPlayer = class("DigLogPlayer", GlobalPlayer)
function DigLogPlayer.RecalculateProperties(data)
    data.player.digSpeedRate = 0.1
end
function DigLogPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT or not p.isCurrentClientPlayer then return end
    local cell = p.backpackInventory:GetSlot(1)
    local dirt = cell.hasStack and cell:GetStack().stackSize or 0
    local fx, fy = p:GetSmartPosition()
    print(string.format("[diglog] %.3f %.3f %d %d %d %.3f %.3f %d %d %d", p.x, p.y, p.stand and 1 or 0, p.heldSlotIndex,
                        dirt, MiscUtils.screenX, MiscUtils.screenY, p.isSmartPositionFound and 1 or 0, fx, fy))
end
return DigLogPlayer
)");
}

std::vector<DigLog> DigLogs(const std::string& text)
{
    std::vector<DigLog> out;
    const std::string tag = "[diglog] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        DigLog d;
        if (std::sscanf(text.c_str() + at + tag.size(), "%lf %lf %d %d %d %lf %lf %d %d %d", &d.x, &d.y, &d.stand,
                        &d.held, &d.dirt, &d.viewX, &d.viewY, &d.found, &d.frameX, &d.frameY) == 10)
            out.push_back(d);
    }
    return out;
}

// Pixels of a unit's picture that show dirt's brown (red well above blue), and those that show the
// sky behind (blue well above red). An empty unit beside dirt shows its neighbours' edges too.
int DirtPixels(const X11Test::Picture& unit)
{
    int n = 0;
    for (const uint32_t c : unit.pixels) n += ((c >> 16) & 0xFF) > (c & 0xFF) + 25;
    return n;
}
int SkyPixels(const X11Test::Picture& unit)
{
    int n = 0;
    for (const uint32_t c : unit.pixels) n += (c & 0xFF) > ((c >> 16) & 0xFF) + 30;
    return n;
}
// Whether a unit's picture, read exactly where the camera's view puts the unit, shows the sky
// behind it, as an empty unit does and a block never does: a block's face covers its unit whole
// (the dirt before the dig and the placed dirt show no sky pixel). How much of an empty unit shows
// depends on the edge pieces its neighbours draw into it, picked per unit by the program's noise,
// which the clock seeds at its start: no share of the unit is promised (a quarter was seen).
bool ShowsTheSky(const X11Test::Picture& unit) { return SkyPixels(unit) > 0; }

} // namespace

class DigPlaceProgramTest : public WorldPictureTest {
protected:
    std::vector<DigLog> Logs(Program& program) { return DigLogs(program.Text()); }
    // Waits until the newest log line satisfies the test; that line.
    bool WaitLog(Program& program, const std::function<bool(const DigLog&)>& test, DigLog& at, int timeoutMs = 30000)
    {
        return KvTest::WaitFor(
            [&] {
                const std::vector<DigLog> logs = Logs(program);
                if (logs.empty() || !test(logs.back())) return false;
                at = logs.back();
                return true;
            },
            timeoutMs);
    }
    // Where a unit's middle is on the window, by the player's place (for clicks).
    static Point ScreenOf(const DigLog& p, int unitX, int unitY) { return ScreenOfPlayer(p, unitX, unitY); }
    // Waits until the player has stood still and the camera has come to rest on it -- the last
    // twenty log lines give one place and one view: the log reaches its file late, and the camera
    // eases after the player for a while -- then for a still picture. The newest line, whose view
    // the picture is drawn with.
    DigLog StandingInView(Window window, Program& program)
    {
        DigLog at;
        EXPECT_TRUE(KvTest::WaitFor(
            [&] {
                const std::vector<DigLog> logs = Logs(program);
                if (logs.size() < 20) return false;
                const DigLog& last = logs.back();
                for (size_t i = logs.size() - 20; i < logs.size(); ++i) {
                    const DigLog& l = logs[i];
                    if (!l.stand || l.x != last.x || l.y != last.y || l.viewX != last.viewX || l.viewY != last.viewY)
                        return false;
                }
                at = last;
                return true;
            },
            30000))
            << program.Text();
        StillView(window);
        return at;
    }
    // A unit's picture exactly, read where the camera's view puts the unit (a unit is 16 world
    // pixels, and the window shows the world from the view's top-left pixel by pixel).
    X11Test::Picture UnitInView(Window window, const DigLog& view, int unitX, int unitY)
    {
        return display->Capture(window, static_cast<int>(std::lround(unitX * 16 - view.viewX)),
                                static_cast<int>(std::lround(unitY * 16 - view.viewY)), 16, 16);
    }
};

// Holding the left button on the dirt the starter pickaxe's smart cursor frames (pointing at
// ground left of the player) cracks it and then breaks it (the unit shows the background); its drop is picked up into the hot-bar cell of dirt
// (the count read back rises), the digit key 2 selects that cell and a right click places one
// dirt elsewhere. After a restart the dirt stands at the new place only, and the player file
// holds the dirt the player has left.
TEST_F(DigPlaceProgramTest, ADugDirtBlockIsPickedUpAndPlacedElsewhereAndStaysSoAfterARestart)
{
    WriteLitWorld("dig", kNoon, false);
    WritePlayerFile("dig", "alice", {{0, {"grass_pickaxe", 1}}, {1, {"dirt", 5}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    WriteDigLogMod(work);
    // The pointer: two columns left of the spawn, in the surface row the player stands on; the dirt
    // dug is the one the smart cursor frames that way. The place: the air beside the player, right
    // of it, on the ground.
    const int pointX = kSpawnX - 2, pointY = kSurfaceRow;
    int digX = pointX, digY = pointY;
    const int placeX = kSpawnX + 2, placeY = kSurfaceRow - 1;
    {
        Program program(work, display->Name(), "first.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Play(window, program, [&] { return !Logs(program).empty(); });
        // The player stands still through the dig: the view stays.
        const DigLog view = StandingInView(window, program);
        ASSERT_EQ(view.held, 0) << program.Text();
        ASSERT_EQ(view.dirt, 5) << program.Text();
        const Point dig = ScreenOf(view, pointX, pointY), place = ScreenOf(view, placeX, placeY);
        display->MovePointer(window, dig.x, dig.y);
        DigLog framed;
        ASSERT_TRUE(WaitLog(program, [](const DigLog& d) { return d.found == 1; }, framed)) << program.Text();
        digX = framed.frameX;
        digY = framed.frameY;
        ASSERT_GE(digY, kSurfaceRow) << "the ground";
        ASSERT_LE(digX, kSpawnX + 1) << "on the pointer's side";
        const X11Test::Picture dirt = UnitInView(window, view, digX, digY);
        ASSERT_GT(DirtPixels(dirt), 200) << Snapshot(window, "dig before");
        ASSERT_EQ(SkyPixels(dirt), 0) << Snapshot(window, "dig before");
        ASSERT_GT(SkyPixels(UnitInView(window, view, placeX, placeY)), 64) << Snapshot(window, "place before");

        // Held down: first the crack over the dirt, then the background where the block was.
        display->Button(window, dig.x, dig.y, Button1, true);
        bool cracked = false;
        const bool broken = KvTest::WaitFor(
            [&] {
                const X11Test::Picture now = UnitInView(window, view, digX, digY);
                if (SkyPixels(now) == 0 && Differing(now, dirt, 40) >= 8) cracked = true;
                return ShowsTheSky(now);
            },
            30000);
        const std::string afterDig = Snapshot(window, "dug");
        display->Button(window, dig.x, dig.y, Button1, false);
        EXPECT_TRUE(cracked) << afterDig;
        ASSERT_TRUE(broken) << afterDig << program.Text();

        // The drop flies to the player and is taken into the cell of dirt.
        DigLog got;
        ASSERT_TRUE(WaitLog(program, [](const DigLog& d) { return d.dirt == 6; }, got)) << program.Text();

        // 2 holds the second hot-bar cell; a right click places one dirt.
        display->PressKey(window, XK_2, 200);
        ASSERT_TRUE(WaitLog(program, [](const DigLog& d) { return d.held == 1; }, got)) << program.Text();
        display->Button(window, place.x, place.y, Button3, true);
        display->Button(window, place.x, place.y, Button3, false);
        ASSERT_TRUE(WaitLog(program, [](const DigLog& d) { return d.dirt == 5; }, got)) << program.Text();
        const DigLog placedView = StandingInView(window, program);
        EXPECT_GT(DirtPixels(UnitInView(window, placedView, placeX, placeY)), 200) << Snapshot(window, "placed");
        EXPECT_EQ(SkyPixels(UnitInView(window, placedView, placeX, placeY)), 0) << Snapshot(window, "placed");
        // Still one placed: the count stays.
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        EXPECT_EQ(Logs(program).back().dirt, 5);
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    Cells saved, mouse;
    ASSERT_TRUE(ReadPlayerFile("dig", "alice", saved, mouse));
    const Cells expected = {{0, {"grass_pickaxe", 1}}, {1, {"dirt", 5}}};
    EXPECT_EQ(saved, expected) << Describe(saved);
    EXPECT_LT(saved[0].durable, 40.0) << "the dig wore the pickaxe";
    EXPECT_TRUE(mouse.empty()) << Describe(mouse);
    {
        Program program(work, display->Name(), "second.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Play(window, program, [&] { return !Logs(program).empty(); });
        const DigLog view = StandingInView(window, program);
        EXPECT_EQ(view.dirt, 5);
        const std::string picture = Snapshot(window, "restarted");
        // The dirt right of the hole stands whole where the view puts it.
        EXPECT_EQ(SkyPixels(UnitInView(window, view, digX + 1, digY)), 0) << "the view is read right; " << picture;
        const X11Test::Picture hole = UnitInView(window, view, digX, digY);
        EXPECT_TRUE(ShowsTheSky(hole)) << "the dug unit stays empty (" << SkyPixels(hole) << " sky pixels, view "
                                       << view.viewX << ", " << view.viewY << "); " << picture;
        EXPECT_GT(DirtPixels(UnitInView(window, view, placeX, placeY)), 200) << "the placed dirt stands; " << picture;
        EXPECT_EQ(SkyPixels(UnitInView(window, view, placeX, placeY)), 0) << "the placed dirt stands; " << picture;
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
}

// ---- clicking blocks ---------------------------------------------------------------------------

namespace {

// Where the clicked blocks stand, on the ground left of the spawn: a crafting table (2 x 2), a
// door (1 x 3, opening to the left, away from the player) and a bed (4 x 2), each by its origin.
constexpr int kTableX = kSpawnX - 7, kDoorX = kSpawnX - 4, kBedX = kSpawnX - 10, kGroundY = kSurfaceRow - 1;

// What a test mod's player script logs each tick of the client's own player: its box, whether it
// stands, the held hot-bar cell and the fronts at the table's, the closed door's and the open
// door's left column's units and at the bed's origin (-1 when the map cannot be read).
struct ClickLog {
    double x = 0, y = 0;
    int stand = 0, held = 0, table = 0, door = 0, doorLeft = 0, bed = 0;
};

void WriteClickLogMod(const fs::path& work)
{
    const fs::path mod = work / "mods_src" / "ClickLog";
    KvTest::WriteAll(mod / "package.json", R"({"id": "ClickLog", "displayName": "ClickLog", "version": "1.0",
                                               "gameVersion": "Vorrelite Edition",
                                               "objectFolders": {"player": "player"}})");
    KvTest::WriteAll(mod / "player" / "GlobalPlayer.json", R"({"GlobalClass": ["ClickLogPlayer"]})");
    const auto front = [](int x, int y) { return "front(" + std::to_string(x) + ", " + std::to_string(y) + ")"; };
    KvTest::WriteAll(mod / "player" / "ClickLogPlayer.lua", R"(
local ClickLogPlayer = class("ClickLogPlayer", GlobalPlayer)
local function front(x, y)
    local ok, id = pcall(MapUtils.GetFrontID, x, y)
    return ok and id or -1
end
function ClickLogPlayer.Update(data)
    local p = data.player
    if netMode ~= NET_MODE_CLIENT or not p.isCurrentClientPlayer then return end
    print(string.format("[clicklog] %.3f %.3f %d %d %d %d %d %d", p.x, p.y, p.stand and 1 or 0, p.heldSlotIndex,
        )" + front(kTableX, kGroundY) + ", " + front(kDoorX, kGroundY) + ", " + front(kDoorX - 1, kGroundY) + ", " +
                                                                  front(kBedX, kGroundY) + R"())
end
return ClickLogPlayer
)");
}

std::vector<ClickLog> ClickLogs(const std::string& text)
{
    std::vector<ClickLog> out;
    const std::string tag = "[clicklog] ";
    for (size_t at = text.find(tag); at != std::string::npos; at = text.find(tag, at + 1)) {
        ClickLog d;
        if (std::sscanf(text.c_str() + at + tag.size(), "%lf %lf %d %d %d %d %d %d", &d.x, &d.y, &d.stand, &d.held, &d.table,
                        &d.door, &d.doorLeft, &d.bed) == 8)
            out.push_back(d);
    }
    return out;
}

} // namespace

class ClickProgramTest : public WorldPictureTest {
protected:
    bool WaitLog(Program& program, const std::function<bool(const ClickLog&)>& test, int timeoutMs = 30000)
    {
        return WaitNewest(program, ClickLogs, test, timeoutMs);
    }
    ClickLog Standing(Window window, Program& program) { return StandingStill(window, program, ClickLogs); }
    static Point ScreenOf(const ClickLog& p, int unitX, int unitY) { return ScreenOfPlayer(p, unitX, unitY); }
};

// A player places a crafting table, a door and a bed from the hot bar with right clicks, then
// right-clicks each: the crafting table's window opens with the backpack over the world, the door
// swings open to the side away from the player (the open form stands one column further left),
// and the bed becomes the player's spawn point, kept in the player file when the program closes.
TEST_F(ClickProgramTest, APlacedCraftingTableDoorAndBedAnswerARightClick)
{
    WriteLitWorld("click", kNoon, false);
    WritePlayerFile("click", "alice", {{0, {"crafting_table", 1}}, {1, {"wood_door_closed", 1}}, {2, {"bed", 1}}});
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    WriteClickLogMod(work);
    {
        Program program(work, display->Name(), "click.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Play(window, program, [&] { return !ClickLogs(program.Text()).empty(); });
        const ClickLog start = Standing(window, program);
        ASSERT_EQ(start.held, 0) << program.Text();
        ASSERT_EQ(start.table, 0) << program.Text();
        ASSERT_GE(start.door, 0) << "the script reads the map; " << program.Text();

        // The three placed, each from its cell.
        RightClick(window, ScreenOf(start, kTableX, kGroundY));
        ASSERT_TRUE(WaitLog(program, [](const ClickLog& d) { return d.table > 0; }))
            << Snapshot(window, "table placed") << program.Text();
        display->PressKey(window, XK_2, 200);
        ASSERT_TRUE(WaitLog(program, [](const ClickLog& d) { return d.held == 1; })) << program.Text();
        RightClick(window, ScreenOf(start, kDoorX, kGroundY));
        ASSERT_TRUE(WaitLog(program, [](const ClickLog& d) { return d.door > 0; }))
            << Snapshot(window, "door placed") << program.Text();
        display->PressKey(window, XK_3, 200);
        ASSERT_TRUE(WaitLog(program, [](const ClickLog& d) { return d.held == 2; })) << program.Text();
        RightClick(window, ScreenOf(start, kBedX, kGroundY));
        ASSERT_TRUE(WaitLog(program, [](const ClickLog& d) { return d.bed > 0; })) << program.Text();
        const ClickLog placed = Standing(window, program);
        EXPECT_EQ(placed.doorLeft, 0);

        // The door: a click on its top unit opens it away from the player, to the left.
        RightClick(window, ScreenOf(placed, kDoorX, kGroundY - 2));
        ASSERT_TRUE(WaitLog(program, [](const ClickLog& d) { return d.doorLeft > 0 && d.door > 0; })) << program.Text();
        const ClickLog opened = ClickLogs(program.Text()).back();
        EXPECT_NE(opened.door, placed.door) << "the open door is another block than the closed one";
        EXPECT_EQ(opened.doorLeft, opened.door);

        // The bed: the spawn point, saved with the player.
        RightClick(window, ScreenOf(placed, kBedX - 1, kGroundY - 1));

        // The crafting table: its window comes with the backpack over the world.
        const X11Test::Picture before = Settled(window, kBackpackX, kBackpackY, 512, 244);
        RightClick(window, ScreenOf(placed, kTableX - 1, kGroundY));
        EXPECT_TRUE(KvTest::WaitFor(
            [&] {
                const X11Test::Picture now = display->Capture(window, kBackpackX, kBackpackY, 512, 244);
                return Differing(now, before, 24) > 512 * 244 / 10;
            },
            20000))
            << Snapshot(window, "crafting table") << program.Text();
        // The blocks stand as they were: a click uses a block, never places or breaks one.
        const ClickLog after = ClickLogs(program.Text()).back();
        EXPECT_EQ(after.table, placed.table);
        EXPECT_EQ(after.bed, placed.bed);
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    PlayerNS::SaveRecord record;
    ASSERT_TRUE(record.Load(Kelvane::IString("click"), Kelvane::IString("alice")));
    EXPECT_TRUE(record.hasSpawn.value);
    EXPECT_EQ(record.spawnXi.value, kBedX - 1);
    EXPECT_EQ(record.spawnYi.value, kGroundY - 2);
    Cells saved, mouse;
    ASSERT_TRUE(ReadPlayerFile("click", "alice", saved, mouse));
    EXPECT_TRUE(saved.empty()) << "all three were placed; " << Describe(saved);
}

// ---- the anvil and the recipe lookup ------------------------------------------------------------

namespace {

// The anvil's window (336 x 108) above the backpack and centred on it, its result cell (56 wide)
// at (262, 24); the own crafting grid right of the equipment window with its lookup button (36
// wide) at (176, 150); the recipe lookup (400 x 420) left of the item browser docked at the right.
constexpr int kAnvilX = kBackpackX + 256 - 168, kAnvilY = kBackpackY - 108;
constexpr int kLookupX = (kWidth - 368) / 2 - 200, kLookupY = kHeight / 2 - 210;
Point AnvilResultCell() { return {kAnvilX + 262 + 28, kAnvilY + 24 + 28}; }
Point LookupButton() { return {kBackpackX + 266 + 176 + 18, kBackpackY - 180 + 150 + 18}; }

void WriteLevelledPlayer(const std::string& world, const Cells& cells, int32_t level)
{
    PlayerNS::SaveRecord record;
    record.name = Kelvane::IString("alice");
    record.isSpawning.Set(true);
    record.backpack.Set(InventoryJson(50, cells));
    record.expLevel.Set(level);
    ASSERT_TRUE(record.SaveToFile(Kelvane::IString(world)));
}

} // namespace

// A placed anvil opens its window on a right click; a worn iron pickaxe and three iron ingots,
// shift-clicked in, show the mended pickaxe, which a click takes for two levels and one ingot.
// Closing the window returns the other two ingots; the player file keeps all of it.
TEST_F(ClickProgramTest, AnAnvilMendsAPickaxeForTwoLevelsAndAnIngot)
{
    WriteLitWorld("anvil", kNoon, false);
    WriteLevelledPlayer("anvil", {{0, {"anvil", 1}}, {10, {"iron_pickaxe", 1, 40.0}}, {11, {"iron_ingot", 3}}}, 5);
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    WriteClickLogMod(work);
    {
        Program program(work, display->Name(), "anvil.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Play(window, program, [&] { return !ClickLogs(program.Text()).empty(); });
        const ClickLog start = Standing(window, program);
        ASSERT_EQ(start.table, 0) << program.Text();
        RightClick(window, ScreenOf(start, kTableX, kGroundY));
        ASSERT_TRUE(WaitLog(program, [](const ClickLog& d) { return d.table > 0; }))
            << Snapshot(window, "anvil placed") << program.Text();
        const ClickLog placed = Standing(window, program);

        const X11Test::Picture closed = Settled(window, kAnvilX, kAnvilY, 336, 108);
        RightClick(window, ScreenOf(placed, kTableX, kGroundY));
        ASSERT_TRUE(KvTest::WaitFor(
            [&] {
                return Differing(display->Capture(window, kAnvilX, kAnvilY, 336, 108), closed, 24) > 336 * 108 / 10;
            },
            20000))
            << Snapshot(window, "anvil window") << program.Text();
        Settled(window, 0, 0, kWidth, kHeight);
        const X11Test::Picture empty = Settled(window, kAnvilX + 262, kAnvilY + 24, 56, 56);
        display->SetKey(window, XK_Shift_L, true);
        Click(window, BackpackCell(0));
        Click(window, BackpackCell(1));
        display->SetKey(window, XK_Shift_L, false);
        // The mended pickaxe shows in the result cell.
        ASSERT_TRUE(KvTest::WaitFor(
            [&] {
                return Differing(display->Capture(window, kAnvilX + 262, kAnvilY + 24, 56, 56), empty, 24) > 56 * 56 / 10;
            },
            20000))
            << Snapshot(window, "anvil inputs") << program.Text();
        Settled(window, 0, 0, kWidth, kHeight);
        Snapshot(window, "anvil result");
        Click(window, AnvilResultCell());
        Click(window, BackpackCell(5));
        Settled(window, 0, 0, kWidth, kHeight);
        Snapshot(window, "anvil taken");
        display->PressKey(window, XK_Escape, 300);
        Settled(window, 0, 0, kWidth, kHeight);
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    Cells saved, mouse;
    ASSERT_TRUE(ReadPlayerFile("anvil", "alice", saved, mouse));
    const Cells expected = {{0, {"iron_ingot", 2}}, {15, {"iron_pickaxe", 1}}};
    EXPECT_EQ(saved, expected) << Describe(saved);
    EXPECT_NE(saved[15].durable, 40.0) << "the pickaxe is mended";
    EXPECT_TRUE(mouse.empty()) << Describe(mouse);
    PlayerNS::SaveRecord record;
    ASSERT_TRUE(record.Load(Kelvane::IString("anvil"), Kelvane::IString("alice")));
    EXPECT_EQ(record.expLevel.value, 3);
}

namespace {

// The enchanting table's window (286 x 164) above the backpack and centred on it: its item cell
// (44 wide) at (122, 104), its first offer (80 x 80) at (16, 12).
constexpr int kEnchantW = 286, kEnchantH = 164;
constexpr int kEnchantX = kBackpackX + 256 - kEnchantW / 2, kEnchantY = kBackpackY - kEnchantH;
constexpr int kOfferX = kEnchantX + 16, kOfferY = kEnchantY + 12, kOfferSide = 80;
constexpr int kEnchantCellX = kEnchantX + 122, kEnchantCellY = kEnchantY + 104, kEnchantCellSide = 44;
Point EnchantItemCell() { return {kEnchantCellX + kEnchantCellSide / 2, kEnchantCellY + kEnchantCellSide / 2}; }
Point FirstEnchantOffer() { return {kOfferX + kOfferSide / 2, kOfferY + kOfferSide / 2}; }
// The light blue an item's enchantments are named in, in its tooltip.
constexpr uint32_t kEnchantmentInk = 0x8080FFu;

} // namespace

// A placed enchanting table opens its window on a right click; a book put on its item cell brings
// three offers (no bookcases around: levels 1 or 2), each naming its enchantment above its cost --
// more than one line of text on its face -- and a click on the first turns the book into an
// enchanted book for its levels, whose tooltip names its enchantment in light blue. Closing the
// window hands the enchanted book back; the player file keeps it and the levels paid.
TEST_F(ClickProgramTest, AnEnchantingTableTurnsABookIntoAnEnchantedBookForItsLevels)
{
    WriteLitWorld("enchant", kNoon, false);
    WriteLevelledPlayer("enchant", {{0, {"enchanting_table", 1}}, {10, {"book", 1}}}, 5);
    const fs::path work = ProgramRun::WorkFolder();
    KvTest::WriteAll(work / "config/debug.json",
                     R"({"devMode": true, "menuSky": false, "assetsSources": [{"sourcePath": ")" +
                         (work / "mods_src").string() + R"(", "mappingPath": "mods"}]})");
    WriteClickLogMod(work);
    {
        Program program(work, display->Name(), "enchant.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        Play(window, program, [&] { return !ClickLogs(program.Text()).empty(); });
        const ClickLog start = Standing(window, program);
        ASSERT_EQ(start.table, 0) << program.Text();
        RightClick(window, ScreenOf(start, kTableX, kGroundY));
        ASSERT_TRUE(WaitLog(program, [](const ClickLog& d) { return d.table > 0; }))
            << Snapshot(window, "table placed") << program.Text();
        const ClickLog placed = Standing(window, program);

        const X11Test::Picture closed = Settled(window, kEnchantX, kEnchantY, kEnchantW, kEnchantH);
        RightClick(window, ScreenOf(placed, kTableX, kGroundY));
        ASSERT_TRUE(KvTest::WaitFor(
            [&] {
                return Differing(display->Capture(window, kEnchantX, kEnchantY, kEnchantW, kEnchantH), closed, 24) >
                       kEnchantW * kEnchantH / 10;
            },
            20000))
            << Snapshot(window, "enchanting window") << program.Text();
        Settled(window, 0, 0, kWidth, kHeight);
        Snapshot(window, "enchanting open");
        // The book onto the item cell: the offers' texts appear on their buttons.
        const X11Test::Picture noOffer = Settled(window, kOfferX, kOfferY, kOfferSide, kOfferSide);
        EXPECT_EQ(TextLines(noOffer, 235), 0) << "no offer, no text";
        Click(window, BackpackCell(0));
        Click(window, EnchantItemCell());
        ASSERT_TRUE(KvTest::WaitFor(
            [&] {
                return Differing(display->Capture(window, kOfferX, kOfferY, kOfferSide, kOfferSide), noOffer, 24) >
                       kOfferSide * kOfferSide / 50;
            },
            20000))
            << Snapshot(window, "enchanting offers") << program.Text();
        Settled(window, 0, 0, kWidth, kHeight);
        Snapshot(window, "enchanting offers");
        // The enchantment's name over the cost: the white text of the face runs over two lines or more.
        EXPECT_GE(TextLines(Settled(window, kOfferX, kOfferY, kOfferSide, kOfferSide), 235), 2)
            << Snapshot(window, "enchanting_offer_unnamed");
        constexpr int side = kEnchantCellSide;
        const X11Test::Picture bookCell = Settled(window, kEnchantCellX, kEnchantCellY, side, side);
        Click(window, FirstEnchantOffer());
        // The book in the cell turns into the enchanted book.
        ASSERT_TRUE(KvTest::WaitFor(
            [&] {
                return Differing(display->Capture(window, kEnchantCellX, kEnchantCellY, side, side), bookCell, 24) >
                       side * side / 20;
            },
            20000))
            << Snapshot(window, "enchanting taken") << program.Text();
        Settled(window, 0, 0, kWidth, kHeight);
        Snapshot(window, "enchanting taken");
        // Its tooltip, right of and below the pointer, names the enchantment in light blue.
        const Point book = EnchantItemCell();
        const auto enchantmentInk = [&] {
            const X11Test::Picture tip = display->Capture(window, book.x + 16, book.y + 16, 240, 80);
            int n = 0;
            for (const uint32_t c : tip.pixels) n += X11Test::Near(c, kEnchantmentInk, 40);
            return n;
        };
        EXPECT_LT(enchantmentInk(), 10) << Snapshot(window, "enchanting_ink_before");
        display->MovePointer(window, book.x, book.y);
        EXPECT_TRUE(KvTest::WaitFor([&] { return enchantmentInk() >= 20; }, 10000))
            << Snapshot(window, "enchanting_book_unnamed");
        Snapshot(window, "enchanting book named");
        display->PressKey(window, XK_Escape, 300);
        Settled(window, 0, 0, kWidth, kHeight);
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    Cells saved, mouse;
    ASSERT_TRUE(ReadPlayerFile("enchant", "alice", saved, mouse));
    ASSERT_EQ(saved.size(), 1u) << Describe(saved);
    EXPECT_EQ(saved.begin()->second.id, "enchanted_book") << Describe(saved);
    EXPECT_EQ(saved.begin()->second.count, 1);
    EXPECT_TRUE(mouse.empty()) << Describe(mouse);
    PlayerNS::SaveRecord record;
    ASSERT_TRUE(record.Load(Kelvane::IString("enchant"), Kelvane::IString("alice")));
    // An offer of level 1 or 2 was paid.
    EXPECT_GE(record.expLevel.value, 3);
    EXPECT_LE(record.expLevel.value, 4);
}

// Give mode in a creative world: the item browser opened through the lookup of the iron pickaxe,
// its mode button, then a click on its first item: the client sends "/give alice <item>", which
// the base mod's give (the host has op 3) accepts: one of that item joins the backpack.
TEST_F(ItemWindowsProgramTest, TheBrowsersGiveModeGivesTheClickedItemToThePlayer)
{
    WriteLitWorld("browsergive", kNoon, false);
    WritePlayerFile("browsergive", "alice", {{10, {"iron_pickaxe", 1}}});
    {
        PlayerNS::SaveRecord record;
        ASSERT_TRUE(record.Load(Kelvane::IString("browsergive"), Kelvane::IString("alice")));
        record.gameMode.Set(1);
        ASSERT_TRUE(record.SaveToFile(Kelvane::IString("browsergive")));
    }
    ItemBrowser layout;
    layout.Layout(kHeight);
    const int browserX = kWidth - LookupWindows::BROWSER_WIDTH;
    // The browser and its mode button start below the status bars at the top right.
    const int browserY = GuiManager::STATUS_BARS_BOTTOM;
    const fs::path work = ProgramRun::WorkFolder();
    {
        Program program(work, display->Name(), "browsergive.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        PlayItems(window, program);
        OpenBackpack(window, program);
        const X11Test::Picture before = Settled(window, kLookupX, kLookupY, 400, 420);
        Click(window, LookupButton());
        Click(window, BackpackCell(0));
        ASSERT_TRUE(Changes(window, before, kLookupX, kLookupY)) << Snapshot(window, "browsergive_lookup") << program.Text();
        const X11Test::Picture search = Settled(window, browserX - 260, browserY + 8, 200, 48);
        Click(window, {browserX - 260 + 100, browserY + 8 + 24});
        ASSERT_TRUE(Changes(window, search, browserX - 260, browserY + 8)) << Snapshot(window, "browsergive_mode") << program.Text();
        Click(window, {browserX + 23, browserY + layout.RowY(0) + 23});
        ASSERT_TRUE(KvTest::WaitFor([&] { return program.Logged("Gave 1 "); }, 20000))
            << Snapshot(window, "browsergive_not_given") << program.Text();
        Snapshot(window, "browsergive given");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    Cells saved, mouse;
    ASSERT_TRUE(ReadPlayerFile("browsergive", "alice", saved, mouse));
    int total = 0;
    for (const auto& cell : saved) total += cell.second.count;
    EXPECT_EQ(total, 2) << Describe(saved);
    ASSERT_EQ(saved.count(10), 1u) << Describe(saved);
    EXPECT_EQ(saved.at(10).id, "iron_pickaxe");
    EXPECT_TRUE(mouse.empty()) << Describe(mouse);
}

// The own crafting grid's button, then a click on the iron pickaxe in the backpack: the backpack
// closes, the item browser and the recipe lookup open with the pickaxe's crafting recipe; nothing
// moves out of the backpack.
TEST_F(ItemWindowsProgramTest, TheGridsLookupButtonShowsTheRecipeOfTheNextClickedItem)
{
    WriteLitWorld("lookup", kNoon, false);
    WritePlayerFile("lookup", "alice", {{10, {"iron_pickaxe", 1}}, {11, {"dirt", 5}}});
    const fs::path work = ProgramRun::WorkFolder();
    {
        Program program(work, display->Name(), "lookup.txt");
        const Window window = WindowOf(program);
        ASSERT_NE(window, 0u);
        PlayItems(window, program);
        OpenBackpack(window, program);
        const X11Test::Picture before = Settled(window, kLookupX, kLookupY, 400, 420);
        Click(window, LookupButton());
        Click(window, BackpackCell(0));
        ASSERT_TRUE(Changes(window, before, kLookupX, kLookupY)) << Snapshot(window, "lookup") << program.Text();
        Settled(window, 0, 0, kWidth, kHeight);
        Snapshot(window, "lookup open");
        display->RequestClose(window);
        EXPECT_EQ(program.ExitCode(60000), 0) << program.Text();
    }
    Cells saved, mouse;
    ASSERT_TRUE(ReadPlayerFile("lookup", "alice", saved, mouse));
    EXPECT_EQ(saved, (Cells{{10, {"iron_pickaxe", 1}}, {11, {"dirt", 5}}})) << Describe(saved);
    EXPECT_TRUE(mouse.empty()) << Describe(mouse);
}
