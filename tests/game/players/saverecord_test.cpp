// The player file: its JSON forms (every key written; wrong types, maxima, dying and the older
// text form read), its bytes (mode 2, the flat payload), writing it whole, reading it with its
// backup, and what a file that cannot be read leaves behind.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include "game/players/playeritemsfixture.h"
#include "items/inventory.h"
#include "players/playerentity.h"
#include "players/playerserver.h"
#include "players/saverecord.h"
#include "support/kvtestfiles.h"
#include "utils/kvflatjson.h"
#include "world/encodedfile.h"
#include "world/worlddata.h"

using namespace PlayerNS;
using Kelvane::ByteStream;
using Kelvane::IString;
using Kelvane::Json;
using KvTest::Logged;

namespace fs = std::filesystem;

namespace {

// SetUp and TearDown delete this world's whole folder, so the name must not be that of a world
// whose data matters.
const char* const WORLD = "PlayerFileWorld";

// Built from WorldFolder, so the tests look where the game code keeps the world. Its parent is the
// world's own folder, which the fixture clears.
fs::path PlayersFolder() { return fs::path(WorldNS::Data::WorldFolder(WORLD).Str()) / "players"; }

class PlayerFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The world's folder goes as a whole, so nothing left by an earlier, broken-off run can
        // pass for a result. The players folder is then made by hand, as several tests put files
        // there before SaveToFile is ever called.
        fs::remove_all(PlayersFolder().parent_path());
        fs::create_directories(PlayersFolder());
    }
    void TearDown() override { fs::remove_all(PlayersFolder().parent_path()); }

    // The path is put together here without SaveRecord::FilePath, so the tests check the disk on
    // their own account. Backups and damaged copies append to the full name, as in Ann.dat.bak.
    static fs::path File(const std::string& name) { return PlayersFolder() / (name + ".dat"); }

    // The JSON a file's payload holds.
    static Json PayloadJson(const std::string& name)
    {
        // Reads the container only, past SaveRecord's own reading, so a key lost in writing cannot
        // be hidden by a default in LoadFile. The mode is checked with EXPECT because ASSERT
        // cannot be used in a function that returns a value.
        ByteStream payload;
        const int mode = WorldNS::ReadEncodedStream(IString(File(name).string()), payload);
        EXPECT_EQ(mode, 2);
        return Kelvane::FlatJson::Read(payload);
    }

    // A file of the given mode around a payload, as the encoded container lays it out.
    static void WriteEncoded(const std::string& name, int mode, const ByteStream& payload)
    {
        // The order is fixed: version tag, mode, count of scrambled bytes, then those bytes. The
        // mode tells the reader which form the payload has, so it must fit what the caller passes:
        // 1 for text, 2 for flat. A failed ASSERT here ends this helper but not the calling test.
        ByteStream body;
        WorldNS::WriteVersionDetectorTag(body);
        body.WriteInt32(mode);
        const ByteStream scrambled = WorldNS::ScrambleBytes(payload);
        body.WriteVarUInt(scrambled.Count());
        body.AddBatch(scrambled.Data(), scrambled.Count());
        ASSERT_TRUE(WorldNS::SaveSizedFile(IString(File(name).string()), body));
    }

    // Runs LoadFile inside Logged and carries the result out through the captured variable; the
    // log text itself is dropped. Tests that need the fromBackup flag call LoadFile directly.
    static SaveRecord::LoadResult Load(const std::string& name, SaveRecord& r, std::string* reason = nullptr)
    {
        SaveRecord::LoadResult result = SaveRecord::LoadResult::MISSING;
        Logged([&] { result = r.LoadFile(IString(WORLD), IString(name), reason); });
        return result;
    }
};

// A record with differing values, so that two swapped fields would show in a comparison. Both
// maxima lie above 100, because smaller ones are raised on reading and the JSON read back would no
// longer equal the JSON written. The inventories and dying stay unset.
SaveRecord Filled()
{
    SaveRecord r;
    r.name = "Ann";
    r.x.Set(12.5);
    r.y.Set(-3.0);
    r.isSpawning.Set(false);
    r.hasSpawn.Set(true);
    r.spawnXi.Set(40);
    r.spawnYi.Set(-50);
    r.health.Set(77);
    r.maxHealth.Set(250);
    r.mana.Set(5);
    r.maxMana.Set(120);
    r.foodSaturation.Set(3);
    r.hunger.Set(60);
    r.expLevel.Set(4);
    r.remainExp.Set(9);
    r.gameMode.Set(1);
    r.commandGameMode.Set(2);
    r.op.Set(3);
    r.buffs.Set(Json::MakeArray());
    r.advancements.Set(Json::Load(R"(["first_steps"])"));
    r.scriptData.Set(Json::Load(R"({"__global": {"m": {"gold": 7}}})"));
    return r;
}

} // namespace

