#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "content/mod.h"
#include "support/kvtestfiles.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "world/encodedfile.h"
#include "world/passwordhash.h"
#include "world/versiondata.h"
#include "world/worlddata.h"
#include "world/worldlist.h"

using namespace WorldNS;
using Kelvane::IString;
using Kelvane::Json;
using KvTest::Logged;
using KvTest::ReadAll;

namespace fs = std::filesystem;

namespace {

// Every test starts with an empty data folder of its own.
class WorldDataTest : public testing::Test {
protected:
    void SetUp() override
    {
        data = fs::path(Kelvane::File::GetPersistentDataPath().Str());
        fs::remove_all(data / "worlds");
        fs::remove_all(data / "outside");
    }
    fs::path World(const std::string& name) const { return data / "worlds" / name; }
    std::string Base(const std::string& name) { return ReadEncodedText(IString((World(name) / "base.dat").string())); }
    void WriteBase(const std::string& name, const std::string& json)
    {
        fs::create_directories(World(name));
        ASSERT_TRUE(SaveEncodedText(IString((World(name) / "base.dat").string()), json));
    }
    fs::path data;
};

Data Loaded(const std::string& name)
{
    Data d;
    bool ok = false;
    Logged([&] { ok = Data::Load(name, d); });
    EXPECT_TRUE(ok) << name;
    return d;
}

} // namespace

TEST_F(WorldDataTest, ACreatedWorldListsAndLoadsBackFromAFreshReadOfTheDisk)
{
    ASSERT_EQ(CreateWorld("Alpha", 1234, 1), CreateWorldResult::CREATED);
    for (const char* file : {"base.dat", "version.dat", "blacklist.json", "logins.json"})
        EXPECT_TRUE(fs::exists(World("Alpha") / file)) << file;
    for (const char* folder : {"chunks", "players", "advancements"}) EXPECT_TRUE(fs::is_directory(World("Alpha") / folder));
    EXPECT_EQ(CreateWorld("Alpha", 1, 0), CreateWorldResult::EXISTS);

    Data d = Loaded("Alpha");
    d.gameTime = (int64_t(1) << 32) + 5;
    d.dayTime = 700;
    d.daySpeed = 2.5;
    d.noPvp = true;
    d.portals.push_back({"home", "ann", 0x11223344, -5, 9});
    d.portals.push_back({});
    d.blacklist = {"10.0.0.1", ""};
    d.exData = Json::Load(R"({"mod": [1, 2]})");
    ASSERT_TRUE(d.Save());

    // What a restarted game sees: only what is on disk.
    const std::vector<WorldListEntry> list = ListWorlds();
    ASSERT_EQ(list.size(), 1u);
    const WorldListEntry& e = list[0];
    EXPECT_FALSE(e.damaged) << e.problem;
    EXPECT_TRUE(e.hasVersion);
    EXPECT_EQ(e.version.vid, GAME_VERSION_ID);
    EXPECT_EQ(e.version.vname, GAME_VERSION_NAME);
    EXPECT_EQ(e.ModCount(), 0);
    EXPECT_TRUE(e.modCheck.ok);
    const Data& r = e.data;
    EXPECT_EQ(r.worldName, "Alpha");
    EXPECT_EQ(r.worldSeed, 1234);
    EXPECT_EQ(r.gameMode, 1);
    EXPECT_EQ(r.gameTime, (int64_t(1) << 32) + 5);
    EXPECT_EQ(r.dayTime, 700);
    EXPECT_EQ(r.realDayTime, 700.0);
    EXPECT_EQ(r.daySpeed, 2.5);
    EXPECT_TRUE(r.noPvp);
    EXPECT_TRUE(r.noAllowWrongFormatPlayerName);
    ASSERT_EQ(r.portals.size(), 2u);
    EXPECT_EQ(r.portals[0].name, "home");
    EXPECT_EQ(r.portals[0].color, 0x11223344);
    EXPECT_EQ(r.portals[0].xi, -5);
    EXPECT_EQ(r.portals[1].color, static_cast<int32_t>(0xC8969696u));
    EXPECT_EQ(r.blacklist, std::vector<std::string>{"10.0.0.1"});
    EXPECT_EQ(r.exData, d.exData);

    EXPECT_EQ(Data::Remove("Alpha"), 0);
    EXPECT_FALSE(fs::exists(World("Alpha")));
    EXPECT_TRUE(ListWorlds().empty());
}

