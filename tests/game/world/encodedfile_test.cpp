/*
 * Pins the on-disk form of encoded save files and the rules for their backups. Free helpers build
 * the expected bytes by hand, and the tests compare them with what the program writes, or feed
 * them, whole or damaged, to its readers. A file is read on its own or together with a copy at the
 * same path plus .bak: a good read brings that copy up to date, while a bad one restores the main
 * file from it and keeps the bad bytes under .damaged.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/kvtestfiles.h"
#include "support/kvtestvalues.h"
#include "world/encodedfile.h"
#include "world/savefiles.h"

using namespace WorldNS;
using Kelvane::ByteStream;
using Kelvane::IString;
using KvTest::Logged;
using KvTest::ReadAll;
using KvTest::Int32Bytes;

namespace fs = std::filesystem;

namespace {

// Works out the scrambling one byte at a time, apart from the program's own routine, so the two
// can be compared. The current form repeats the key; the legacy form uses it once and then stays
// on its first character. With the 49-character key byte 50 takes key[1]; with the 27-character
// legacy key it takes key[0]. XOR undoes itself, so the same call also unscrambles.
std::string Xor(const std::string& bytes, const char* key, unsigned keyLength, bool legacy)
{
    std::string out = bytes;
    for (size_t i = 0; i < out.size(); ++i)
        out[i] ^= legacy ? (i < keyLength ? key[i] : key[0]) : key[i % keyLength];
    return out;
}

// A current-form file built by hand: tag, mode, varint length, scrambled payload.
std::string CurrentFile(const std::string& payload, int32_t mode = 2)
{
    // Tag, mode and length stay plain; the payload alone is scrambled. The count in front covers
    // what follows it: an empty text gives 75 tag bytes, 4 for the mode, 1 for the length and 1 of
    // payload, so the count is 81 and the file has 85 bytes.
    std::string body = std::string(VERSION_DETECTOR_TAG) + Int32Bytes(mode);
    ByteStream len;
    len.WriteVarUInt(static_cast<uint32_t>(payload.size()));
    body += std::string(reinterpret_cast<const char*>(len.Data()), len.Count());
    body += Xor(payload, SCRAMBLE_KEY, SCRAMBLE_KEY_LENGTH, false);
    return Int32Bytes(static_cast<int32_t>(body.size())) + body;
}

// Uses the program's own text writer, so expected files follow whatever it puts around the
// characters. The sizes asserted in the tests (39, 74 and 1003 bytes) and the single zero byte of
// an empty text hold that layout in place.
std::string TextPayload(const std::string& text)
{
    ByteStream s;
    WriteTextPayload(s, text);
    return std::string(reinterpret_cast<const char*>(s.Data()), s.Count());
}

// The older form has no tag, mode or inner length: the payload follows the count directly and is
// scrambled from its first byte.
std::string LegacyFile(const std::string& payload)
{
    const std::string body = Xor(payload, LEGACY_SCRAMBLE_KEY, LEGACY_SCRAMBLE_KEY_LENGTH, true);
    return Int32Bytes(static_cast<int32_t>(body.size())) + body;
}

class EncodedFileTest : public KvTest::FolderTest {
protected:
    EncodedFileTest() : FolderTest("encodedfile") {}
    std::string Read(const std::string& rel)
    {
        std::string text;
        Logged([&] { text = ReadEncodedTextWithBackup(P(rel)); });
        return text;
    }
};

} // namespace

TEST(EncodedFileKeys, TheKeysAndTheTagAreFixedForGood)
{
    // Saves written by any build must stay readable by every later one.
    EXPECT_STREQ(VERSION_DETECTOR_TAG, "GROVANTHEL_VERSION_DETECTOR[detector:kv_detector][code:binary][format:utf8]");
    EXPECT_STREQ(SCRAMBLE_KEY, "~?]+%{;!^,=(|@_-}<$*&>:)[#./`~%;]!?{^*(,<|-@}_>=&");
    EXPECT_STREQ(LEGACY_SCRAMBLE_KEY, "#@!]~^;(%?_&{*|)+=<}-:>.[,$");
    for (const char* key : {SCRAMBLE_KEY, LEGACY_SCRAMBLE_KEY})
        for (const char* c = key; *c; ++c) EXPECT_TRUE(std::ispunct(static_cast<unsigned char>(*c))) << *c;
}

TEST_F(EncodedFileTest, WrittenFilesHaveTheDocumentedBytes)
{
    ASSERT_TRUE(SaveEncodedText(P("empty.dat"), ""));
    // Tag, mode 2, varint 1, one byte 0 XOR the key's first character.
    EXPECT_EQ(ReadAll(m_dir / "empty.dat"), CurrentFile(std::string(1, '\0')));
    EXPECT_EQ(ReadEncodedText(P("empty.dat")), "");

    const std::string text(1000, 'a');
    ASSERT_TRUE(SaveEncodedText(P("long.dat"), text));
    const std::string file = ReadAll(m_dir / "long.dat");
    EXPECT_EQ(file, CurrentFile(TextPayload(text)));
    EXPECT_EQ(TextPayload(text).size(), 1003u);
    EXPECT_EQ(ReadEncodedText(P("long.dat")), text);
    EXPECT_FALSE(fs::exists(m_dir / "long.dat.bak")) << "writers never touch the backup";
}

TEST_F(EncodedFileTest, LegacyFilesAndBothModesRead)
{
    // A 40-byte legacy body: bytes 27 on all take the key's first character.
    const std::string legacyText(37, 'x');
    ASSERT_EQ(TextPayload(legacyText).size(), 39u);
    Write("legacy.dat", LegacyFile(TextPayload(legacyText)));
    EXPECT_EQ(ReadEncodedText(P("legacy.dat")), legacyText);
    ByteStream out;
    // A legacy file carries no mode of its own and is reported as mode 1, like a tagged file that
    // says 1.
    EXPECT_EQ(ReadEncodedStream(P("legacy.dat"), out), 1);

    Write("mode1.dat", CurrentFile(TextPayload("{}"), 1));
    Write("mode2.dat", CurrentFile(TextPayload("{}"), 2));
    EXPECT_EQ(ReadEncodedText(P("mode1.dat")), "{}");
    EXPECT_EQ(ReadEncodedText(P("mode2.dat")), "{}");
    ByteStream s1, s2;
    EXPECT_EQ(ReadEncodedStream(P("mode1.dat"), s1), 1);
    EXPECT_EQ(ReadEncodedStream(P("mode2.dat"), s2), 2);

    // A body of 74 bytes cannot hold the tag: legacy.
    const std::string short74 = TextPayload(std::string(72, 'y'));
    // The tag has 75 characters, so 74 is the longest body that its size alone shows to be legacy.
    ASSERT_EQ(short74.size(), 74u);
    Write("short.dat", LegacyFile(short74));
    EXPECT_EQ(ReadEncodedText(P("short.dat")), std::string(72, 'y'));
}

TEST_F(EncodedFileTest, ASuccessfulReadRefreshesTheBackup)
{
    ASSERT_TRUE(SaveEncodedText(P("a.dat"), "first"));
    EXPECT_EQ(Read("a.dat"), "first");
    EXPECT_EQ(ReadAll(m_dir / "a.dat.bak"), ReadAll(m_dir / "a.dat"));
    ASSERT_TRUE(SaveEncodedText(P("a.dat"), "second"));
    EXPECT_EQ(ReadAll(m_dir / "a.dat.bak"), CurrentFile(TextPayload("first"))) << "a save leaves the backup";
    EXPECT_EQ(Read("a.dat"), "second");
    EXPECT_EQ(ReadAll(m_dir / "a.dat.bak"), CurrentFile(TextPayload("second")));
    // A later save must not reach the backup through shared storage.
    ASSERT_TRUE(SaveEncodedText(P("a.dat"), "third"));
    EXPECT_EQ(ReadAll(m_dir / "a.dat.bak"), CurrentFile(TextPayload("second")));
    // A backup of the same size is compared byte for byte, not by its size.
    EXPECT_EQ(Read("a.dat"), "third");
    // The main file is still good, so it wins: the one differing letter in the backup is noticed
    // and the backup is written over.
    Write("a.dat.bak", CurrentFile(TextPayload("thirD")));
    EXPECT_EQ(Read("a.dat"), "third");
    EXPECT_EQ(ReadAll(m_dir / "a.dat.bak"), CurrentFile(TextPayload("third")));
}

TEST(EncodedFileKeys, ScramblingFollowsTheKeyAtEveryLengthInPlaceOrNot)
{
    // Lengths around a word, a key and the block of keys the scrambling goes by.
    for (const size_t n : {0u, 1u, 7u, 8u, 9u, 49u, 50u, 3135u, 3136u, 3137u, 3144u, 10001u}) {
        // The key has 49 characters, and 3136 is 64 keys as well as a whole number of 8-byte
        // words. The lengths next to it are where a block loop and its remainder meet; 10001 takes
        // three such blocks and leaves 593 bytes.
        SCOPED_TRACE(n);
        std::string bytes(n, '\0');
        for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i * 131 + 7);
        const std::string expected = Xor(bytes, SCRAMBLE_KEY, SCRAMBLE_KEY_LENGTH, false);
        std::string into(n, '\0');
        ScrambleInto(reinterpret_cast<uint8_t*>(&into[0]), reinterpret_cast<const uint8_t*>(bytes.data()), n);
        EXPECT_EQ(into, expected);
        std::string inPlace = bytes;
        ScrambleInPlace(reinterpret_cast<uint8_t*>(&inPlace[0]), n);
        EXPECT_EQ(inPlace, expected);
        ByteStream stream;
        stream.AddBatch(bytes.data(), static_cast<unsigned>(n));
        const ByteStream scrambled = ScrambleBytes(stream);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(scrambled.Data()), scrambled.Count()), expected);
    }
}

TEST_F(EncodedFileTest, DamagedFilesFallBackToTheBackupAndAreKeptAside)
{
    const std::string good = CurrentFile(TextPayload("good"));
    std::string damagedTag = CurrentFile(TextPayload("evil"));
    // Index 4 skips the count and 3 picks a letter of the tag, where this bit turns V into v. The
    // body no longer starts with the tag, and the read must not hand back its text.
    damagedTag[4 + 3] ^= 0x20; // one byte of the tag
    std::string lyingCount = good;
    lyingCount[0] = static_cast<char>(0x70); // says more than the file holds
    std::string cutPayload = good.substr(0, good.size() - 2);
    // The outer count is rewritten to fit the shortened file, so that just the inner length still
    // claims the 2 bytes cut off.
    cutPayload.replace(0, 4, Int32Bytes(static_cast<int32_t>(cutPayload.size() - 4)));
    // Both lengths are right here; the fault is that bytes remain once the text has been taken
    // from the payload.
    std::string badText = CurrentFile(TextPayload("good") + "trailing");
    struct Case {
        const char* name;
        std::string bytes;
    };
    for (const Case& c : {Case{"mode 3", CurrentFile(TextPayload("x"), 3)}, Case{"damaged tag", damagedTag},
                          Case{"count beyond the file", lyingCount}, Case{"payload cut short", cutPayload},
                          Case{"text payload with trailing bytes", badText}, Case{"three bytes", "abc"}}) {
        SCOPED_TRACE(c.name);
        // Each case needs an empty folder, or the .damaged file left by the case before could
        // satisfy the last check.
        fs::remove_all(m_dir);
        fs::create_directories(m_dir);
        Write("w.dat.bak", good);
        Write("w.dat", c.bytes);
        EXPECT_EQ(Read("w.dat"), "good");
        EXPECT_EQ(ReadAll(m_dir / "w.dat"), good) << "the main file is restored from the backup";
        EXPECT_EQ(ReadAll(m_dir / "w.dat.bak"), good) << "the damaged file never reaches the backup";
        EXPECT_EQ(ReadAll(m_dir / "w.dat.damaged"), c.bytes) << "the damaged file is kept, not deleted";
    }
}

TEST_F(EncodedFileTest, ContentTheCallerRejectsCountsAsDamage)
{
    ASSERT_TRUE(SaveEncodedText(P("c.dat"), "{\"ok\": 1}"));
    auto isObject = [](const std::string& t) { return !t.empty() && t[0] == '{'; };
    EXPECT_EQ(ReadEncodedTextWithBackup(P("c.dat"), isObject), "{\"ok\": 1}");
    // This is a well-formed encoded file whose text the check refuses. It is moved aside intact,
    // which is why the plain reader can still decode the .damaged copy.
    ASSERT_TRUE(SaveEncodedText(P("c.dat"), "not json"));
    std::string text;
    Logged([&] { text = ReadEncodedTextWithBackup(P("c.dat"), isObject); });
    EXPECT_EQ(text, "{\"ok\": 1}");
    EXPECT_EQ(ReadEncodedText(P("c.dat.damaged")), "not json");
}

TEST_F(EncodedFileTest, WithoutAUsableBackupTheReadFailsAndNothingIsMoved)
{
    std::string out = Logged([&] {
        try {
            ReadEncodedTextWithBackup(P("missing.dat"));
            ADD_FAILURE() << "no exception";
        } catch (const FileCannotOpenException& e) {
            EXPECT_EQ(e.Path(), P("missing.dat").Str());
        }
    });
    EXPECT_NE(out.find("Error when reading the encode file: " + P("missing.dat").Str()), std::string::npos) << out;

    // A missing main file with a good backup is recreated from it.
    ASSERT_TRUE(SaveEncodedText(P("b.dat.bak"), "saved"));
    EXPECT_EQ(Read("b.dat"), "saved");
    EXPECT_EQ(ReadEncodedText(P("b.dat")), "saved");

    // Both damaged: the exception reaches the caller and the main file stays where it was.
    Write("d.dat", "xx");
    Write("d.dat.bak", "yy");
    Logged([&] { EXPECT_THROW(ReadEncodedTextWithBackup(P("d.dat")), FileCannotOpenException); });
    EXPECT_EQ(ReadAll(m_dir / "d.dat"), "xx");
    EXPECT_FALSE(fs::exists(m_dir / "d.dat.damaged"));
}

TEST_F(EncodedFileTest, StreamReadsReturnTheModeAndEmptyTheirTarget)
{
    Write("s.dat", CurrentFile(std::string("\x01\x02\x03", 3), 2));
    ByteStream out;
    // With 4 bytes already in the target, a read that appended would end with 7 bytes instead of
    // 3.
    out.WriteInt32(99);
    EXPECT_EQ(ReadEncodedStreamWithBackup(P("s.dat"), out), 2);
    ASSERT_EQ(out.Count(), 3u);
    EXPECT_EQ(out.Data()[2], 3);
    // The caller's check sees the payload; a refusal falls back to the backup.
    Write("s.dat", CurrentFile(std::string("\x09", 1), 1));
    int seen = 0;
    Logged([&] {
        EXPECT_EQ(ReadEncodedStreamWithBackup(P("s.dat"), out,
                                              [&](ByteStream& p, int mode) {
                                                  ++seen;
                                                  return mode == 2 && p.Count() == 3;
                                              }),
                  2);
    });
    // The check ran once on the main file, which it refused, and once on the backup left by the
    // first read.
    EXPECT_EQ(seen, 2);
    EXPECT_EQ(out.Count(), 3u);
    EXPECT_EQ(out.GetReadPosition(), 0u) << "the payload the check read is handed over from its start";

    // Asked to, a read tells a file missing with its backup apart, quietly; a backup alone is read.
    bool missing = true;
    EXPECT_EQ(ReadEncodedStreamWithBackup(P("s.dat"), out, nullptr, &missing), 2);
    EXPECT_FALSE(missing);
    fs::remove(m_dir / "s.dat");
    fs::remove(m_dir / "s.dat.bak");
    // With the flag passed, a missing pair gives 0, which is neither of the modes, and an empty
    // target; without the flag the same state throws.
    const std::string log = Logged([&] { EXPECT_EQ(ReadEncodedStreamWithBackup(P("s.dat"), out, nullptr, &missing), 0); });
    EXPECT_TRUE(missing);
    EXPECT_EQ(out.Count(), 0u);
    EXPECT_EQ(log, "");
    Logged([&] { EXPECT_THROW(ReadEncodedStreamWithBackup(P("s.dat"), out), FileCannotOpenException); });
    Write("s.dat.bak", CurrentFile(std::string("\x04", 1), 2));
    Logged([&] { EXPECT_EQ(ReadEncodedStreamWithBackup(P("s.dat"), out, nullptr, &missing), 2); });
    EXPECT_FALSE(missing);
    ASSERT_EQ(out.Count(), 1u);
    EXPECT_EQ(out.Data()[0], 4);
    EXPECT_EQ(ReadAll(m_dir / "s.dat"), CurrentFile(std::string("\x04", 1), 2)) << "put back in the file's place";
}

TEST_F(EncodedFileTest, FolderTreesAreDeletedWithoutFollowingLinks)
{
    Write("tree/a/b/file.txt", "x");
    Write("tree/.hidden", "x");
    Write("outside/keep.txt", "keep");
    fs::create_directory_symlink(m_dir / "outside", m_dir / "tree" / "link");
    EXPECT_EQ(DeleteFolderTree(P("tree")), 0);
    EXPECT_FALSE(fs::exists(m_dir / "tree"));
    EXPECT_EQ(ReadAll(m_dir / "outside" / "keep.txt"), "keep");
    // A folder that does not exist counts as deleted and gives the same 0 as a successful
    // deletion.
    EXPECT_EQ(DeleteFolderTree(P("nothing-here")), 0);

    Write("list/one.dat", "");
    Write("list/two.dat.bak", "");
    Write("list/sub/three.dat", "");
    // Names come back without their extension. The file two.dat.bak is left out because its last
    // extension counts, and three.dat because the listing does not enter subfolders.
    EXPECT_EQ(ListFiles(P("list"), "dat"), std::vector<std::string>{"one"});
    EXPECT_EQ(ListSubFolders(P("list")), std::vector<std::string>{"sub"});
}