// Checks the round trip from both ends: the raw payload for its keys, then a second record for its
// values.
TEST_F(PlayerFileTest, AWrittenFileReadsBackEveryFieldAndHoldsEveryKey)
{
    const SaveRecord r = Filled();
    bool saved = false;
    Logged([&] { saved = r.SaveToFile(IString(WORLD)); });
    ASSERT_TRUE(saved);
    ASSERT_TRUE(SaveRecord::Exists(IString(WORLD), IString("Ann")));

    const Json j = PayloadJson("Ann");
    for (const char* key : {"x", "y", "isSpawning", "hasSpawn", "spawnXi", "spawnYi", "hp", "maxHp", "mana", "maxMana",
                            "foodSaturation", "hunger", "expLevel", "remainExp", "gameMode", "commandGameMode", "op",
                            "buffs", "advancements", "backpack", "equipment", "ender", "trash", "mouse", "tagData"})
        EXPECT_TRUE(j.HasKey(key)) << key;
    // Together with the loop over the 25 names this also proves that no other key is written.
    // Neither the player's name nor dying has a key of its own.
    EXPECT_EQ(j.Size(), 25);
    EXPECT_EQ(j["hp"].ToInt(), 77);
    EXPECT_EQ(j["tagData"]["__global"]["m"]["gold"].ToInt(), 7);

    SaveRecord back;
    ASSERT_EQ(Load("Ann", back), SaveRecord::LoadResult::LOADED);
    // The name comes from the argument of LoadFile, since the payload does not hold it.
    EXPECT_EQ(back.name.Str(), "Ann");
    // Records are compared by their JSON form, which covers all the written keys at once; the
    // checks after it look at the present flags, which that form does not show.
    EXPECT_EQ(back.ToJson(), r.ToJson());
    EXPECT_TRUE(back.maxHealth.present);
    EXPECT_EQ(back.spawnYi.value, -50);
    EXPECT_TRUE(back.scriptData.present);

    // Saving again writes the same payload.
    const std::string first = KvTest::ReadAll(File("Ann"));
    // Equal bytes need both a reading that loses nothing and a writing whose order does not vary.
    // The ASSERT leaves only the lambda when it fails; the comparison after it still runs.
    Logged([&] { ASSERT_TRUE(back.SaveToFile(IString(WORLD))); });
    EXPECT_EQ(KvTest::ReadAll(File("Ann")), first);
}

// The file's payload is written without a tree of the whole record: it decodes to the record's
// JSON form, and without inventory forms it is byte for byte what encoding that form gives. Forms
// that share one document of nothing else (a capture's) lend it their data whole, first.
TEST(SaveRecordJsonTest, TheFlatPayloadIsTheEncodedJsonForm)
{
    SaveRecord fresh;
    const SaveRecord full = Filled();
    SaveRecord dying = Filled();
    // Dying is set while isSpawning is false, so the flat encoder must make the same change as
    // ToJson, which writes such a player as spawning.
    dying.isSpawning.Set(false);
    dying.dying.Set(true);
    // A default SaveField is one that is not present, so this puts script data and buffs back to
    // unset and tests their empty values in both encoders.
    dying.scriptData = SaveField<Json>();
    dying.buffs = SaveField<Json>();
    // The form is loaded by itself, so its document holds nothing but the backpack. That is the
    // condition for its data being taken whole.
    dying.backpack.Set(Json::Load(
        R"({"slotCount": 50, "stacks": [{"index": 3, "stack": {"id": "ruby", "stackSize": 5, "durable": 2.5}}]})"));
    // With the ender form added there are two forms from two documents. Neither is lent whole, so
    // this record's bytes must again match the plain encoding.
    SaveRecord mixed = dying;
    mixed.ender.Set(Json::Load(R"({"slotCount": 30, "stacks": []})"));
    // The list type is spelled out because the pointers differ in constness and a bare braced list
    // could not deduce one type.
    for (const SaveRecord* r : std::initializer_list<const SaveRecord*>{&fresh, &full, &dying, &mixed}) {
        Kelvane::ByteStream tree, flat;
        Kelvane::FlatJson::Write(r->ToJson(), tree);
        Kelvane::FlatJson codec;
        r->EncodeFlat(codec);
        // Holds for all four records, whatever the byte layout: decoding the codec gives the same
        // tree as ToJson.
        EXPECT_EQ(codec.Value(), r->ToJson());
        codec.WriteStreams(flat);
        // Skips the byte comparison for the dying record only. Its backpack data lead the stream,
        // so the bytes differ from the tree's encoding although the decoded value is the same.
        if (r->backpack.present && r != &mixed) continue;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(flat.Data()), flat.Count()),
                  std::string(reinterpret_cast<const char*>(tree.Data()), tree.Count()));
    }
    // A capture's forms, and one form of its own document, are taken whole: their data lead the
    // file's.
    Entity p;
    // Capture builds the inventory forms itself, unlike the record above whose form was parsed
    // from text. An untouched Entity is enough, as only the layout matters here.
    SaveRecord captured;
    captured.Capture(p);
    for (const SaveRecord* r : {&dying, &captured}) {
        Kelvane::FlatJson codec;
        r->EncodeFlat(codec);
        EXPECT_EQ(codec.Value(), r->ToJson());
        const Kelvane::ByteStream& formData = r->backpack.document->Data();
        // Must be an ASSERT: the next line reads formData.Count() bytes from the start of the
        // codec's data and would run past the end if there were fewer.
        ASSERT_GE(codec.Data().Count(), formData.Count());
        EXPECT_EQ(std::vector<uint8_t>(codec.Data().Data(), codec.Data().Data() + formData.Count()), formData.Buffer());
        // The captured record must also share one document between its forms, and that document
        // must hold data; with no data the prefix comparison above would hold for anything.
        if (r == &captured) {
            EXPECT_EQ(r->mouse.document, r->backpack.document) << "one document for the five";
            EXPECT_GT(formData.Count(), 0u);
        }
    }
}