TEST_F(WorldDataTest, BaseFileValuesReadByTheirRules)
{
    WriteBase("Rules", R"({"name": "Rules", "seed": 12.9, "daySpeed": 2, "spawnXi": "left", "timeSecond": -2147483648,
        "weather": 1, "portals": [{"xi": 3, "yi": 4}, 7]})");
    const Data d = Loaded("Rules");
    EXPECT_EQ(d.worldSeed, 12);
    EXPECT_EQ(d.daySpeed, 2.0);
    EXPECT_EQ(d.spawnXi, 0);
    EXPECT_EQ(d.gameTime, int64_t(1) << 31);
    EXPECT_FALSE(d.isOnWeather) << "only a boolean is a boolean";
    EXPECT_FALSE(d.noAllowWrongFormatPlayerName) << "worlds from before the switch keep accepting any name";
    ASSERT_EQ(d.portals.size(), 2u);
    EXPECT_EQ(d.portals[0].color, static_cast<int32_t>(0xC8969696u));
    EXPECT_EQ(d.portals[1].xi, 0);

    Data w = d;
    w.gameTime = int64_t(1) << 31;
    ASSERT_TRUE(w.Save());
    const Json saved = Json::Load(Base("Rules"));
    EXPECT_EQ(saved.Get("timeFirst").ToInt(), 0);
    EXPECT_EQ(saved.Get("timeSecond").ToInt(), INT32_MIN);
    EXPECT_FALSE(saved.Get("portals")[0].HasKey("name")) << "empty names are left out";
}

TEST_F(WorldDataTest, OneDamagedWorldIsListedAsSuchAndTheOthersStillLoad)
{
    ASSERT_EQ(CreateWorld("Good", 1, 0), CreateWorldResult::CREATED);
    ASSERT_EQ(CreateWorld("Broken", 2, 0), CreateWorldResult::CREATED);
    KvTest::WriteAll(World("Broken") / "base.dat", "garbage");
    fs::create_directories(World("Empty"));
    fs::create_directories(World("bad:name"));

    std::vector<WorldListEntry> list;
    Logged([&] { list = ListWorlds(); });
    ASSERT_EQ(list.size(), 4u);
    std::map<std::string, const WorldListEntry*> by;
    for (const auto& e : list) by[e.folder] = &e;
    EXPECT_TRUE(by["Broken"]->damaged);
    EXPECT_TRUE(by["Empty"]->damaged);
    EXPECT_TRUE(by["bad:name"]->damaged);
    EXPECT_FALSE(by["Good"]->damaged);
    EXPECT_EQ(by["Good"]->data.worldSeed, 1);

    // Once it has been read, a world's base.dat has a backup that a later damage falls back to.
    KvTest::WriteAll(World("Good") / "base.dat", "garbage too");
    const Data again = Loaded("Good");
    EXPECT_EQ(again.worldSeed, 1);
    EXPECT_EQ(ReadAll(World("Good") / "base.dat.damaged"), "garbage too");
}

// A base.dat whose container is whole but whose text is not one clean JSON object is damaged too:
// the values loaded are all the backup's, never a mix with what could be parsed of the rejected
// text, and the rejected file is kept aside.
TEST_F(WorldDataTest, ABaseFileWithRejectedTextLoadsTheBackupsValues)
{
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"an array", "[5, 6]"},
        {"an object cut short", R"({"seed": 5, "spawnXi": 9, "name": "Fa)"},
        {"a number", "5"},
        {"no text", ""},
    };
    for (const auto& c : cases) {
        fs::remove_all(World("Fall"));
        Data w;
        w.worldName = "Fall";
        w.worldSeed = 7;
        w.spawnXi = 3;
        ASSERT_TRUE(w.Save());
        Loaded("Fall"); // the first read makes the backup
        WriteBase("Fall", c.text);
        const Data back = Loaded("Fall");
        EXPECT_EQ(back.worldSeed, 7) << c.what;
        EXPECT_EQ(back.spawnXi, 3) << c.what;
        EXPECT_EQ(back.worldName, "Fall") << c.what;
        EXPECT_EQ(Json::Load(Base("Fall")).Get("seed").ToInt(), 7) << c.what << ": the main file is put back";
        EXPECT_EQ(ReadEncodedText(IString((World("Fall") / "base.dat.damaged").string())), c.text) << c.what;
        ASSERT_EQ(back.repairs.size(), 1u) << c.what;
        EXPECT_NE(back.repairs[0].find("base.dat was damaged; its backup was read"), std::string::npos) << c.what;
    }
}

