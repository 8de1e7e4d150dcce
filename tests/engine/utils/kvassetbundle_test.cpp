/*
 * Checks AssetBundle, a tree of folders and files whose contents sit in a separate list of
 * numbered slots, and the forms it takes as a byte stream and on disk. A file entry holds its
 * slot's index, so many tests follow how indexes are given out, freed, reused and checked on
 * reading. StreamBytes turns a bundle into bytes, which serves as the comparison of two bundles.
 * HandMade writes streams field by field for data a bundle would not write itself, and
 * SampleBundle gives a bundle with a freed slot. The tests on disk run in a folder supplied by
 * their fixture.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "support/kvtestvalues.h"
#include "utils/kvassetbundle.h"
#include "utils/kvbytestream.h"
#include "utils/kvcompressor.h"
#include "utils/kvexception.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"
#include "utils/kvstringutils.h"

namespace fs = std::filesystem;
using namespace Kelvane;
using KvTest::Names;
using KvTest::StreamOf;

namespace {

// The length is passed explicitly, so zero bytes inside the string are kept.
Bytes B(const std::string& s) { return Bytes(s.data(), static_cast<int>(s.size())); }
std::string S(const Bytes& b) { return b.ToStdString(); }

// Equal bytes mean equal trees and stored contents. The free list and the compression flag are not
// in the stream, so tests that care about them check them separately.
std::vector<uint8_t> StreamBytes(const AssetBundle& bundle)
{
    ByteStream stream;
    bundle.WriteToByteStream(stream);
    return stream.Buffer();
}

// GetSlots also lists freed slots, so its Count alone does not tell how many files there are.
int EnabledSlots(const AssetBundle& bundle)
{
    int n = 0;
    for (const auto& slot : bundle.GetSlots())
        if (slot.enabled) ++n;
    return n;
}

// Expects f to throw an exception whose text is exactly `text`.
template <class F>
void ExpectThrowText(F f, const std::string& text)
{
    try {
        f();
        ADD_FAILURE() << "no exception, expected: " << text;
    } catch (const std::exception& e) {
        // Only the text is compared; any exception derived from std::exception is accepted.
        EXPECT_EQ(std::string(e.what()), text);
    }
}

// Hand-made streams, for data a bundle never writes itself.
struct SlotRecord {
    uint32_t index;
    uint8_t compressed;
    // Size of the content before compression. It is written as given, so a test can make it
    // disagree with data.
    uint32_t contentSize;
    // The stored bytes as they go into the stream, already compressed if the record says so.
    std::string data;
};

// Builds the pair [name, {file members}] in which the tree keeps a file. The extension and the MD5
// stay empty, since reading does not compare them with the content.
Json FileEntry(const std::string& name, int index)
{
    Json file = Json::MakeObject();
    file["name"] = Json(name);
    file["noExtName"] = Json(name);
    file["ext"] = Json("");
    file["index"] = Json(index);
    file["md5"] = Json("");
    Json pair = Json::MakeArray();
    pair.Append(Json(name));
    pair.Append(std::move(file));
    return pair;
}

// A root folder holding the files name -> slot index.
Json RootWithFiles(const std::vector<std::pair<std::string, int>>& files)
{
    Json root = Json::MakeObject();
    root["name"] = Json("");
    root["subDirectories"] = Json::MakeArray();
    // Indexing creates the member, and list refers to it inside root, so the appends below land in
    // the tree that is returned.
    Json& list = root["files"];
    list = Json::MakeArray();
    for (const auto& f : files) list.Append(FileEntry(f.first, f.second));
    return root;
}

// Writes version, tree, slot count and slot records in stream order without checking that they
// agree. countAdjust makes the count lie: one record with 1000000 claims 1000001.
ByteStream HandMade(uint32_t version, const Json& tree, const std::vector<SlotRecord>& slots, int countAdjust = 0)
{
    ByteStream stream;
    stream.Write<uint32_t>(version);
    FlatJson::Write(tree, stream);
    stream.Write<uint32_t>(static_cast<uint32_t>(static_cast<int>(slots.size()) + countAdjust));
    for (const SlotRecord& slot : slots) {
        stream.Write<uint32_t>(slot.index);
        stream.Write<uint8_t>(slot.compressed);
        stream.Write<uint32_t>(slot.contentSize);
        // The length takes one byte when small, so a record with a single byte of data is 4 + 1 +
        // 4 + 1 + 1 = 11 bytes long. The tests of the index limit depend on this sum.
        stream.WriteVarUInt(static_cast<uint32_t>(slot.data.size()));
        if (!slot.data.empty()) stream.AddBatch(slot.data.data(), static_cast<unsigned>(slot.data.size()));
    }
    return stream;
}

// A bundle with a few files, some in folders, and a freed slot in the middle.
AssetBundle SampleBundle(bool compress)
{
    AssetBundle bundle;
    // Has to come before the adds, because each add stores its bytes according to the flag at that
    // moment.
    bundle.SetIsCompressInSerialization(compress);
    bundle.AddFileData("a/b.png", B("png bytes"));
    bundle.AddFileData("a/c.txt", B("text"));
    bundle.AddFileData("gone.bin", B("removed later"));
    bundle.AddFileData("z/y/x.json", B("{\"k\": 1}"));
    bundle.AddFileData("empty", B(""));
    // The adds took slots 0 to 4 in order, so this frees slot 2 and leaves used slots on both
    // sides of it.
    bundle.RemoveFileData("gone.bin");
    return bundle;
}

} // namespace

TEST(AssetBundle, AddCreatesFoldersAndRecordsTheFile)
{
    AssetBundle bundle;
    const Bytes data = B("0123456789");
    // Mixes both separators and stores only part of the data: offset 2 and count 5 of "0123456789"
    // give "23456".
    bundle.AddFileData("a\\sub/pic.tar.gz", data, 2, 5);

    EXPECT_TRUE(bundle.IsFolderExist("a"));
    EXPECT_TRUE(bundle.IsFolderExist("a/sub"));
    EXPECT_TRUE(bundle.IsFolderExist(""));
    EXPECT_FALSE(bundle.IsFolderExist("a/sub/pic.tar.gz"));
    EXPECT_EQ(Names(bundle.GetAllSubFolders("", false)), std::vector<std::string>{"a"});
    // With true the names start with the path that was asked for. The root's path is empty, which
    // leaves "/a".
    EXPECT_EQ(Names(bundle.GetAllSubFolders("", true)), std::vector<std::string>{"/a"});
    EXPECT_EQ(Names(bundle.GetAllSubFolders("a", true)), std::vector<std::string>{"a/sub"});

    const AssetBundle::FileInfo* info = bundle.TryGetFileInfo("a/sub/pic.tar.gz");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->name.Str(), "pic.tar.gz");
    // Only the last dot splits off the extension, so "pic.tar.gz" gives "pic.tar" and ".gz".
    EXPECT_EQ(info->noExtName.Str(), "pic.tar");
    EXPECT_EQ(info->ext.Str(), ".gz");
    EXPECT_EQ(info->index, 0u);
    EXPECT_EQ(info->md5.Str(), StringUtils::GetMD5(IString("23456")).Str()); // MD5 of the stored range
    EXPECT_EQ(bundle.GetMD5("a/sub/pic.tar.gz").Str(), info->md5.Str());
    EXPECT_EQ(S(bundle.GetFileBytes("a/sub/pic.tar.gz")), "23456");
    // A new bundle compresses by default, and contentSize still counts the 5 bytes from before
    // compression.
    EXPECT_TRUE(bundle.GetSlots()[0].compressed);
    EXPECT_EQ(bundle.GetSlots()[0].contentSize, 5u);
}

TEST(AssetBundle, PathSpellingsNameTheSameFile)
{
    AssetBundle bundle;
    bundle.AddFileData("textures/block.png", B("px"));
    for (const char* path : {"textures/block.png", "textures\\block.png", "/textures/block.png",
                             "textures/block.png/", "textures//block.png", "\\textures\\\\block.png"}) {
        EXPECT_TRUE(bundle.IsFileExist(path)) << path;
        EXPECT_EQ(bundle.GetFileString(path).Str(), "px") << path;
    }
    EXPECT_FALSE(bundle.IsFileExist("Textures/block.png")); // case-sensitive
    EXPECT_FALSE(bundle.IsFileExist("textures"));
    // Empty parts are dropped: "a//b/" gives "a" and "b", and a path made of separators gives
    // nothing. That is why the spellings above meet at one file.
    EXPECT_EQ(AssetBundle::SplitPath("a//b/").Count(), 2);
    EXPECT_EQ(AssetBundle::SplitPath("\\/").Count(), 0);
}

TEST(AssetBundle, AddErrorsLeaveTheBundleAsItWas)
{
    AssetBundle bundle;
    bundle.AddFileData("a/b.png", B("first"));
    // A snapshot to compare with after the failed adds.
    const std::vector<uint8_t> before = StreamBytes(bundle);

    ExpectThrowText([&] { bundle.AddFileData("a/b.png", B("second")); }, "Cannot add file, file path is exist: a/b.png");
    // The path is found under its other spelling, but the message repeats it as the caller wrote
    // it.
    ExpectThrowText([&] { bundle.AddFileData("a\\b.png", B("second")); },
                    "Cannot add file, file path is exist: a\\b.png");
    // These paths have no parts left after splitting, so there is no file name to add.
    for (const char* empty : {"", "/", "\\\\//"})
        ExpectThrowText([&] { bundle.AddFileData(empty, B("x")); }, std::string("Cannot add file: ") + empty);
    // Offset 2 and count 2 would need bytes 2 and 3 of a three-byte value, one past its end.
    EXPECT_THROW(bundle.AddFileData("c", B("abc"), 2, 2), std::out_of_range);

    EXPECT_EQ(EnabledSlots(bundle), 1);
    // Together with the empty free list this shows that a failed add neither keeps a new slot nor
    // leaves a freed one behind.
    EXPECT_EQ(bundle.GetSlots().Count(), 1);
    EXPECT_EQ(bundle.GetFreeSlots().Count(), 0);
    EXPECT_EQ(bundle.GetFileString("a/b.png").Str(), "first");
    EXPECT_EQ(StreamBytes(bundle), before);
}

TEST(AssetBundle, RemovedSlotIsTakenByTheNextAdd)
{
    AssetBundle bundle;
    bundle.AddFileData("one", B("1"));
    bundle.AddFileData("two", B("2"));
    bundle.AddFileData("three", B("3"));
    // Slot 0 is freed before slot 2. The free list works as a stack, so slot 2 is handed out
    // first.
    bundle.RemoveFileData("one");
    bundle.RemoveFileData("three");
    bundle.RemoveFileData("not/there"); // nothing happens
    ASSERT_EQ(bundle.GetFreeSlots().Count(), 2);
    // Looked at before the next add, which fills slot 2 again.
    const auto& freed = bundle.GetSlots()[2];
    EXPECT_FALSE(freed.enabled);
    EXPECT_EQ(freed.data.Count(), 0);
    EXPECT_EQ(freed.contentSize, 0u);

    bundle.AddFileData("four", B("4")); // the last freed slot first
    EXPECT_EQ(bundle.TryGetFileInfo("four")->index, 2u);
    bundle.AddFileData("five", B("5"));
    EXPECT_EQ(bundle.TryGetFileInfo("five")->index, 0u);
    // Both freed slots are in use again, so this file is appended as slot 3.
    bundle.AddFileData("six", B("6"));
    EXPECT_EQ(bundle.TryGetFileInfo("six")->index, 3u);
    EXPECT_EQ(bundle.GetFileString("two").Str(), "2");
    EXPECT_EQ(bundle.GetFileString("four").Str(), "4");
    EXPECT_FALSE(bundle.IsFileExist("one"));
}

TEST(AssetBundle, MissingFilesReadAsErrorsOrEmptyAnswers)
{
    AssetBundle bundle;
    bundle.AddFileData("a/b", B("x"));
    // Filled beforehand, so that the emptying can be seen.
    Bytes out = B("stale");
    ExpectThrowText([&] { bundle.GetFileData("a/c", out); }, "Cannot read file, file path is not exist: a/c");
    EXPECT_EQ(out.Count(), 0); // emptied even when the read fails
    // A folder's path counts as missing when a file is asked for.
    ExpectThrowText([&] { bundle.GetFileString("a"); }, "Cannot read file, file path is not exist: a");
    EXPECT_EQ(bundle.GetMD5("nothing").Str(), "");
    EXPECT_EQ(bundle.TryGetFileInfo("a"), nullptr);
    // Listing a folder that does not exist gives an empty list and no error.
    EXPECT_EQ(bundle.GetAllFiles("missing", "", false, false, true).Count(), 0);
    EXPECT_EQ(bundle.GetAllSubFolders("missing", true).Count(), 0);
}

TEST(AssetBundle, UncompressedBundleStoresRawBytes)
{
    AssetBundle bundle;
    bundle.SetIsCompressInSerialization(false);
    // The explicit length keeps the zero byte; without it the string would end at "a".
    bundle.AddFileData("raw.bin", B(std::string("a\0b", 3)));
    bundle.AddFileData("empty", B(""));
    EXPECT_EQ(S(bundle.GetSlots()[0].data), std::string("a\0b", 3));
    EXPECT_FALSE(bundle.GetSlots()[0].compressed);

    ByteStream stream;
    bundle.WriteToByteStream(stream);
    AssetBundle back;
    // This bundle still has the compressing default, yet it reads the raw slots correctly because
    // each slot carries its own mark in the stream.
    back.ReadFromByteStream(stream);
    for (const auto& slot : back.GetSlots()) EXPECT_FALSE(slot.compressed);
    EXPECT_EQ(S(back.GetFileBytes("raw.bin")), std::string("a\0b", 3));
    EXPECT_EQ(back.GetFileBytes("empty").Count(), 0);

    // The flag only decides how later adds store their bytes.
    AssetBundle mixed;
    mixed.AddFileData("packed", B("zzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzzz"));
    mixed.SetIsCompressInSerialization(false);
    mixed.AddFileData("plain", B("zzzz"));
    EXPECT_TRUE(mixed.GetSlots()[0].compressed);
    EXPECT_FALSE(mixed.GetSlots()[1].compressed);
    EXPECT_EQ(mixed.GetFileString("packed").Str(), std::string(40, 'z'));
}

TEST(AssetBundle, WriteReadWriteIsByteIdentical)
{
    for (bool compress : {true, false}) {
        // Both storage modes hold the same five slots, with slot 2 freed.
        const AssetBundle bundle = SampleBundle(compress);
        const std::vector<uint8_t> first = StreamBytes(bundle);
        ByteStream stream = StreamOf(first);
        AssetBundle back;
        back.ReadFromByteStream(stream);
        EXPECT_EQ(stream.ReadableCount(), 0u);
        EXPECT_EQ(StreamBytes(back), first) << "compress " << compress;
        // The freed slot is absent from both streams and comes back empty and disabled.
        ASSERT_EQ(back.GetSlots().Count(), 5);
        EXPECT_FALSE(back.GetSlots()[2].enabled);
        // The hole at slot 2 is not put on the free list by reading, so a later add will not fill
        // it.
        EXPECT_EQ(back.GetFreeSlots().Count(), 0);
        EXPECT_EQ(back.GetFileString("z/y/x.json").Str(), "{\"k\": 1}");
        EXPECT_EQ(back.GetFileString("a/b.png").Str(), "png bytes");
        EXPECT_EQ(back.GetMD5("a/c.txt").Str(), bundle.GetMD5("a/c.txt").Str());
        EXPECT_EQ(back.IsCompressInSerialization(), true); // the flag is not part of the stream
    }
}

TEST(AssetBundle, StreamLayoutOfASmallBundle)
{
    AssetBundle bundle;
    bundle.SetIsCompressInSerialization(false);
    bundle.AddFileData("f", B("xy"));
    // The reads below consume the stream in order, so their sequence is itself the description of
    // the layout.
    ByteStream stream;
    bundle.WriteToByteStream(stream);
    EXPECT_EQ(stream.Read<uint32_t>(), 1u); // version
    const Json tree = FlatJson::Read(stream);
    EXPECT_EQ(tree.Get("name").ToString(), "");
    ASSERT_EQ(tree.Get("files").Size(), 1);
    // Each file is a pair, with the key at [0] and the file's members at [1].
    EXPECT_EQ(tree.Get("files")[0][0].ToString(), "f");
    EXPECT_EQ(tree.Get("files")[0][1].Get("index").ToInt(), 0);
    EXPECT_EQ(tree.Get("subDirectories").Size(), 0);
    EXPECT_EQ(stream.Read<uint32_t>(), 1u);  // one enabled slot
    EXPECT_EQ(stream.Read<uint32_t>(), 0u);  // its index
    EXPECT_EQ(stream.Read<uint8_t>(), 0u);   // not compressed
    EXPECT_EQ(stream.Read<uint32_t>(), 2u);  // content size
    EXPECT_EQ(stream.ReadVarUInt(), 2u);     // stored bytes
    EXPECT_EQ(stream.Read<uint8_t>(), 'x');
    EXPECT_EQ(stream.Read<uint8_t>(), 'y');
    EXPECT_EQ(stream.ReadableCount(), 0u);
}

TEST(AssetBundle, SkippedSlotIndexReadsBackEmptyAndDisabled)
{
    // Slots 0 and 2 are given and slot 1 is left out, as happens when a file was removed before
    // writing.
    ByteStream stream = HandMade(1, RootWithFiles({{"a", 0}, {"c", 2}}), {{0, 0, 1, "A"}, {2, 0, 1, "C"}});
    AssetBundle bundle;
    bundle.ReadFromByteStream(stream);
    ASSERT_EQ(bundle.GetSlots().Count(), 3);
    EXPECT_FALSE(bundle.GetSlots()[1].enabled);
    EXPECT_EQ(bundle.GetFreeSlots().Count(), 0);
    EXPECT_EQ(bundle.GetFileString("c").Str(), "C");
    bundle.AddFileData("d", B("D")); // no free slot: appended
    // The hole at slot 1 stays unused, so the list of three grows and the file gets index 3.
    EXPECT_EQ(bundle.TryGetFileInfo("d")->index, 3u);
}

TEST(AssetBundle, SlotIndexesUpToTheBytesThatFollowAreAccepted)
{
    // One record of 11 bytes follows the slot count: index 10 is the highest it may name.
    ByteStream stream = HandMade(1, RootWithFiles({{"a", 10}}), {{10, 0, 1, "A"}});
    AssetBundle bundle;
    bundle.ReadFromByteStream(stream);
    // The list runs up to the highest index, so slots 0 to 9 exist as empty places below the one
    // that was read.
    EXPECT_EQ(bundle.GetSlots().Count(), 11);
    EXPECT_EQ(bundle.GetFileString("a").Str(), "A");
}

TEST(AssetBundle, ManyFreedSlotsBelowTheLastFileStillReadBack)
{
    // Freed slots are not written, so the last file's number can be far larger than the stream:
    // the writer then numbers the files densely, and the stream reads back.
    for (bool compress : {true, false}) {
        AssetBundle bundle;
        bundle.SetIsCompressInSerialization(compress);
        // Each file holds one byte, which keeps the stream small next to the indexes once the
        // removals are done.
        for (int i = 0; i < 200; ++i) bundle.AddFileData(IString("f" + std::to_string(i)), B("x"));
        for (int i = 0; i < 200; ++i)
            if (i != 100 && i != 199) bundle.RemoveFileData(IString("f" + std::to_string(i)));
        const std::vector<uint8_t> first = StreamBytes(bundle);
        ByteStream stream = StreamOf(first);
        AssetBundle back;
        back.ReadFromByteStream(stream);
        // The survivors had indexes 100 and 199 and are written as 0 and 1. The small gap in
        // SampleBundle is kept instead, because index 4 is well within the bytes that follow.
        EXPECT_EQ(back.GetSlots().Count(), 2) << "compress " << compress;
        EXPECT_EQ(back.TryGetFileInfo("f100")->index, 0u);
        EXPECT_EQ(back.TryGetFileInfo("f199")->index, 1u);
        EXPECT_EQ(back.GetFileString("f100").Str(), "x");
        EXPECT_EQ(back.GetFileString("f199").Str(), "x");
        // The MD5 moves with its entry, so renumbering does not mix up the files.
        EXPECT_EQ(back.GetMD5("f199").Str(), bundle.GetMD5("f199").Str());
        // Already dense, so a second write numbers the files the same way and gives the same
        // bytes.
        EXPECT_EQ(StreamBytes(back), first);
    }
}

TEST(AssetBundle, DamagedStreamsAreRefusedAndLeaveTheBundleEmpty)
{
    const std::string big(64, 'q');
    Bytes packed;
    // Properly compressed data, so that in the case using it only the claimed size of 0xFFFFFFF0
    // is wrong.
    Compressor::Compress(B(big), packed);
    const std::string packedText = S(packed);
    const std::string bad = "Bad data when reading byte stream in asset bundle.";
    struct Case {
        const char* what;
        ByteStream stream;
        std::string error; // empty: the byte stream's overflow error
    } cases[] = {
        {"version 2", HandMade(2, RootWithFiles({{"a", 0}}), {{0, 0, 1, "A"}}),
         "Bad version when reading byte stream in asset bundle."},
        {"slot index 0xFFFFFFFF", HandMade(1, RootWithFiles({{"a", 0xFFFFFFF}}), {{0xFFFFFFFFu, 0, 1, "A"}}), bad},
        {"slot index past the limit", HandMade(1, RootWithFiles({}), {{AssetBundle::MaxSlots, 0, 1, "A"}}), bad},
        // A few bytes must not make a list of a million slots.
        {"slot index the stream is far too short for",
         HandMade(1, RootWithFiles({{"a", AssetBundle::MaxSlots - 1}}), {{AssetBundle::MaxSlots - 1, 0, 1, "A"}}), bad},
        {"slot index just past the bytes that follow",
         HandMade(1, RootWithFiles({{"a", 11}}), {{11, 0, 1, "A"}}), bad},
        {"entry names a missing slot", HandMade(1, RootWithFiles({{"a", 5}}), {{0, 0, 1, "A"}}), bad},
        {"entry names no slot at all", HandMade(1, RootWithFiles({{"a", 0}}), {}), bad},
        {"two entries share a slot", HandMade(1, RootWithFiles({{"a", 0}, {"b", 0}}), {{0, 0, 1, "A"}}), bad},
        {"slot without an entry", HandMade(1, RootWithFiles({{"a", 0}}), {{0, 0, 1, "A"}, {1, 0, 1, "B"}}), bad},
        {"content size no stream can inflate to",
         HandMade(1, RootWithFiles({{"a", 0}}), {{0, 1, 0xFFFFFFF0u, packedText}}), bad},
        {"slot count larger than the data", HandMade(1, RootWithFiles({{"a", 0}}), {{0, 0, 1, "A"}}, 1000000), ""},
        {"empty stream", ByteStream(), ""},
    };
    for (auto& c : cases) {
        AssetBundle bundle;
        // Old content shows that a refused read does not leave the previous files in place.
        bundle.AddFileData("old", B("old content"));
        try {
            bundle.ReadFromByteStream(c.stream);
            ADD_FAILURE() << c.what << ": accepted";
        } catch (const std::overflow_error& e) {
            // This handler has to stand before the one for std::exception, its base class. It is
            // right only for the cases with no error text, where the data simply runs out.
            EXPECT_TRUE(c.error.empty()) << c.what << ": " << e.what();
            // rfind with position 0 tests for a prefix, because the counts that follow differ from
            // case to case.
            EXPECT_EQ(std::string(e.what()).rfind("ByteStream.GetBatch() overflow! (count=", 0), 0u) << c.what;
        } catch (const std::exception& e) {
            EXPECT_EQ(std::string(e.what()), c.error) << c.what;
        }
        EXPECT_FALSE(bundle.IsFileExist("old")) << c.what;
        EXPECT_EQ(bundle.GetSlots().Count(), 0) << c.what;
        // The tree may have been read before the fault was found in the slots, so its entry must
        // be gone too.
        EXPECT_FALSE(bundle.IsFileExist("a")) << c.what;
    }
}

TEST(AssetBundle, TruncatedStreamsFailAtEveryCut)
{
    const std::vector<uint8_t> whole = StreamBytes(SampleBundle(true));
    // Stops one short of the full length, so each cut loses at least one byte. The last byte is
    // therefore as necessary as the first.
    for (size_t cut = 0; cut < whole.size(); ++cut) {
        ByteStream stream = StreamOf(std::vector<uint8_t>(whole.begin(), whole.begin() + static_cast<long>(cut)));
        AssetBundle bundle;
        // Any exception will do, since the place of the cut decides which check fails first.
        EXPECT_THROW(bundle.ReadFromByteStream(stream), std::exception) << "cut at " << cut;
        EXPECT_EQ(bundle.GetSlots().Count(), 0);
    }
}

TEST(AssetBundle, DamagedCompressedContentIsAnErrorNotPartialData)
{
    Bytes packed;
    Compressor::Compress(B(std::string(100, 'a')), packed);
    std::string damaged = S(packed);
    // Changes one byte in the middle and the last one, while the length stays the same.
    damaged[damaged.size() / 2] ^= 0x55;
    damaged[damaged.size() - 1] ^= 0x55;
    // Three kinds of damage: altered bytes, text that was never compressed, and a stream cut after
    // 5 bytes.
    for (const std::string& data : {damaged, std::string("not zlib at all"), S(packed).substr(0, 5)}) {
        ByteStream stream = HandMade(1, RootWithFiles({{"a", 0}}), {{0, 1, 100, data}});
        AssetBundle bundle;
        // Reading the bundle succeeds, because contents are not inflated at this point. The damage
        // is noticed when the file is asked for.
        bundle.ReadFromByteStream(stream);
        Bytes out = B("stale");
        ExpectThrowText([&] { bundle.GetFileData("a", out); }, "Cannot read file, file data is damaged: a");
        EXPECT_EQ(out.Count(), 0);
    }
}

TEST(AssetBundle, TreeReadingRulesForPairs)
{
    // Pairs whose key repeats are ignored; the last value of a pair wins; members that are
    // missing leave the fields as they were.
    Json root = RootWithFiles({{"a", 0}});
    // Points the repeated "a" at slot 1. If it replaced the first entry, "a" and "b" would share
    // slot 1 and the stream would be refused.
    Json repeated = FileEntry("a", 1);
    root["files"].Append(repeated);
    Json file2 = Json::MakeObject();
    file2["index"] = Json(1);
    file2["md5"] = Json("m2");
    Json multi = Json::MakeArray();
    multi.Append(Json("b"));
    // This first value names slot 7, which does not exist; reading works only because the value
    // after it counts.
    multi.Append(FileEntry("ignored", 7)[1]);
    multi.Append(file2);
    root["files"].Append(multi);
    ByteStream stream = HandMade(1, root, {{0, 0, 1, "A"}, {1, 0, 1, "B"}});
    AssetBundle bundle;
    bundle.ReadFromByteStream(stream);
    EXPECT_EQ(bundle.TryGetFileInfo("a")->index, 0u);
    EXPECT_EQ(bundle.GetFileString("b").Str(), "B");
    EXPECT_EQ(bundle.GetMD5("b").Str(), "m2");
    // The first value had the name "ignored". The empty name shows that the values are not merged:
    // the last one alone fills the fields.
    EXPECT_EQ(bundle.TryGetFileInfo("b")->name.Str(), "");
}

TEST(AssetBundle, ListingFilesFiltersAndOrders)
{
    AssetBundle bundle;
    for (const char* path : {"m/b.png", "m/a.png", "m/B.png", "m/noext", "m/c.json", "m/sub/z.png", "m/sub/deep/y.png",
                             "m/a2/x.png"})
        bundle.AddFileData(path, B(path));
    // Names sort by byte value, so the capital "B.png" comes before "a.png".
    EXPECT_EQ(Names(bundle.GetAllFiles("m", "png", false, false, false)),
              (std::vector<std::string>{"B.png", "a.png", "b.png"}));
    // The filter may be given with or without its dot.
    EXPECT_EQ(Names(bundle.GetAllFiles("m", ".png", false, false, false)),
              Names(bundle.GetAllFiles("m", "png", false, false, false)));
    // An empty filter takes every file, including one with no extension, and the first flag cuts
    // extensions off the names.
    EXPECT_EQ(Names(bundle.GetAllFiles("m", "", true, false, false)),
              (std::vector<std::string>{"B", "a", "b", "c", "noext"}));
    // A folder's own files first, then each sub-folder's, depth first.
    EXPECT_EQ(Names(bundle.GetAllFiles("m", "png", false, false, true)),
              (std::vector<std::string>{"B.png", "a.png", "b.png", "a2/x.png", "sub/z.png", "sub/deep/y.png"}));
    // The second flag puts the requested folder in front, and the third includes sub-folders.
    EXPECT_EQ(Names(bundle.GetAllFiles("m", "png", true, true, true)),
              (std::vector<std::string>{"m/B", "m/a", "m/b", "m/a2/x", "m/sub/z", "m/sub/deep/y"}));
    // A file without an extension must not match any of these filters, not even a lone dot.
    for (const char* filter : {"png", ".json", "."})
        for (const std::string& name : Names(bundle.GetAllFiles("m", filter, false, false, true)))
            EXPECT_NE(name, "noext") << filter;
    // "sub/deep" is absent because only direct sub-folders are listed.
    EXPECT_EQ(Names(bundle.GetAllSubFolders("m", false)), (std::vector<std::string>{"a2", "sub"}));
}

TEST(AssetBundle, BundlesNestInsideBundles)
{
    AssetBundle inner = SampleBundle(true);
    AssetBundle outer;
    // The inner bundle is stored like any file content and is rebuilt by the GetFileData call that
    // takes a bundle.
    outer.AddFileData("inner.bundle", inner);
    AssetBundle back;
    outer.GetFileData("inner.bundle", back);
    EXPECT_EQ(StreamBytes(back), StreamBytes(inner));

    // Sends the outer bundle through a stream as well, so the inner one has to survive two levels
    // of writing and reading.
    ByteStream stream;
    outer.WriteToByteStream(stream);
    AssetBundle outerBack;
    outerBack.ReadFromByteStream(stream);
    AssetBundle innerBack;
    outerBack.GetFileData("inner.bundle", innerBack);
    EXPECT_EQ(innerBack.GetFileString("a/c.txt").Str(), "text");
}

TEST(AssetBundle, CopyMoveClearAndFreeMemory)
{
    AssetBundle bundle = SampleBundle(false);
    AssetBundle copy(bundle);
    EXPECT_EQ(StreamBytes(copy), StreamBytes(bundle));
    // The stream comparison cannot see the free list or the flag, so both are checked on the copy
    // directly.
    EXPECT_EQ(copy.GetFreeSlots().Count(), 1);
    EXPECT_FALSE(copy.IsCompressInSerialization());
    copy.AddFileData("only/in/copy", B("c"));
    // The copy has its own tree; a shared one would show the new file here too.
    EXPECT_FALSE(bundle.IsFileExist("only/in/copy"));

    AssetBundle moved(std::move(copy));
    EXPECT_TRUE(moved.IsFileExist("only/in/copy"));
    AssetBundle assigned;
    assigned = moved;
    EXPECT_EQ(StreamBytes(assigned), StreamBytes(moved));

    assigned.Clear();
    EXPECT_FALSE(assigned.IsFileExist("a/b.png"));
    EXPECT_FALSE(assigned.IsFolderExist("a"));
    EXPECT_EQ(assigned.GetSlots().Count(), 0);
    EXPECT_EQ(assigned.GetFreeSlots().Count(), 0);
    EXPECT_FALSE(assigned.IsCompressInSerialization()); // the flag stays
    moved.FreeMemory();
    // Clear empties the lists, while FreeMemory must also give back their storage, hence the check
    // of the capacity.
    EXPECT_EQ(moved.GetSlots().Vector().capacity(), 0u);
    EXPECT_FALSE(moved.IsCompressInSerialization());
    moved.AddFileData("new", B("n"));
    // The bundle can be used again after FreeMemory, and numbering starts from 0.
    EXPECT_EQ(moved.TryGetFileInfo("new")->index, 0u);
}

// Gives the base fixture the folder name "bundle"; P and Write below take paths relative to the
// test's folder.
class AssetBundleFiles : public KvTest::FolderTest {
protected:
    AssetBundleFiles() : FolderTest("bundle") {}
};

TEST_F(AssetBundleFiles, EncodeFolderSaveAndLoad)
{
    Write("src/a.txt", "A");
    Write("src/.hidden", "H");
    Write("src/sub/b.png", "BB");
    Write("src/.git/config", "G");
    AssetBundle bundle;
    // Added first to show that encoding a folder replaces the contents instead of adding to them.
    bundle.AddFileData("replaced", B("old"));
    bundle.EncodeFromFolderInFileSystem(P("src"));
    EXPECT_FALSE(bundle.IsFileExist("replaced"));
    EXPECT_EQ(bundle.GetFileString("a.txt").Str(), "A");
    EXPECT_EQ(bundle.GetFileString(".hidden").Str(), "H");
    EXPECT_EQ(bundle.GetFileString("sub/b.png").Str(), "BB");
    // The .git folder is left out, although the hidden file ".hidden" was taken in.
    EXPECT_FALSE(bundle.IsFolderExist(".git"));

    ASSERT_TRUE(bundle.SaveToFileSystem(P("out.bundle")));
    AssetBundle loaded;
    loaded.LoadFromFileSystem(P("out.bundle"));
    EXPECT_EQ(StreamBytes(loaded), StreamBytes(bundle));

    // A missing file fails with the same exception type as an empty stream, and the earlier
    // contents are gone afterwards.
    EXPECT_THROW(loaded.LoadFromFileSystem(P("missing.bundle")), std::overflow_error);
    EXPECT_EQ(loaded.GetSlots().Count(), 0);
    // Saving reports failure through its result and does not create the missing folders.
    EXPECT_FALSE(bundle.SaveToFileSystem(P("no/such/folder/out.bundle")));
}

TEST_F(AssetBundleFiles, EncodeStopsAtAnUnreadableFile)
{
    Write("src/a.txt", "A");
    // The link is listed in the folder but leads nowhere, so opening it fails whatever rights the
    // user running the tests has.
    fs::create_symlink(m_dir / "nowhere", m_dir / "src" / "broken.txt");
    AssetBundle bundle;
    ExpectThrowText([&] { bundle.EncodeFromFolderInFileSystem(P("src")); },
                    "Failed to encode file to asset bundle: " + P("src").Str() + "/broken.txt");
}

TEST(AssetBundleFormat, StoredBundleReadsAndWritesBackUnchanged)
{
    const std::string path = std::string(KV_TEST_DATA_DIR) + "/assets/sample.bundle";
    std::ifstream in(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<uint8_t> stored((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A stored file that could not be opened would read as empty, so the test stops here with a
    // clear failure.
    ASSERT_FALSE(stored.empty());
    AssetBundle bundle;
    bundle.LoadFromFileSystem(IString(path));
    const struct {
        const char* path;
        const char* content;
    } files[] = {{"a/b.png", "png bytes png bytes png bytes"}, {"c.txt", "text"}, {"z/y/x.json", "{\"k\": 1}"}};
    for (const auto& f : files) {
        EXPECT_EQ(bundle.GetFileString(f.path).Str(), f.content) << f.path;
        // The stored MD5 is compared with one computed from the expected text, so both the content
        // and its entry are checked.
        EXPECT_EQ(bundle.GetMD5(f.path).Str(), StringUtils::GetMD5(IString(f.content)).Str()) << f.path;
    }
    // The root's own file comes first and then the folders, each name starting with "/" because
    // the requested path is empty.
    EXPECT_EQ(Names(bundle.GetAllFiles("", "", false, true, true)),
              (std::vector<std::string>{"/c.txt", "/a/b.png", "/z/y/x.json"}));
    EXPECT_FALSE(bundle.GetSlots()[2].enabled); // a removed file's slot
    // Pins the format: a change in the order of fields or tree members, or in the numbering of
    // slots, would make this bundle write back differently.
    EXPECT_EQ(StreamBytes(bundle), stored);
}