// Nothing but the name is set, so each value in the file is the writer's empty one: 0 for a
// number, false for a flag, an empty array for buffs, null for script data. The key count stays
// 25, the same as for a filled record.
TEST_F(PlayerFileTest, AFreshRecordWritesEveryKeyWithItsEmptyValue)
{
    SaveRecord r;
    r.name = "Bo";
    Logged([&] { ASSERT_TRUE(r.SaveToFile(IString(WORLD))); });
    const Json j = PayloadJson("Bo");
    EXPECT_EQ(j.Size(), 25);
    EXPECT_EQ(j["hp"].ToInt(), 0);
    EXPECT_TRUE(j["buffs"].IsArray());
    EXPECT_TRUE(j["tagData"].IsNull());
    EXPECT_FALSE(j["isSpawning"].ToBool());
}

// A field counts as present as soon as its key is there, even if the value is of the wrong type
// and falls back to zero or false. Null tagData is the exception and leaves the field absent.
TEST(SaveRecordJsonTest, KeysOfWrongTypesReadAsFalseOrZeroAndStillCount)
{
    SaveRecord r;
    // Fractions are cut toward zero, so 12.9 gives 12 and -3.7 gives -3. Numbers beyond the int32
    // range stop at its ends, so 1e30 gives the largest value. The number 1 is no boolean, so
    // isSpawning reads false.
    r.FromJson(Json::Load(R"({"x": "far", "y": 7, "isSpawning": 1, "hasSpawn": true, "hp": 12.9, "mana": -3.7,
                              "expLevel": 1e30, "remainExp": -1e30, "hunger": "full", "op": [1], "tagData": null})"));
    EXPECT_TRUE(r.x.present);
    EXPECT_EQ(r.x.value, 0.0);
    EXPECT_EQ(r.y.value, 7.0);
    EXPECT_TRUE(r.isSpawning.present);
    EXPECT_FALSE(r.isSpawning.value);
    EXPECT_TRUE(r.hasSpawn.value);
    EXPECT_EQ(r.health.value, 12);
    EXPECT_EQ(r.mana.value, -3);
    EXPECT_EQ(r.expLevel.value, std::numeric_limits<int32_t>::max());
    EXPECT_EQ(r.remainExp.value, std::numeric_limits<int32_t>::min());
    EXPECT_TRUE(r.hunger.present);
    EXPECT_EQ(r.hunger.value, 0);
    EXPECT_EQ(r.op.value, 0);
    EXPECT_FALSE(r.gameMode.present);
    EXPECT_FALSE(r.scriptData.present) << "null script data run no Load hook";
}

// The entity starts at 77, a value no reading could give, so the result tells whether Apply wrote
// to it. With maxHp 50 it ends at 100, with 250 at 250. The text "many" reads as 0 and is then
// raised to 100. Without the key 77 stays, although it is below 100.
TEST(SaveRecordJsonTest, MaximaBelow100AreRaisedAndOnlyPresentOnesApply)
{
    struct Case {
        const char* json;
        bool present;
        int32_t maxHp;
    } cases[] = {
        {R"({"maxHp": 50})", true, 100},
        {R"({"maxHp": 250})", true, 250},
        {R"({"maxHp": 0})", true, 100},
        {R"({"maxHp": "many"})", true, 100},
        {R"({})", false, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.json);
        SaveRecord r;
        r.FromJson(Json::Load(c.json));
        EXPECT_EQ(r.maxHealth.present, c.present);
        Entity p;
        p.maxHealth = 77;
        r.Apply(p);
        EXPECT_EQ(p.maxHealth, c.maxHp);
    }
}

// Dying is not stored as such: it is folded into isSpawning on writing. After reading, only the
// spawning flag is left, and JoinsSpawning makes the player come in through a spawn.
TEST(SaveRecordJsonTest, APlayerSavedWhileDyingIsWrittenSpawning)
{
    Entity p;
    p.dying = 1;
    SaveRecord r;
    r.Capture(p);
    EXPECT_TRUE(r.ToJson()["isSpawning"].ToBool());
    SaveRecord back;
    back.FromJson(r.ToJson());
    EXPECT_TRUE(back.JoinsSpawning());
    EXPECT_FALSE(back.dying.present);
}