TEST_F(WorldDataTest, NamesThatWouldLeaveTheWorldsFolderAreRefused)
{
    KvTest::WriteAll(data / "outside" / "base.dat", "keep");
    KvTest::WriteAll(data / "victim.txt", "keep");
    for (const std::string& name : std::vector<std::string>{"..", ".", "../outside", "a/b", "a\\b", "", std::string("a\0b", 3), "trailing "}) {
        SCOPED_TRACE(name);
        EXPECT_FALSE(Data::IsValidWorldName(name));
        EXPECT_EQ(CreateWorld(name, 0, 0), CreateWorldResult::INVALID_NAME);
        Logged([&] { Data::Remove(name); });
        Data d;
        d.worldName = name;
        Logged([&] { EXPECT_FALSE(d.Save()); });
        Logged([&] { EXPECT_FALSE(Data::Load(name, d)); });
        EXPECT_FALSE(Data::Exists(name));
    }
    EXPECT_EQ(ReadAll(data / "outside" / "base.dat"), "keep");
    EXPECT_EQ(ReadAll(data / "victim.txt"), "keep");

    // A link inside the worlds folder is removed as a link: what it points to stays.
    fs::create_directories(data / "worlds");
    fs::create_directory_symlink(data / "outside", World("Link"));
    EXPECT_EQ(Data::Remove("Link"), 0);
    EXPECT_EQ(ReadAll(data / "outside" / "base.dat"), "keep");
}

TEST_F(WorldDataTest, LoginsAreStoredAsHashesAndOldPlainEntriesAreRehashedOnFirstUse)
{
    Data d;
    d.worldName = "Logins";
    ASSERT_TRUE(d.Save());
    EXPECT_EQ(d.RegisterLogin("Ann", "secret"), 0);
    EXPECT_EQ(d.RegisterLogin("ANN", "other"), -1) << "one login per name whatever its case";
    d.AddLogin({"bob", "plain"}); // as an old save stored it
    ASSERT_TRUE(d.SaveLogins());
    const std::string file = ReadAll(World("Logins") / "logins.json");
    EXPECT_EQ(file.find("secret"), std::string::npos) << file;

    Data r = Loaded("Logins");
    ASSERT_EQ(r.logins.size(), 2u);
    EXPECT_TRUE(IsPasswordHash(r.logins[0].password));
    EXPECT_TRUE(r.HasLogin({"aNN", ""}));
    EXPECT_FALSE(r.HasLogin({"", ""}));
    EXPECT_EQ(r.VerifyLogin("ann", "secret"), LoginResult::ACCEPTED);
    EXPECT_EQ(r.VerifyLogin("Ann", "Secret"), LoginResult::WRONG_PASSWORD);
    EXPECT_EQ(r.VerifyLogin("carl", "x"), LoginResult::NO_SUCH_NAME);
    EXPECT_EQ(r.VerifyLogin("Bob", "wrong"), LoginResult::WRONG_PASSWORD);
    EXPECT_EQ(r.logins[1].password, "plain") << "a failed check rewrites nothing";
    EXPECT_EQ(r.VerifyLogin("Bob", "plain"), LoginResult::ACCEPTED);
    EXPECT_NE(ReadAll(World("Logins") / "logins.json").find("$argon2id$"), std::string::npos);
    EXPECT_EQ(ReadAll(World("Logins") / "logins.json").find("plain"), std::string::npos);

    const Data again = Loaded("Logins");
    ASSERT_EQ(again.logins.size(), 2u);
    EXPECT_TRUE(IsPasswordHash(again.logins[1].password));
    EXPECT_TRUE(VerifyPasswordHash(again.logins[1].password, "plain"));
    // A stored hash that asks for an absurd cost is not run.
    EXPECT_FALSE(VerifyPasswordHash("$argon2id$v=19$m=4194304,t=1000,p=1$c2FsdHNhbHRzYWx0c2FsdA$aGFzaA", "x"));
}

