/*
 * Tests how accounts are stored on disk and sent in packets, against a real accounts folder and a
 * small skins registry. SetUp wipes the folder and refills the global registry and old-id table,
 * so the numeric ids in the tests hold whatever ran before. The disk tests go through AccountUtils
 * and then look at the files directly, or plant files with WriteAccount and load them. Two rules
 * recur: a failed read leaves the passed account as it was, and a skin that cannot be resolved
 * becomes skin_22 and is not an error.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "players/account.h"
#include "content/modkind.h"
#include "content/nameidmapper.h"
#include "content/oldidtable.h"
#include "support/kvtestfiles.h"
#include "utils/kvfile.h"
#include "utils/kvbytestream.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"
#include "world/encodedfile.h"

using Kelvane::IString;
using Kelvane::Json;
using KvTest::Logged;

namespace fs = std::filesystem;

namespace {

// A skins registry of three names (ids 1-3) and an old-id table that maps old skin 3 to id 2.
class AccountTest : public testing::Test {
protected:
    void SetUp() override
    {
        folder = fs::path(Kelvane::File::GetPersistentDataPath().Str()) / "accounts";
        // Files stay on disk after a test, since TearDown clears only the tables; removing the
        // folder here keeps one test's accounts and backups from reaching the next.
        fs::remove_all(folder);
        NameIdMapper& skins = RootRegistry(ModKind::SKIN);
        // Ids follow the order of registration after the clear, so reordering these names would
        // break the tests that expect skin_red as 3 and skin_22 as 2.
        skins.Clear();
        skins.Register("skin_1");
        skins.Register("skin_22");
        skins.Register("skin_red");
        g_oldIdTable.Clear();
        g_oldIdTable.LoadFromJson(Json::Load(R"({"skins": [["skin_1", 0], ["skin_22", 3]]})"), "oldIDs.json");
    }
    void TearDown() override
    {
        // Both tables are global to the process, so they are emptied for whatever test runs next.
        RootRegistry(ModKind::SKIN).Clear();
        g_oldIdTable.Clear();
    }
    void WriteAccount(const std::string& fileName, const std::string& json)
    {
        // SetUp has deleted the folder, so a test's first write has to make it again.
        fs::create_directories(folder);
        // A failed ASSERT returns from this helper only; the calling test goes on.
        ASSERT_TRUE(WorldNS::SaveEncodedText(IString((folder / fileName).string()), json));
    }
    fs::path folder;
};

} // namespace

TEST_F(AccountTest, SavedAccountsLoadBackWithTheirSkinByName)
{
    Account a;
    a.name = "Ann";
    a.skinId = 3;
    a.data = Json::Load(R"({"hp": 5})");
    EXPECT_EQ(AccountUtils::Create(a), CreateAccountResult::CREATED);
    EXPECT_TRUE(fs::exists(folder / "Ann.dat"));
    const Json stored = Json::Load(WorldNS::ReadEncodedText(IString((folder / "Ann.dat").string())));
    EXPECT_EQ(stored.Get("skinId").ToString(), "skin_red") << "skins are stored by name";

    Account r;
    ASSERT_TRUE(AccountUtils::Load("Ann", r));
    EXPECT_EQ(r.name.Str(), "Ann");
    EXPECT_EQ(r.skinId, 3);
    EXPECT_EQ(r.data, a.data);

    Account fresh;
    fresh.name = "Nil";
    // An account that never had data set must come back with null data, not with an empty object.
    ASSERT_TRUE(AccountUtils::Save(fresh));
    Account n;
    ASSERT_TRUE(AccountUtils::Load("Nil", n));
    EXPECT_TRUE(n.data.IsNull());
    // The loads above leave .bak files beside the .dat files; the list must name an account once
    // and without its extension.
    EXPECT_EQ(AccountUtils::List(), (std::vector<std::string>{"Ann", "Nil"}));
}

TEST_F(AccountTest, SkinsThatNoLongerExistFallBackToTheDefault)
{
    // A string is looked up by name in the registry, a number in the old-id table, never directly
    // as a current id. So 0 gives skin_1 and id 1, while 1 has no row and gives the default 2,
    // although 1 is a current id.
    struct Case {
        const char* json;
        int skin;
    };
    // skin_22 is id 2; old id 3 maps to skin_22 as well, old id 0 to skin_1, old 1 to nothing.
    for (const Case& c : {Case{R"({"name": "x", "skinId": "skin_of_a_removed_mod"})", 2}, Case{R"({"skinId": 0})", 1},
                          Case{R"({"skinId": 1})", 2}, Case{R"({"skinId": 99})", 2}, Case{R"({"skinId": -4})", 2},
                          Case{R"({"skinId": [1]})", 2}, Case{R"({"skinId": "skin_red"})", 3}}) {
        SCOPED_TRACE(c.json);
        WriteAccount("x.dat", c.json);
        Account a;
        bool ok = false;
        Logged([&] { ok = AccountUtils::Load("x", a); });
        // An unknown skin must not cost the player the account: the load still succeeds.
        EXPECT_TRUE(ok);
        EXPECT_EQ(a.skinId, c.skin);
    }
    // Keys that are absent leave the account as it was.
    WriteAccount("y.dat", R"({"skinId": "skin_red"})");
    Account kept;
    kept.data = Json(7);
    ASSERT_TRUE(AccountUtils::Load("y", kept));
    EXPECT_EQ(kept.data.ToInt(), 7);
    // The name is the one a new Account starts with; it is not taken from the file name y.
    EXPECT_EQ(kept.name.Str(), "default");
}

TEST_F(AccountTest, OneAccountPerNameWhateverItsCase)
{
    Account a;
    a.name = "Bob";
    ASSERT_EQ(AccountUtils::Create(a), CreateAccountResult::CREATED);
    Account b;
    b.name = "bOB";
    EXPECT_EQ(AccountUtils::Create(b), CreateAccountResult::EXISTS);
    EXPECT_TRUE(AccountUtils::Exists("BOB"));
    // A save under another case writes the one existing file.
    b.skinId = 3;
    ASSERT_TRUE(AccountUtils::Save(b));
    // The file keeps the spelling it was created with, so saving as bOB adds no second entry.
    EXPECT_EQ(AccountUtils::List(), std::vector<std::string>{"Bob"});
    Account r;
    ASSERT_TRUE(AccountUtils::Load("bob", r));
    EXPECT_EQ(r.skinId, 3);

    // Removal takes the backup with it, so the account does not come back from it.
    EXPECT_TRUE(fs::exists(folder / "Bob.dat.bak"));
    // Load falls back to the backup when the main file is gone, so deleting Bob.dat alone would
    // leave the account loadable.
    AccountUtils::Remove("BOB");
    EXPECT_FALSE(fs::exists(folder / "Bob.dat"));
    EXPECT_FALSE(fs::exists(folder / "Bob.dat.bak"));
    Account gone;
    Logged([&] { EXPECT_FALSE(AccountUtils::Load("Bob", gone)); });
}

// Files that differ in letter case alone (made outside the game): the name as given reads its own
// file; another case still finds one of them.
TEST_F(AccountTest, TheNameAsGivenReadsItsOwnFileFirst)
{
    // The two files can exist side by side only where the file system tells case apart; elsewhere
    // the second write would replace the first.
    WriteAccount("amy.dat", R"({"name": "amy", "skinId": "skin_red"})");
    WriteAccount("AMY.dat", R"({"name": "AMY"})");
    for (const char* name : {"amy", "AMY"}) {
        SCOPED_TRACE(name);
        EXPECT_EQ(AccountUtils::FilePath(name).Str(), AccountUtils::AccountsFolder().Str() + "/" + name + ".dat");
        Account read;
        ASSERT_TRUE(AccountUtils::Load(name, read));
        EXPECT_EQ(read.name.Str(), name);
    }
    const std::string other = AccountUtils::FilePath("Amy").Str();
    // Either file will do, so callers must not count on which one a third spelling finds.
    EXPECT_TRUE(other == AccountUtils::AccountsFolder().Str() + "/amy.dat" ||
                other == AccountUtils::AccountsFolder().Str() + "/AMY.dat")
        << other;
    // A folder under the exact name is not the account's file.
    fs::create_directories(folder / "Zed.dat");
    WriteAccount("zed.dat", R"({"name": "zed"})");
    EXPECT_EQ(AccountUtils::FilePath("Zed").Str(), AccountUtils::AccountsFolder().Str() + "/zed.dat");
}

TEST_F(AccountTest, NamesCannotReachOutsideTheAccountsFolder)
{
    const fs::path base = folder.parent_path();
    // This file sits just above the accounts folder, where "../victim" plus ".dat" would lead. Its
    // unchanged content at the end shows that neither Save nor Remove followed the path.
    KvTest::WriteAll(base / "victim.dat", "keep");
    for (const std::string name : {"../victim", "..", "a/b", "", "x\\y", "trailing "}) {
        SCOPED_TRACE(name);
        Account a;
        a.name = IString(name);
        EXPECT_EQ(AccountUtils::Create(a), CreateAccountResult::INVALID_NAME);
        Logged([&] { EXPECT_FALSE(AccountUtils::Save(a)); });
        AccountUtils::Remove(name);
        Account r;
        EXPECT_FALSE(AccountUtils::Load(name, r));
    }
    EXPECT_EQ(KvTest::ReadAll(base / "victim.dat"), "keep");
}

TEST_F(AccountTest, DamagedOrEmptyFilesDoNotLoad)
{
    fs::create_directories(folder);
    KvTest::WriteAll(folder / "bad.dat", "not an encoded file");
    Account a;
    // 9 is a marker that no file here contains, so any write to the account during the failed load
    // would show.
    a.skinId = 9;
    Logged([&] { EXPECT_FALSE(AccountUtils::Load("bad", a)); });
    EXPECT_EQ(a.skinId, 9) << "a failed load leaves the account unchanged";
    // Unlike bad.dat this file is properly encoded, but its text is empty, which is refused too.
    WriteAccount("empty.dat", "");
    EXPECT_FALSE(AccountUtils::Load("empty", a));
    // A malformed text with a good backup reads the backup.
    WriteAccount("m.dat", R"({"skinId": "skin_red"})");
    // This good load makes the backup that the load after the damage depends on.
    ASSERT_TRUE(AccountUtils::Load("m", a));
    WriteAccount("m.dat", R"({"skinId": )");
    Account m;
    Logged([&] { EXPECT_TRUE(AccountUtils::Load("m", m)); });
    // A new Account starts with skin 1, so 3 can only have come from the backup.
    EXPECT_EQ(m.skinId, 3);
}

TEST_F(AccountTest, TheJoinLoadNeverThrowsAndTellsAMissingFileFromABadOne)
{
    Account a;
    a.skinId = 3;
    a.name = "Ann";
    ASSERT_TRUE(AccountUtils::Save(a));
    fs::create_directories(folder);
    KvTest::WriteAll(folder / "bad.dat", "not an encoded file");
    struct Row {
        const char* name;
        AccountLoadResult result;
    } rows[] = {
        {"Ann", AccountLoadResult::LOADED},
        {"ann", AccountLoadResult::LOADED},
        {"Nobody", AccountLoadResult::MISSING},
        {"../Ann", AccountLoadResult::MISSING},
        {"", AccountLoadResult::MISSING},
        {"bad", AccountLoadResult::UNREADABLE},
    };
    // Names that are not allowed, such as "../Ann" and the empty one, count as MISSING; UNREADABLE
    // is for a file that is there but cannot be decoded.
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Account read;
        // 77 is in no file, so it shows whether TryLoad touched the account.
        read.skinId = 77;
        AccountLoadResult result = AccountLoadResult::LOADED;
        Logged([&] { result = AccountUtils::TryLoad(r.name, read); });
        EXPECT_EQ(result, r.result);
        EXPECT_EQ(read.skinId, r.result == AccountLoadResult::LOADED ? 3 : 77) << "unchanged unless loaded";
    }
    // A main file lost with its backup left is read from the backup.
    ASSERT_TRUE(AccountUtils::Load("Ann", a)); // makes the backup
    fs::remove(folder / "Ann.dat");
    Account back;
    Logged([&] { EXPECT_EQ(AccountUtils::TryLoad("Ann", back), AccountLoadResult::LOADED); });
    EXPECT_EQ(back.skinId, 3);
}

TEST_F(AccountTest, ThePacketFormHasItsLayoutAndReadsBack)
{
    Account a;
    a.name = "Bob";
    a.skinId = 2;
    a.data = Json::Load(R"({"coins": 12, "tags": ["a", "b"]})");
    Kelvane::ByteStream s;
    a.WriteToPacket(s);
    Kelvane::ByteStream expected;
    // The name's length 3 and its letters, then 0 and 2 for skin id 2; the data follows in
    // FlatJson form.
    for (int b : {3, int('B'), int('o'), int('b'), 0, 2}) expected.Write(static_cast<uint8_t>(b));
    Kelvane::FlatJson::Write(a.data, expected);
    ASSERT_EQ(s.Count(), expected.Count());
    // The strings are built with an explicit length because the bytes contain zeros, which would
    // end a C string early.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s.Data()), s.Count()),
              std::string(reinterpret_cast<const char*>(expected.Data()), expected.Count()));
    Account r;
    r.ReadFromPacket(s);
    EXPECT_EQ(r.name.Str(), "Bob");
    EXPECT_EQ(r.skinId, 2);
    EXPECT_EQ(r.data, a.data);
    // Nothing may be left over, or whatever follows the account in a packet would be read from the
    // wrong place.
    EXPECT_EQ(s.ReadableCount(), 0u);
}

TEST_F(AccountTest, APacketAccountIsReadWholeOrNotAtAll)
{
    Account a;
    a.name = "Bob";
    a.skinId = 3;
    a.data = Json::Load(R"({"k": [1, 2, 3]})");
    Kelvane::ByteStream whole;
    a.WriteToPacket(whole);
    const std::string bytes(reinterpret_cast<const char*>(whole.Data()), whole.Count());
    // Cuts the packet at every length short of the whole, from 0 up, so the end falls inside the
    // name, the skin id and the data in turn.
    for (size_t n = 0; n < bytes.size(); ++n) {
        Kelvane::ByteStream cut;
        if (n) cut.AddBatch(bytes.data(), static_cast<unsigned>(n));
        Account r;
        r.name = "kept";
        EXPECT_ANY_THROW(r.ReadFromPacket(cut)) << n;
        EXPECT_EQ(r.name.Str(), "kept") << n;
        // The packet carries skin 3 and a new Account has 1, so 1 shows that the skin was not
        // stored before the data had been read.
        EXPECT_EQ(r.skinId, 1) << n;
    }
    // Skin ids from the wire that name no skin become the default skin (skin_22 is id 2).
    for (int skin : {0, -1, 4, 1 << 30}) {
        // The registry holds ids 1 to 3, so 0 and -1 lie below it and 4 just past its end. Writing
        // does not refuse them; the reader replaces them.
        Account w;
        w.skinId = skin;
        Kelvane::ByteStream s;
        w.WriteToPacket(s);
        Account r;
        r.ReadFromPacket(s);
        // The fallback 2 differs from a new Account's 1, so the check also fails if the reader
        // merely leaves the skin alone.
        EXPECT_EQ(r.skinId, 2) << skin;
    }
}