TEST(SaveRecordJsonTest, PositionsThatAreNotFiniteReadAsZero)
{
    // Only a flat payload can carry them; a player is never placed nowhere.
    for (double bad : {std::nan(""), std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
        // The tree is filled by hand because JSON text has no way to write NaN or infinity. The
        // good y shows that one bad coordinate does not take the other with it.
        Json j = Json::MakeObject();
        j["x"] = bad;
        j["y"] = 5.0;
        SaveRecord r;
        r.FromJson(j);
        EXPECT_EQ(r.x.value, 0.0) << bad;
        EXPECT_EQ(r.y.value, 5.0);
    }
}

// The older form names its advancements "advances", and the reader puts them in the same field.
// The number rules are those of the newer form: 40.5 is cut to 40, and a maxMana of 20 is raised
// to 100.
TEST(SaveRecordJsonTest, TheOlderTextFormReadsAdvancesAndIgnoresTrashAndTagData)
{
    SaveRecord r;
    ASSERT_TRUE(r.FromLegacyText(
        R"({"x": 3, "hp": 40.5, "maxMana": 20, "advances": ["a"], "trash": [[0, null]], "tagData": {"__global": {}}})"));
    EXPECT_EQ(r.x.value, 3.0);
    EXPECT_EQ(r.health.value, 40);
    EXPECT_EQ(r.maxMana.value, 100);
    EXPECT_TRUE(r.advancements.present);
    EXPECT_EQ(r.advancements.value, Json::Load(R"(["a"])"));
    EXPECT_FALSE(r.trash.present);
    EXPECT_FALSE(r.scriptData.present);
    // Text that parses but is no object is refused just like text that does not parse.
    EXPECT_FALSE(SaveRecord().FromLegacyText("[1, 2]"));
    EXPECT_FALSE(SaveRecord().FromLegacyText("not json"));
}

// Mode 1 in the container is what sends LoadFile to the text reader; the caller passes nothing
// that says which form the file has.
TEST_F(PlayerFileTest, AnOlderTextFileIsRead)
{
    ByteStream payload;
    WorldNS::WriteTextPayload(payload, R"({"x": 64, "y": 32, "hp": 9, "advances": ["b"]})");
    WriteEncoded("Old", 1, payload);
    SaveRecord r;
    ASSERT_EQ(Load("Old", r), SaveRecord::LoadResult::LOADED);
    EXPECT_EQ(r.x.value, 64.0);
    EXPECT_EQ(r.health.value, 9);
    EXPECT_EQ(r.advancements.value, Json::Load(R"(["b"])"));
}

// MISSING is kept apart from UNREADABLE so that a player without a file can start anew, while one
// whose file is broken is not taken for new. The record's fields stay absent.
TEST_F(PlayerFileTest, AMissingFileIsANewPlayer)
{
    SaveRecord r;
    EXPECT_FALSE(SaveRecord::Exists(IString(WORLD), IString("Nobody")));
    EXPECT_EQ(Load("Nobody", r), SaveRecord::LoadResult::MISSING);
    EXPECT_FALSE(r.x.present);
    EXPECT_FALSE(r.Load(IString(WORLD), IString("Nobody")));
    // No name that cannot be a file is looked for.
    EXPECT_EQ(Load("../Nobody", r), SaveRecord::LoadResult::MISSING);
}

// Each damage starts from a good file with a good backup and must end with both in place again, as
// the next one builds on them.
TEST_F(PlayerFileTest, ADamagedFileIsReadFromItsBackupAndKeptAside)
{
    SaveRecord r = Filled();
    Logged([&] { ASSERT_TRUE(r.SaveToFile(IString(WORLD))); });
    SaveRecord first;
    ASSERT_EQ(Load("Ann", first), SaveRecord::LoadResult::LOADED);
    ASSERT_TRUE(fs::exists(File("Ann").string() + ".bak")) << "reading keeps the good content as the backup";
    const std::string good = KvTest::ReadAll(File("Ann"));

    // Damages a file may take: cut short, a payload that is no whole record, garbage.
    ByteStream notAnObject;
    // A well-formed flat payload in a valid container, so only the check that the record is an
    // object can refuse it.
    Kelvane::FlatJson::Write(Json::Load("[1, 2]"), notAnObject);
    ByteStream trailing;
    Kelvane::FlatJson::Write(r.ToJson(), trailing);
    // Four bytes after a complete record: the reader must insist that the payload is used up, not
    // merely that a record could be decoded.
    trailing.WriteInt32(7);
    struct Damage {
        const char* what;
        std::function<void()> make;
    } damages[] = {
        {"cut short", [&] { KvTest::WriteAll(File("Ann"), good.substr(0, good.size() / 2)); }},
        {"no object", [&] { WriteEncoded("Ann", 2, notAnObject); }},
        {"bytes after the record", [&] { WriteEncoded("Ann", 2, trailing); }},
        {"garbage", [&] { KvTest::WriteAll(File("Ann"), std::string(300, '\x7f')); }},
        {"gone", [&] { fs::remove(File("Ann")); }},
        // A whole file followed by bytes its count does not name, or by nothing up to past the
        // store's bound: neither is read as the record.
        {"bytes after the file's body", [&] { KvTest::WriteAll(File("Ann"), good + "tail"); }},
        {"past its bound", [&] {
             // Growing the file fills it with zero bytes to one past the bound, so the record at
             // its start is still whole and only the size speaks against it.
             KvTest::WriteAll(File("Ann"), good);
             fs::resize_file(File("Ann"), WorldNS::MAX_STORE_FILE_BYTES + 1);
         }},
    };
    for (const Damage& d : damages) {
        SCOPED_TRACE(d.what);
        // Copies set aside in the round before are removed first, so the check at the end proves
        // that this round made its own.
        for (const auto& e : fs::directory_iterator(PlayersFolder()))
            if (e.path().string().find(".damaged") != std::string::npos) fs::remove(e.path());
        d.make();
        // True even in the "gone" round, where only the backup is left: a player with a backup
        // still counts as existing.
        ASSERT_TRUE(SaveRecord::Exists(IString(WORLD), IString("Ann")));
        SaveRecord back;
        ASSERT_EQ(Load("Ann", back), SaveRecord::LoadResult::LOADED);
        EXPECT_EQ(back.ToJson(), r.ToJson());
        EXPECT_EQ(KvTest::ReadAll(File("Ann")), good) << "the backup is put back in the file's place";
        // With the file gone there was nothing to set aside, so no damaged copy is asked for.
        if (std::string(d.what) != "gone") {
            EXPECT_TRUE(fs::exists(File("Ann").string() + ".damaged"));
        }
    }
}

// A file saved before it was ever read (a new player's first leave) gets a backup with its first
// save, which later saves leave alone: a damage before the player's next visit is read from it,
// and the read says so.
TEST_F(PlayerFileTest, AFileSavedBeforeItWasReadHasTheBackupOfItsFirstSave)
{
    // No LoadFile runs before the damage, so the backup seen here can only come from saving.
    SaveRecord r = Filled();
    Logged([&] { ASSERT_TRUE(r.SaveToFile(IString(WORLD))); });
    EXPECT_TRUE(SaveRecord::HasBackup(IString(WORLD), IString("Ann")));
    const std::string first = KvTest::ReadAll(File("Ann"));
    EXPECT_EQ(KvTest::ReadAll(File("Ann").string() + ".bak"), first);
    SaveRecord later = r;
    // One changed field is enough to make the second file differ from the first, and so from the
    // backup.
    later.health.Set(3);
    Logged([&] { ASSERT_TRUE(later.SaveToFile(IString(WORLD))); });
    EXPECT_NE(KvTest::ReadAll(File("Ann")), first);
    EXPECT_EQ(KvTest::ReadAll(File("Ann").string() + ".bak"), first) << "a later save leaves the backup";

    // Damaged before any read: the first save is what is left.
    KvTest::WriteAll(File("Ann"), "damaged");
    bool fromBackup = false;
    SaveRecord back;
    Logged([&] { EXPECT_EQ(back.LoadFile(IString(WORLD), IString("Ann"), nullptr, &fromBackup), SaveRecord::LoadResult::LOADED); });
    EXPECT_TRUE(fromBackup);
    // Equals the first record and not the later one: health is 77 again, and the change to 3 is
    // lost with the damaged file.
    EXPECT_EQ(back.ToJson(), r.ToJson());
    EXPECT_EQ(KvTest::ReadAll(File("Ann").string() + ".damaged"), "damaged");
    // A whole file reads as itself.
    SaveRecord again;
    // The flag still holds true from the load before, so the false below shows that LoadFile sets
    // it on a normal read too. It also shows that the restored file is sound.
    Logged([&] { EXPECT_EQ(again.LoadFile(IString(WORLD), IString("Ann"), nullptr, &fromBackup), SaveRecord::LoadResult::LOADED); });
    EXPECT_FALSE(fromBackup);
}

// A record whose file would pass what a read takes back is not written: the file on disk stands
// and reads as before.
TEST_F(PlayerFileTest, ARecordPastTheFilesBoundIsNotWrittenAndTheFileOnDiskStands)
{
    SaveRecord r = Filled();
    Logged([&] { ASSERT_TRUE(r.SaveToFile(IString(WORLD))); });
    const std::string before = KvTest::ReadAll(File("Ann"));
    SaveRecord huge = r;
    Json data = Json::MakeObject();
    // The text alone is as long as the bound, so with the other keys and the container around it
    // the file must pass it.
    data["blob"] = Json(std::string(WorldNS::MAX_STORE_FILE_BYTES, 'x'));
    huge.scriptData.Set(data);
    // Starts as true, so the check below fails unless SaveToFile really returned false.
    bool saved = true;
    const std::string log = Logged([&] { saved = huge.SaveToFile(IString(WORLD)); });
    EXPECT_FALSE(saved);
    EXPECT_NE(log.find("Cannot save " + File("Ann").string()), std::string::npos) << log;
    // Compared inside EXPECT_TRUE, so a failure does not print file contents that may be very
    // long.
    EXPECT_TRUE(KvTest::ReadAll(File("Ann")) == before);
    SaveRecord back;
    // Starts as true, so the false below must come from LoadFile: the record was read from the
    // file itself, not from its backup.
    bool fromBackup = true;
    Logged([&] { EXPECT_EQ(back.LoadFile(IString(WORLD), IString("Ann"), nullptr, &fromBackup), SaveRecord::LoadResult::LOADED); });
    EXPECT_FALSE(fromBackup);
    EXPECT_EQ(back.ToJson(), r.ToJson());
}

TEST_F(PlayerFileTest, AFileUnreadableWithItsBackupIsLeftAsItIsAndReportedUnreadable)
{
    KvTest::WriteAll(File("Cy"), "not a player file");
    KvTest::WriteAll(File("Cy").string() + ".bak", "nor its backup");
    SaveRecord r;
    // A value set beforehand, to show that a failed load does not clear or half fill the record.
    r.health.Set(5);
    std::string reason;
    EXPECT_EQ(Load("Cy", r, &reason), SaveRecord::LoadResult::UNREADABLE);
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(r.health.value, 5) << "a refused load leaves the record as it was";
    EXPECT_EQ(KvTest::ReadAll(File("Cy")), "not a player file");
    EXPECT_EQ(KvTest::ReadAll(File("Cy").string() + ".bak"), "nor its backup");

    // Without a backup, too.
    fs::remove(File("Cy").string() + ".bak");
    // Here nothing is renamed to a damaged copy. Without a good backup to take its place, the file
    // stays where it is with its bytes as they were.
    EXPECT_EQ(Load("Cy", r), SaveRecord::LoadResult::UNREADABLE);
    EXPECT_EQ(KvTest::ReadAll(File("Cy")), "not a player file");
}

// An empty path is how FilePath refuses a name. The same names are refused as world and as player,
// and Exists and SaveToFile follow suit, so no name can lead out of the folder.
TEST_F(PlayerFileTest, PlayerFilePathsStayInTheWorldsPlayersFolder)
{
    const std::string players = WorldNS::Data::WorldFolder("W").Str() + "/players/";
    EXPECT_EQ(SaveRecord::FilePath(IString("W"), IString("Ann")).Str(), players + "Ann.dat");
    for (const char* bad : {"", "..", "../Ann", "a/b", "a\\b", "x ", "."}) {
        EXPECT_TRUE(SaveRecord::FilePath(IString("W"), IString(bad)).Empty()) << bad;
        EXPECT_TRUE(SaveRecord::FilePath(IString(bad), IString("Ann")).Empty()) << bad;
        EXPECT_FALSE(SaveRecord::Exists(IString("W"), IString(bad))) << bad;
        SaveRecord r;
        // The world is valid here, so the player's name alone must make the save fail.
        r.name = bad;
        bool saved = true;
        Logged([&] { saved = r.SaveToFile(IString(WORLD)); });
        EXPECT_FALSE(saved) << bad;
    }
}

// Links that lead out of the data folder are neither read nor written through, whether the players
// folder, the file or its backup is the link; the file outside stays as it was.
TEST_F(PlayerFileTest, LinksOutOfTheDataFolderAreNeitherReadNorWrittenThrough)
{
    const SaveRecord r = Filled();
    Logged([&] { ASSERT_TRUE(r.SaveToFile(IString(WORLD))); });
    const std::string good = KvTest::ReadAll(File("Ann"));
    const fs::path outside = KvTest::TestFolder("playerfile-outside");
    // The link function sets up the case; load and saved are the results expected of LoadFile and
    // SaveToFile after it.
    struct Case {
        const char* what;
        std::function<void()> link;
        SaveRecord::LoadResult load;
        bool saved;
    } cases[] = {
        {"the backup",
         [&] { fs::create_symlink(outside / "Ann.dat", File("Ann").string() + ".bak"); },
         SaveRecord::LoadResult::LOADED, true},
        // The file is then read from its backup, the link kept aside.
        {"the file",
         [&] {
             KvTest::WriteAll(File("Ann").string() + ".bak", good);
             // A link cannot be made over an existing file, so the file goes first. Its backup is
             // written by hand, as the loop put the file there without SaveToFile.
             fs::remove(File("Ann"));
             fs::create_symlink(outside / "Ann.dat", File("Ann"));
         },
         SaveRecord::LoadResult::LOADED, true},
        {"the players folder",
         [&] {
             // The real folder has to go before a link can take its name. Now the file and its
             // backup would both be reached through the link, so nothing can be read or saved.
             fs::remove_all(PlayersFolder());
             fs::create_directory_symlink(outside, PlayersFolder());
         },
         SaveRecord::LoadResult::UNREADABLE, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts from a fresh folder with one good file and no backup. remove_all
        // deletes a link itself and does not follow it, so the outside folder is kept.
        fs::remove_all(PlayersFolder());
        fs::create_directories(PlayersFolder());
        KvTest::WriteAll(File("Ann"), good);
        // The file outside is a player file too, of other bytes: read or written through a link,
        // it would show.
        KvTest::WriteAll(outside / "Ann.dat", good.substr(0, good.size() - 1) + "!");
        c.link();
        SaveRecord back;
        EXPECT_EQ(Load("Ann", back), c.load);
        // Starts as the opposite of what is expected, so the check cannot pass unless SaveToFile
        // gave the answer.
        bool saved = !c.saved;
        Logged([&] { saved = r.SaveToFile(IString(WORLD)); });
        EXPECT_EQ(saved, c.saved);
        EXPECT_EQ(KvTest::ReadAll(outside / "Ann.dat"), good.substr(0, good.size() - 1) + "!");
        // Unchanged bytes are not enough: a backup, a damaged copy or a temporary file written
        // through the link would show up as a second name.
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(outside)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"Ann.dat"});
    }
    // After the last case the players folder is a link, and this removes the link alone.
    fs::remove(PlayersFolder());
}