TEST_F(WorldDataTest, OddEntriesOfCleanListsAreSkippedAndNeverSavedBack)
{
    ASSERT_EQ(CreateWorld("Lists", 0, 0), CreateWorldResult::CREATED);
    KvTest::WriteAll(World("Lists") / "logins.json", R"([["a"], 5, ["b", 7]])");
    const Data d = Loaded("Lists");
    // Odd elements give empty fields; they are never saved back.
    ASSERT_EQ(d.logins.size(), 3u);
    EXPECT_EQ(d.logins[0].name, "a");
    EXPECT_EQ(d.logins[0].password, "");
    EXPECT_FALSE(fs::exists(World("Lists") / "logins.json.damaged")) << "a clean array is not damaged";

    KvTest::WriteAll(World("Lists") / "blacklist.json", R"(["Host.example", "", 3])");
    const Data b = Loaded("Lists");
    EXPECT_EQ(b.blacklist, std::vector<std::string>{"Host.example"});
    EXPECT_TRUE(b.IsBanned("Host.example"));
    EXPECT_FALSE(b.IsBanned("host.example")) << "bans compare bytes";
}

// A damaged login or ban list is never taken for an empty one: the registered password hashes and
// bans would be lost at the next save. The damaged file is kept aside as ".damaged" (logged), its
// backup (made by the last good read) is read and put back in its place; without a backup the
// list starts empty, and the world's save then writes nothing over the damaged bytes.
TEST_F(WorldDataTest, ADamagedLoginOrBanListIsKeptAsideAndReadFromItsBackup)
{
    struct Damage {
        const char* what;
        std::function<void(const fs::path&)> make;
    } damages[] = {
        {"not JSON", [](const fs::path& f) { KvTest::WriteAll(f, "{not json"); }},
        {"cut short", [](const fs::path& f) { KvTest::WriteAll(f, ReadAll(f).substr(0, ReadAll(f).size() / 2)); }},
        {"an object", [](const fs::path& f) { KvTest::WriteAll(f, R"({"a": 1})"); }},
        {"text after the array", [](const fs::path& f) { KvTest::WriteAll(f, ReadAll(f) + "]x"); }},
        {"empty", [](const fs::path& f) { KvTest::WriteAll(f, ""); }},
        {"zero bytes", [](const fs::path& f) { KvTest::WriteAll(f, std::string(64, '\0')); }},
        {"gone", [](const fs::path& f) { fs::remove(f); }},
        // A whole list, then nothing up to past the bound: not read at all.
        {"past its bound", [](const fs::path& f) { fs::resize_file(f, MAX_STORE_FILE_BYTES + 1); }},
    };
    // Hashed once: the cases compare the stored hashes, and one check at the end runs them.
    const std::string annHash = HashPassword("secret"), bobHash = HashPassword("hunter2");
    const auto write = [&](Data& d) {
        d.worldName = "Lists";
        d.blacklist = {"10.0.0.1", "Mallory"};
        d.AddLogin({"Ann", annHash});
        d.AddLogin({"Bob", bobHash});
        ASSERT_TRUE(d.Save());
    };
    Data last;
    for (const char* file : {"blacklist.json", "logins.json"}) {
        for (const Damage& damage : damages) {
            SCOPED_TRACE(std::string(file) + ", " + damage.what);
            fs::remove_all(World("Lists"));
            Data d;
            write(d);
            Loaded("Lists"); // the first good read makes the backups
            const fs::path path = World("Lists") / file;
            const std::string good = ReadAll(path);
            ASSERT_EQ(ReadAll(path.string() + ".bak"), good);
            damage.make(path);
            const std::string damaged = fs::exists(path) ? ReadAll(path) : std::string();

            Data back;
            bool ok = false;
            const std::string log = Logged([&] { ok = Data::Load("Lists", back); });
            ASSERT_TRUE(ok);
            EXPECT_EQ(back.blacklist, d.blacklist);
            ASSERT_EQ(back.logins.size(), 2u);
            EXPECT_EQ(back.logins[0].name, "Ann");
            EXPECT_EQ(back.logins[0].password, annHash);
            EXPECT_EQ(back.logins[1].name, "Bob");
            EXPECT_EQ(back.logins[1].password, bobHash);
            last = back;
            EXPECT_NE(log.find(file), std::string::npos) << "the damage is logged: " << log;
            EXPECT_NE(log.find("backup"), std::string::npos) << log;
            EXPECT_EQ(ReadAll(path), good) << "the backup is put back in the file's place";
            // What the player is told once: the file, restored from its backup.
            ASSERT_EQ(back.repairs.size(), 1u);
            EXPECT_NE(back.repairs[0].find(std::string("The world's ") + file + " was damaged; its backup was read"),
                      std::string::npos)
                << back.repairs[0];
            EXPECT_TRUE(Loaded("Lists").repairs.empty()) << "a whole folder reads with nothing to tell";
            if (std::string(damage.what) != "gone") {
                EXPECT_EQ(ReadAll(path.string() + ".damaged"), damaged) << "the damaged bytes are kept";
            }
            Logged([&] { ASSERT_TRUE(back.Save()); });
            EXPECT_EQ(ReadAll(path), good);
        }
    }
    EXPECT_EQ(last.VerifyLogin("ann", "secret"), LoginResult::ACCEPTED);
    EXPECT_EQ(last.VerifyLogin("Bob", "hunter2"), LoginResult::ACCEPTED);
    fs::remove_all(World("Lists"));
}