// Only the players folder is deleted, so the world's folder still stands and SaveToFile has to
// make the one below it.
TEST_F(PlayerFileTest, TheFolderIsMadeWhenMissing)
{
    fs::remove_all(PlayersFolder());
    SaveRecord r = Filled();
    Logged([&] { ASSERT_TRUE(r.SaveToFile(IString(WORLD))); });
    EXPECT_TRUE(fs::exists(File("Ann")));
}

// ---- the inventories ----------------------------------------------------------------------------

namespace {

using PlayerItemsTest::TestItems;

// Every cell of the player filled: stacks, worn and enchanted tools, a carried chest, the cursor.
void FillEveryCell(Entity& p, const TestItems& items)
{
    // Each third cell gets a sword, the others stone at odd and ruby at even indexes with i + 1
    // items. Cell 3 holds a sword of durability 40 - 3 = 37 and sharpness 1 + 3 = 4; cell 4 holds
    // 5 rubies. The remainder by 40 keeps the durability at 1 or more.
    for (int i = 0; i < p.backpackInventory->GetSlotCount(); ++i)
        p.backpackInventory->GetSlot(i)->SetStackDirect(
            i % 3 == 0 ? items.Tool(items.sword, 40 - i % 40, {{items.sharpness, uint8_t(1 + i % 5)}})
                       : items.Stack(i % 2 ? items.stone : items.ruby, 1 + i));
    // The half in 100.5 shows whether fractions of wear survive, and two enchantments on each
    // helmet whether the whole list does.
    for (int i = 0; i < p.equipmentInventory->GetSlotCount(); ++i)
        p.equipmentInventory->GetSlot(i)->SetStackDirect(
            items.Tool(items.helmet, 100.5 - i, {{items.unbreaking, 3}, {items.sharpness, uint8_t(i)}}));
    for (int i = 0; i < p.enderInventory->GetSlotCount(); ++i)
        p.enderInventory->GetSlot(i)->SetStackDirect(items.Stack(items.ruby, 900 + i));
    p.trashInventory->GetSlot(0)->SetStackDirect(items.Stack(items.stone, 7));
    p.mouseInventory->GetSlot(0)->SetStackDirect(items.Stack(items.ruby, 13));
}

// Each inventory's JSON, in a fixed order.
std::vector<Json> InventoriesOf(const Entity& p)
{
    // Comparing these lists compares each cell of two players at once, without naming the slots.
    return {p.backpackInventory->ToJson(), p.equipmentInventory->ToJson(), p.enderInventory->ToJson(),
            p.trashInventory->ToJson(), p.mouseInventory->ToJson()};
}

// The order differs from InventoriesOf: cursor first, then backpack, equipment, ender and trash.
// kSizes must follow it.
std::vector<int> SizesOf(const Entity& p)
{
    return {p.mouseInventory->GetSlotCount(), p.backpackInventory->GetSlotCount(), p.equipmentInventory->GetSlotCount(),
            p.enderInventory->GetSlotCount(), p.trashInventory->GetSlotCount()};
}

// In the order of SizesOf: 1 cursor cell, 50 backpack, 24 equipment, 30 ender, 1 trash. A new
// inventory size has to be changed here too.
const std::vector<int> kSizes = {1, 50, 24, 30, 1};

} // namespace

TEST_F(PlayerFileTest, EveryCellOfThePlayerIsWrittenAndReadBackTheCursorIncluded)
{
    TestItems items;
    Entity p;
    // Capture takes the record's name from the account, and that name picks the file, so the load
    // below asks for "Full".
    p.account.name = "Full";
    FillEveryCell(p, items);
    SaveRecord r;
    r.Capture(p);
    Logged([&] { ASSERT_TRUE(r.SaveToFile(IString(WORLD))); });

    SaveRecord back;
    ASSERT_EQ(Load("Full", back), SaveRecord::LoadResult::LOADED);
    Entity fresh;
    Logged([&] { back.Apply(fresh); });
    EXPECT_EQ(InventoriesOf(fresh), InventoriesOf(p));
    EXPECT_EQ(SizesOf(fresh), kSizes);
    // Tools keep their wear and enchantments, stacks their counts.
    EXPECT_EQ(fresh.backpackInventory->GetSlot(3)->GetStackRaw()->GetDurable(), 37.0);
    // From FillEveryCell: cell 3 has sharpness 1 + 3 % 5 = 4, and the last ender cell 900 + 29 =
    // 929 rubies.
    EXPECT_EQ(fresh.backpackInventory->GetSlot(3)->GetStackRaw()->GetEnchantments()[0].level, 4);
    EXPECT_EQ(fresh.enderInventory->GetSlot(29)->GetStackRaw()->GetStackSize(), 929);
    EXPECT_EQ(fresh.mouseInventory->GetSlot(0)->GetStackRaw()->GetStackSize(), 13);
    for (int id : {items.stone, items.ruby, items.sword, items.helmet}) EXPECT_EQ(fresh.CountItems(id), p.CountItems(id)) << id;

    // A record read from a file keeps its forms in the file's document; saved again as it is
    // (they are copied out of that document) it reads back the same.
    EXPECT_EQ(back.ToJson(), r.ToJson());
    // Another name gives another file, so the second round trip cannot read what the first one
    // left.
    back.name = "Again";
    Logged([&] { ASSERT_TRUE(back.SaveToFile(IString(WORLD))); });
    SaveRecord again;
    ASSERT_EQ(Load("Again", again), SaveRecord::LoadResult::LOADED);
    EXPECT_EQ(again.ToJson(), r.ToJson());
    Entity third;
    Logged([&] { again.Apply(third); });
    EXPECT_EQ(InventoriesOf(third), InventoriesOf(p));
}