TEST_F(WorldDataTest, ADamagedListWithoutAUsableBackupIsKeptAsideAndTheListStartsEmpty)
{
    for (const char* file : {"blacklist.json", "logins.json"}) {
        // No backup at all (the world was never read since it was saved), or a backup damaged too.
        for (const bool withBackup : {false, true}) {
            SCOPED_TRACE(std::string(file) + (withBackup ? ", damaged backup" : ", no backup"));
            fs::remove_all(World("Lists"));
            Data d;
            d.worldName = "Lists";
            d.blacklist = {"10.0.0.1"};
            d.AddLogin({"Ann", "$argon2id$stored"});
            ASSERT_TRUE(d.Save());
            const fs::path path = World("Lists") / file;
            KvTest::WriteAll(path, "[\"torn");
            if (withBackup) KvTest::WriteAll(path.string() + ".bak", "also torn");

            Data back;
            bool ok = false;
            const std::string log = Logged([&] { ok = Data::Load("Lists", back); });
            ASSERT_TRUE(ok) << "the world itself still loads";
            EXPECT_NE(log.find(file), std::string::npos) << log;
            EXPECT_NE(log.find("empty list"), std::string::npos) << log;
            if (std::string(file) == "blacklist.json") {
                EXPECT_TRUE(back.blacklist.empty());
                EXPECT_EQ(back.logins.size(), 1u);
            } else {
                EXPECT_TRUE(back.logins.empty());
                EXPECT_EQ(back.blacklist.size(), 1u);
            }
            EXPECT_EQ(ReadAll(path.string() + ".damaged"), "[\"torn");
            ASSERT_EQ(back.repairs.size(), 1u);
            EXPECT_NE(back.repairs[0].find("has no backup: it starts empty"), std::string::npos) << back.repairs[0];
            if (withBackup) {
                EXPECT_EQ(ReadAll(path.string() + ".bak"), "also torn") << "a backup is never written by a failed read";
            }
            Logged([&] { ASSERT_TRUE(back.Save()); });
            EXPECT_EQ(ReadAll(path.string() + ".damaged"), "[\"torn") << "the save writes nothing over the damaged bytes";
            // A second damage keeps the first copy.
            KvTest::WriteAll(path, "again");
            Logged([&] { Data::Load("Lists", back); });
            EXPECT_EQ(ReadAll(path.string() + ".damaged"), "[\"torn");
        }
    }
    fs::remove_all(World("Lists"));
}

namespace {

// Every file under the folder with its bytes.
std::map<std::string, std::string> Snapshot(const fs::path& folder)
{
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files[fs::relative(entry.path(), folder).string()] = ReadAll(entry.path());
    return files;
}

} // namespace

// base.dat and version.dat with bytes past their record, or grown past what their store holds
// behind a whole head: damaged, kept aside, read from their backup and told, nothing else lost.
TEST_F(WorldDataTest, AWorldFileWithBytesPastItsRecordOrPastItsBoundIsReadFromItsBackup)
{
    struct Case {
        const char* file;
        size_t bound;
        bool grown; // else a few bytes past the record
    } cases[] = {{"base.dat", MAX_STORE_FILE_BYTES, true},
                 {"base.dat", MAX_STORE_FILE_BYTES, false},
                 {"version.dat", MAX_VERSION_FILE_BYTES, true},
                 {"version.dat", MAX_VERSION_FILE_BYTES, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.file) + (c.grown ? " grown past its bound" : " with bytes past its record"));
        fs::remove_all(World("Grown"));
        ASSERT_EQ(CreateWorld("Grown", 4321, 1), CreateWorldResult::CREATED);
        Logged([] { ListWorlds(); }); // the first read makes the backups
        const fs::path path = World("Grown") / c.file;
        const std::string good = ReadAll(path);
        if (c.grown) fs::resize_file(path, c.bound + 1);
        else KvTest::WriteAll(path, good + "tail");
        // As the world list reads a world: base.dat and version.dat.
        std::vector<WorldListEntry> list;
        Logged([&] { list = ListWorlds(); });
        ASSERT_EQ(list.size(), 1u);
        EXPECT_FALSE(list[0].damaged) << list[0].problem;
        EXPECT_EQ(list[0].data.worldSeed, 4321);
        EXPECT_TRUE(ReadAll(path) == good) << "the backup is put back";
        EXPECT_EQ(fs::file_size(path.string() + ".damaged"), c.grown ? c.bound + 1 : good.size() + 4);
        EXPECT_TRUE(ReadAll(path.string() + ".bak") == good) << "the backup is never the damaged file";
        const std::vector<std::string>& repairs = list[0].data.repairs;
        ASSERT_EQ(repairs.size(), 1u);
        EXPECT_NE(repairs[0].find(std::string(c.file) + " was damaged; its backup was read"), std::string::npos)
            << repairs[0];
    }
    fs::remove_all(World("Grown"));
}