TEST_F(PlayerFileTest, AFileNeverResizesTheInventoriesAndSkipsWhatTheyCannotTake)
{
    TestItems items;
    // The slot counts are wrong on purpose, and the backpack mixes good entries with indexes
    // outside 0 to 49, an unknown item, too large a count, an index that is text and a stack that
    // is a number. One bad entry must not stop those after it.
    Json j = Json::Load(R"({
        "backpack": {"slotCount": 500, "stacks": [
            {"index": 0, "stack": {"id": "stone", "stackSize": 5}},
            {"index": 49, "stack": {"id": "ruby", "stackSize": 2}},
            {"index": 50, "stack": {"id": "ruby", "stackSize": 3}},
            {"index": -1, "stack": {"id": "ruby"}},
            {"index": 2147483647, "stack": {"id": "ruby"}},
            {"index": 3, "stack": {"id": "removed_mods_item", "stackSize": 4}},
            {"index": 4, "stack": {"id": "stone", "stackSize": 5000}},
            {"index": "five", "stack": {"id": "stone"}},
            {"index": 6, "stack": 17}]},
        "equipment": {"slotCount": 1, "stacks": []},
        "ender": [1, 2, 3],
        "trash": {"slotCount": 0},
        "mouse": {"slotCount": 9, "stacks": [{"index": 8, "stack": {"id": "stone"}}, {"index": 0, "stack": {"id": "stone"}}]}})");
    SaveRecord r;
    r.FromJson(j);
    Entity p;
    // The cells are filled first, so a cell found empty later was cleared by Apply and was not
    // empty from the start.
    FillEveryCell(p, items);
    std::string log;
    log = Logged([&] { r.Apply(p); });
    EXPECT_EQ(SizesOf(p), kSizes);
    EXPECT_EQ(p.backpackInventory->GetSlot(0)->GetStackRaw()->GetStackSize(), 5);
    EXPECT_EQ(p.backpackInventory->GetSlot(49)->GetStackRaw()->GetStackSize(), 2);
    EXPECT_TRUE(p.backpackInventory->GetSlot(3)->IsEmpty()) << "an item no loaded mod defines is skipped";
    EXPECT_EQ(p.backpackInventory->GetSlot(4)->GetStackRaw()->GetStackSize(), 99) << "a count above the maximum is clamped";
    EXPECT_TRUE(p.backpackInventory->GetSlot(6)->IsEmpty());
    // Only the 2 rubies at index 49 count. Those at 50, -1 and 2147483647 are skipped, and those
    // from FillEveryCell are gone.
    EXPECT_EQ(p.backpackInventory->CountItems(items.ruby), 2);
    EXPECT_EQ(p.equipmentInventory->CountItems(items.helmet), 0) << "a present inventory replaces the cells";
    // Index 8 lies within the file's slotCount of 9 but outside the one real cell, so it is
    // skipped. The stone at index 0 names no stackSize and counts as 1.
    EXPECT_EQ(p.mouseInventory->CountItems(items.stone), 1);
    EXPECT_NE(log.find("outside"), std::string::npos) << log;
}