// A store's writer never writes what its reader would refuse: content past the bound is not
// written (logged), the file on disk stands, and the world reads as before.
TEST_F(WorldDataTest, AStoreWrittenPastItsBoundIsRefusedAndTheFileOnDiskStands)
{
    const std::string big(MAX_STORE_FILE_BYTES, 'n');
    struct Case {
        const char* file;
        std::function<bool(Data&)> write;
    };
    const Case cases[] = {
        {"logins.json",
         [&](Data& d) {
             d.logins.push_back({big.substr(0, 64), big});
             return d.SaveLogins();
         }},
        {"blacklist.json",
         [&](Data& d) {
             d.blacklist.push_back(big);
             return d.SaveBlacklist();
         }},
        {"version.dat",
         [&](Data& d) {
             VersionData v = VersionData::Current();
             v.vmods.push_back({"huge", big.substr(0, MAX_VERSION_FILE_BYTES), "1.0"});
             return VersionData::Save(d.worldName, v);
         }},
        {"base.dat", [&](Data& d) { return SaveEncodedText(IString((World(d.worldName) / "base.dat").string()), big); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        fs::remove_all(World("Bounded"));
        ASSERT_EQ(CreateWorld("Bounded", 99, 1), CreateWorldResult::CREATED);
        const fs::path path = World("Bounded") / c.file;
        const std::string before = ReadAll(path);
        Data d = Loaded("Bounded");
        bool written = true;
        const std::string log = Logged([&] { written = c.write(d); });
        EXPECT_FALSE(written);
        EXPECT_NE(log.find("Cannot save " + path.string()), std::string::npos) << log;
        EXPECT_TRUE(ReadAll(path) == before) << "the file on disk stands";
        std::vector<WorldListEntry> list;
        Logged([&] { list = ListWorlds(); });
        ASSERT_EQ(list.size(), 1u);
        EXPECT_FALSE(list[0].damaged) << list[0].problem;
        EXPECT_TRUE(list[0].data.repairs.empty());
    }
    fs::remove_all(World("Bounded"));
}

// Opening the world list reads version.dat and never writes it: a damaged one without a backup
// stays as it is (the world's next save replaces it), and one with a good backup, wrong types
// included, is kept aside as ".damaged" while the backup is read and put back. Either way the
// record holds the current version and what the file gave before its fault.
TEST_F(WorldDataTest, ADamagedVersionFileIsNeverWrittenByReading)
{
    const std::string good = R"({"vid": 11, "vname": "Old", "vmods": [{"id": "a", "displayName": "A", "version": "1.0"}]})";
    struct Case {
        const char* what;
        bool backup;
        std::string text; // written encoded; empty: the raw bytes below
        std::string raw;
        int vid;
        size_t mods;
    } cases[] = {
        {"a mod without version, no backup", false,
         R"({"vid": 10, "vname": "Old", "vmods": [{"id": "a", "displayName": "A", "version": "1.0"}, {"id": "gone", "displayName": "G"}]})",
         "", 10, 1},
        {"a version of the wrong type, no backup", false,
         R"({"vid": 10, "vmods": [{"id": "b", "displayName": "B", "version": 5}]})", "", 10, 0},
        {"a damaged container, no backup", false, "", "garbage", GAME_VERSION_ID, 0},
        {"text that is no JSON, no backup", false, "{\"vid\": 10,", "", GAME_VERSION_ID, 0},
        {"a version of the wrong type, good backup", true,
         R"({"vid": 10, "vmods": [{"id": "b", "displayName": "B", "version": 5}]})", "", 11, 1},
        {"a mod without version, good backup", true, R"({"vid": 10, "vmods": [{"id": "b"}]})", "", 11, 1},
        {"a damaged container, good backup", true, "", "garbage", 11, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(World("Ver"));
        ASSERT_EQ(CreateWorld("Ver", 0, 0), CreateWorldResult::CREATED);
        const IString path((World("Ver") / "version.dat").string());
        ASSERT_TRUE(SaveEncodedText(path, good));
        Logged([] { ListWorlds(); }); // the first read makes the backups
        ASSERT_TRUE(fs::exists(World("Ver") / "version.dat.bak"));
        if (!c.backup) fs::remove(World("Ver") / "version.dat.bak");
        if (c.raw.empty()) ASSERT_TRUE(SaveEncodedText(path, c.text));
        else KvTest::WriteAll(World("Ver") / "version.dat", c.raw);
        const std::string damaged = ReadAll(World("Ver") / "version.dat");
        const std::map<std::string, std::string> before = Snapshot(World("Ver"));

        std::vector<WorldListEntry> list;
        const std::string out = Logged([&] { list = ListWorlds(); });
        ASSERT_EQ(list.size(), 1u);
        const WorldListEntry& e = list[0];
        EXPECT_FALSE(e.damaged) << e.problem;
        EXPECT_TRUE(e.hasVersion);
        EXPECT_EQ(e.version.vid, c.vid);
        EXPECT_EQ(e.version.vmods.size(), c.mods);
        if (c.backup) {
            EXPECT_EQ(ReadEncodedText(path), good) << "the backup is put back";
            EXPECT_EQ(ReadEncodedText(IString(path.Str() + ".bak")), good) << "the backup stays good";
            EXPECT_EQ(ReadAll(World("Ver") / "version.dat.damaged"), damaged);
            EXPECT_EQ(e.version.vmods.at(0).id, "a");
        } else {
            EXPECT_NE(out.find("The version.dat file cannot be read correctly."), std::string::npos) << out;
            EXPECT_EQ(Snapshot(World("Ver")), before) << "reading wrote into the folder";
        }
    }
}

TEST_F(WorldDataTest, ModChecksNameMissingModsAndTooNewGameVersions)
{
    ASSERT_EQ(CreateWorld("Ver", 0, 0), CreateWorldResult::CREATED);
    const IString path((World("Ver") / "version.dat").string());
    ASSERT_TRUE(SaveEncodedText(path, R"({"vid": 11, "vname": "Old", "vmods": [
        {"id": "a", "displayName": "A", "version": "1.0"}]})"));
    VersionData v;
    Logged([&] { EXPECT_TRUE(VersionData::Load("Ver", v)); });
    ASSERT_EQ(v.vmods.size(), 1u);
    EXPECT_EQ(v.vid, 11);
    EXPECT_EQ(v.vname, "Old");

    // Mods no longer loaded are listed as missing; a game version of 13 is too new.
    ModCheckResult c = v.CheckMods();
    EXPECT_FALSE(c.ok);
    ASSERT_EQ(c.missingMods.size(), 1u);
    EXPECT_EQ(c.missingMods[0].id, "a");
    VersionData plain;
    plain.vid = 13;
    c = plain.CheckMods();
    EXPECT_FALSE(c.gameVersionOk);
    EXPECT_FALSE(c.ok);
}

TEST_F(WorldDataTest, AReloadedWorldSavesTheSameFileAgain)
{
    // Found by fuzzing: numbers with more digits than the JSON writer keeps, and keys with control
    // and non-UTF-8 bytes in the mod data. The first save rounds; after it the folder is stable.
    WriteBase("Stable", std::string("{\"name\": \"Stable\", \"daySpeed\": 2.1111111111111115, \"exData\": {\"\xf5&\x08") +
                            std::string(1, '\0') + "pa\x0c\x07\\\\\": [0, 2.11111111111111111111115, \"@x\"]}}");
    Data first = Loaded("Stable");
    ASSERT_TRUE(first.exData.IsObject());
    ASSERT_TRUE(first.Save());
    const std::string once = ReadAll(World("Stable") / "base.dat");
    Data second = Loaded("Stable");
    ASSERT_TRUE(second.Save());
    EXPECT_EQ(ReadAll(World("Stable") / "base.dat"), once);
    EXPECT_EQ(second.ToJson().Dump(), first.ToJson().Dump());
}

TEST(WorldModData, ModsWithoutASaverKeepTheirData)
{
    ModList mods;
    for (const char* id : {"Grovanthel", "quiet", "busy"}) {
        auto mod = std::make_unique<Mod>();
        mod->modId = id;
        mods.Append(std::move(mod));
    }
    // "Grovanthel" and "busy" have savers; "quiet" has none; "gone" is not loaded any more.
    const auto saver = [](const Mod& mod, Json& data) {
        if (mod.modId == "quiet") return false;
        data = Json::Load("{\"saved\": \"" + mod.modId + "\"}");
        return true;
    };
    Data d;
    d.exData = Json::Load(R"({"quiet": {"k": 1}, "gone": [1, 2], "busy": "old"})");
    d.CollectModData(&mods, saver);
    EXPECT_EQ(d.exData["quiet"].Dump(), Json::Load(R"({"k": 1})").Dump());
    EXPECT_EQ(d.exData["gone"].Dump(), Json::Load("[1, 2]").Dump());
    EXPECT_EQ(d.exData["busy"]["saved"].Dump(), Json("busy").Dump());
    EXPECT_EQ(d.exData["Grovanthel"]["saved"].Dump(), Json("Grovanthel").Dump());

    Data empty;
    empty.CollectModData(&mods, [](const Mod&, Json&) { return false; });
    EXPECT_TRUE(empty.exData.IsNull()) << "nothing saved, nothing made";
    empty.CollectModData(&mods, saver);
    EXPECT_TRUE(empty.exData.IsObject());
    EXPECT_FALSE(empty.exData.HasKey("quiet"));
    empty.CollectModData(nullptr, saver);
    EXPECT_TRUE(empty.exData.HasKey("busy"));
}