// The older form lists pairs of index and item instead of stacks. A worn item comes either with a
// tag or, as in the equipment here, as a nested pair with a base; both must end as an ordinary
// stack with durability.
TEST_F(PlayerFileTest, AnOlderTextFilesSlotArraysBecomeStacks)
{
    TestItems items;
    ByteStream payload;
    WorldNS::WriteTextPayload(payload, R"({"hp": 9,
        "backpack": [[0, {"id": "stone", "count": 12}], [7, {"id": "grass_sword", "count": 1,
                      "tag": {"durable": 12.5, "enchantments": [{"id": "sharpness", "level": 2}]}}],
                     [60, {"id": "stone", "count": 1}], [2, {"id": "gone_item", "count": 3}]],
        "equipment": [[0, [2, {"base": {"nid": "iron_helmet", "count": 1}, "durable": 80, "enchantments": []}]]],
        "ender": [[29, {"id": "ruby", "count": 500}]],
        "trash": [[0, {"id": "stone", "count": 1}]]})");
    WriteEncoded("Older", 1, payload);
    SaveRecord r;
    ASSERT_EQ(Load("Older", r), SaveRecord::LoadResult::LOADED);
    Entity p;
    Logged([&] { r.Apply(p); });
    EXPECT_EQ(SizesOf(p), kSizes);
    EXPECT_EQ(p.health, 9);
    // Checked with ASSERT because the lines below go through the raw pointer, which is null for an
    // empty cell.
    ASSERT_NE(p.backpackInventory->GetSlot(0)->GetStackRaw(), nullptr);
    EXPECT_EQ(p.backpackInventory->GetSlot(0)->GetStackRaw()->GetStackSize(), 12);
    const ItemStack* sword = p.backpackInventory->GetSlot(7)->GetStackRaw();
    ASSERT_NE(sword, nullptr);
    EXPECT_EQ(sword->ItemId(), items.sword);
    EXPECT_EQ(sword->GetDurable(), 12.5);
    ASSERT_EQ(sword->GetEnchantments().Count(), 1);
    EXPECT_EQ(sword->GetEnchantments()[0].id, items.sharpness);
    // Index 60 is past the backpack's 50 cells, so of 12 + 1 stones in the text only the 12
    // remain.
    EXPECT_EQ(p.backpackInventory->CountItems(items.stone), 12) << "an index outside the array is skipped";
    EXPECT_TRUE(p.backpackInventory->GetSlot(2)->IsEmpty());
    ASSERT_NE(p.equipmentInventory->GetSlot(0)->GetStackRaw(), nullptr);
    EXPECT_EQ(p.equipmentInventory->GetSlot(0)->GetStackRaw()->GetDurable(), 80.0);
    EXPECT_EQ(p.enderInventory->GetSlot(29)->GetStackRaw()->GetStackSize(), 500);
    EXPECT_TRUE(p.trashInventory->GetSlot(0)->IsEmpty()) << "the older form's trash is not read";
}

// SaveString must give the same 25 keys as a file's payload, as text. It is parsed and applied to
// a second player to show that the text alone carries the inventory.
TEST(SaveRecordJsonTest, TheSaveStringIsTheCapturedRecordsJsonText)
{
    TestItems items;
    Entity p;
    p.account.name = "Text";
    p.hunger = 42;
    p.backpackInventory->GetSlot(5)->SetStackDirect(items.Stack(items.ruby, 6));
    const Json j = Json::Load(SaveRecord::SaveString(p));
    ASSERT_TRUE(j.IsObject());
    EXPECT_EQ(j.Size(), 25);
    EXPECT_EQ(j["hunger"].ToInt(), 42);
    EXPECT_TRUE(j["tagData"].IsNull()) << "no scripts, no data";
    SaveRecord back;
    back.FromJson(j);
    Entity q;
    back.Apply(q);
    EXPECT_EQ(q.backpackInventory->GetSlot(5)->GetStackRaw()->GetStackSize(), 6);
}
