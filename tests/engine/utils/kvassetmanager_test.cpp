/*
 * Exercises the reads, listings, existence checks and start-up of the asset system against a real
 * store on disk. Test content is written under "raw", turned into objects and an index, and loaded
 * back through StartAssetSystem into g_assetRoot, which the static AssetManager calls then search.
 * Development tests add files under "assets_sources" and a config, then call Init, after which
 * those raw files are looked up ahead of the index. The loaded root and the debug configuration
 * are global, so a test that starts the system again from changed files calls ResetAssetSystem
 * first.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <string>
#include <vector>

#include "engine/utils/kvassetfixture.h"
#include "utils/kvassetmanager.h"
#include "utils/kvbytestream.h"
#include "utils/kvexception.h"
#include "utils/kvjson.h"
#include "utils/kvmd5.h"

using namespace Kelvane;
using namespace KvTest;

namespace {

// gtest builds a new fixture object for each TEST_F, so a test has to make its own store;
// BeforeStartNothingIsFound relies on none being loaded when it begins.
class AssetManagerTest : public AssetFixture {
protected:
    // Generates the store from "raw" into "assets" and loads it as the asset system's start does.
    void MakeStore(const std::vector<std::pair<std::string, std::string>>& files)
    {
        for (const auto& f : files) Write("raw/" + f.first, f.second);
        // The generation fills this local root, not g_assetRoot, so what a test finds later has
        // come from the index file that StartAssetSystem reads.
        AssetFolder root;
        AssetManager::SourceList sources;
        // The empty mapping path puts the files at the top of the asset tree: "raw/ui/a.txt" is
        // read back as "ui/a.txt".
        sources.Add(std::make_pair(IString("raw"), IString()));
        Logged([&] { AssetManager::GenerateAssetIndex(sources, root); });
        // With the sources gone, a successful read must have taken its bytes from the stored
        // objects.
        fs::remove_all(m_dir / "raw");
        Logged([] { AssetManager::StartAssetSystem(); });
    }
};

// The lengths are explicit because the literals hold zero bytes, at which a plain C string would
// end. The first 16 bytes are the PNG signature and the IHDR chunk's length and type; the next 8
// are the big-endian width 0x100 = 256 and height 0x80 = 128. With "rest" the whole is 28 bytes,
// which the partial reads depend on.
const std::string kPng = std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16) + std::string("\0\0\1\0\0\0\0\x80", 8) + "rest";

} // namespace

// Asking before any index is loaded is allowed: the answers are false and empty results, not
// exceptions.
TEST_F(AssetManagerTest, BeforeStartNothingIsFound)
{
    EXPECT_FALSE(AssetManager::IsPathExist("textures/block.png"));
    EXPECT_EQ(AssetManager::ReadAsBytes("textures/block.png").Count(), 0);
    EXPECT_EQ(AssetManager::GetAllSubFolders("mods", false).Count(), 0);
}

// One separator at either end is dropped and backslashes count as slashes. A doubled backslash
// inside a path acts as one separator, but a doubled slash makes the path unknown. Case matters,
// and "." and ".." are not resolved, even where the result would name an existing asset.
TEST_F(AssetManagerTest, PathSpellingsNameTheSameAsset)
{
    MakeStore({{"textures/block.png", "block"}});
    const struct {
        const char* path;
        bool found;
    } cases[] = {
        {"textures/block.png", true},   {"textures\\block.png", true},  {"/textures/block.png", true},
        {"textures/block.png/", true},  {"textures\\\\block.png", true}, {"\\textures\\block.png\\", true},
        {"textures//block.png", false}, {"//textures/block.png", false}, {"textures/block.png//", false},
        {"Textures/block.png", false},  {"textures/./block.png", false}, {"textures/x/../block.png", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AssetManager::IsPathExist(c.path), c.found) << c.path;
        EXPECT_EQ(AssetManager::ReadAsString(c.path).Str(), c.found ? "block" : "") << c.path;
    }
}

// IsPathExist is true for folders as well as files, so it does not promise that a read returns
// content. The empty path, which could stand for the root folder, counts as missing.
TEST_F(AssetManagerTest, FoldersExistButReadAsNothing)
{
    MakeStore({{"textures/ui/button.png", "b"}});
    for (const char* path : {"textures", "textures/ui", "textures/ui/"}) {
        EXPECT_TRUE(AssetManager::IsPathExist(path)) << path;
        EXPECT_EQ(AssetManager::ReadAsBytes(path).Count(), 0) << path;
    }
    EXPECT_FALSE(AssetManager::IsPathExist(""));
}

TEST_F(AssetManagerTest, PartialReadsAndStreams)
{
    MakeStore({{"textures/pic.png", kPng}, {"empty.txt", ""}});
    // Offset 16 and length 8 pick out the width and height, so a caller can learn a picture's size
    // without loading all of it.
    const Bytes size = AssetManager::ReadAsBytes("textures/pic.png", true, 16, 8);
    EXPECT_EQ(size.ToStdString(), std::string("\0\0\1\0\0\0\0\x80", 8));
    EXPECT_EQ(AssetManager::ReadAsBytes("textures/pic.png").ToStdString(), kPng);
    // Offset 20 leaves 8 of the 28 bytes; asking for 100 throws instead of returning a short
    // result.
    EXPECT_THROW(AssetManager::ReadAsBytes("textures/pic.png", true, 20, 100), Exception);

    ByteStream stream;
    stream.WriteInt(7);
    // The stream starts with old content and a moved read position, so the checks below show that
    // a read replaces the content and rewinds, and does not append.
    stream.SetReadPosition(2);
    AssetManager::ReadToByteStream("textures/pic.png", stream, true, 0, 4);
    EXPECT_EQ(stream.Count(), 4u);
    EXPECT_EQ(stream.GetReadPosition(), 0u);
    EXPECT_EQ(stream.Read<uint8_t>(), 0x89);
    // A missing file, an empty file and a folder all leave the stream empty, not holding the
    // integer written just before. The stream alone cannot tell these cases apart; IsPathExist
    // can.
    for (const char* missing : {"missing.png", "empty.txt", "textures"}) {
        stream.WriteInt(7);
        AssetManager::ReadToByteStream(missing, stream);
        EXPECT_EQ(stream.Count(), 0u) << missing;
        EXPECT_EQ(stream.GetReadPosition(), 0u) << missing;
    }
    EXPECT_TRUE(AssetManager::IsPathExist("empty.txt"));
    EXPECT_EQ(AssetManager::ReadAsString("empty.txt").Str(), "");
}

// The order is by byte value, not by alphabet: "Z.json" comes before "a.json" because 'Z' is 0x5a
// and 'a' is 0x61, and "a.b.png" comes before "a.json" because 'b' is less than 'j'. Recursive
// results are sorted by their whole relative path, so "data/blocks.json" falls between files of
// the top folder.
TEST_F(AssetManagerTest, ListingsAreSortedBytewise)
{
    MakeStore({{"mods/example/data/blocks.json", "{}"},
               {"mods/example/Z.json", "z"},
               {"mods/example/a.json", "a"},
               {"mods/example/a.b.png", "ab"},
               {"mods/example/block.png", "p"},
               {"mods/example/noext", "n"},
               {"mods/example/textures/x.json", "x"},
               {"mods/Base/package.json", "b"},
               {"mods/zeta/package.json", "c"}});
    EXPECT_EQ(Names(AssetManager::GetAllFiles("mods/example", "json", false, false, true)),
              (std::vector<std::string>{"Z.json", "a.json", "data/blocks.json", "textures/x.json"}));
    // The extension may be given with or without its dot. The fourth argument turns names relative
    // to the folder into full asset paths, and the fifth takes in subfolders.
    EXPECT_EQ(Names(AssetManager::GetAllFiles("mods/example", ".json", false, true, true)),
              (std::vector<std::string>{"mods/example/Z.json", "mods/example/a.json", "mods/example/data/blocks.json",
                                        "mods/example/textures/x.json"}));
    EXPECT_EQ(Names(AssetManager::GetAllFiles("mods\\example\\", "json", false, false, false)),
              (std::vector<std::string>{"Z.json", "a.json"}));
    // The third argument cuts the extension off the results, and just the last one: "a.b.png"
    // becomes "a.b".
    EXPECT_EQ(Names(AssetManager::GetAllFiles("mods/example", "png", true, false, false)),
              (std::vector<std::string>{"a.b", "block"}));
    EXPECT_EQ(Names(AssetManager::GetAllFiles("mods/example", "", false, false, false)),
              (std::vector<std::string>{"Z.json", "a.b.png", "a.json", "block.png", "noext"}));
    EXPECT_EQ(Names(AssetManager::GetAllSubFolders("mods", false)),
              (std::vector<std::string>{"Base", "example", "zeta"}));
    EXPECT_EQ(Names(AssetManager::GetAllSubFolders("/mods", true)),
              (std::vector<std::string>{"mods/Base", "mods/example", "mods/zeta"}));
    EXPECT_EQ(AssetManager::GetAllFiles("mods/missing", "", false, false, true).Count(), 0);
    EXPECT_EQ(AssetManager::GetAllFiles("mods//example", "", false, false, true).Count(), 0);
}

// Without development mode the files in assets_sources are ignored, even where they share a name
// with an indexed asset. Write times are zero for indexed files too, so zero does not mean that an
// asset is missing.
TEST_F(AssetManagerTest, ProductionModeKnowsNoWriteTimesOrSources)
{
    MakeStore({{"a.txt", "indexed"}});
    Write("assets_sources/a.txt", "raw");
    Write("assets_sources/raw-only.txt", "raw");
    for (const char* path : {"a.txt", "raw-only.txt", "missing"}) {
        EXPECT_EQ(AssetManager::GetLastWriteTime(path), FileTimeType(0)) << path;
    }
    EXPECT_EQ(AssetManager::ReadAsString("a.txt").Str(), "indexed");
    EXPECT_FALSE(AssetManager::IsPathExist("raw-only.txt"));
}

TEST_F(AssetManagerTest, DevelopmentSourcesShadowTheIndex)
{
    MakeStore({{"ui/a.txt", "indexed a"}, {"ui/b.txt", "indexed b"}, {"ui/sub1/x", "x"}});
    Write("assets_sources/ui/a.txt", "raw a");
    Write("assets_sources/ui/c.txt", "raw c");
    Write("assets_sources/ui/sub2/y", "y");
    Write("assets_sources/ui/sub1/z", "z");
    // This lies one level above assets_sources, so the paths with ".." at the end of the test
    // would reach an existing file if they were resolved.
    Write("secret.txt", "outside the sources");
    // The config has to be on disk before Init, which takes the mode from it.
    Config("{\"devMode\": true}");
    Logged([] { AssetManager::Init(); });
    ASSERT_TRUE(AssetManager::IsDevMode());

    EXPECT_EQ(AssetManager::ReadAsString("ui/a.txt").Str(), "raw a");     // the raw file wins
    EXPECT_EQ(AssetManager::ReadAsString("ui/b.txt").Str(), "indexed b"); // no raw file: the index
    EXPECT_EQ(AssetManager::ReadAsString("ui\\c.txt").Str(), "raw c");
    // Offsets apply to raw files as well: byte 4 of "raw c" is "c".
    EXPECT_EQ(AssetManager::ReadAsBytes("ui/c.txt", true, 4, 1).ToStdString(), "c");
    EXPECT_TRUE(AssetManager::IsPathExist("ui/c.txt"));
    EXPECT_TRUE(AssetManager::IsPathExist("ui/sub2"));
    EXPECT_EQ(AssetManager::ReadAsBytes("ui/sub2").Count(), 0);
    // "a.txt" is both raw and indexed but is listed once, and the merged list is sorted as a
    // whole.
    EXPECT_EQ(Names(AssetManager::GetAllFiles("ui", "txt", false, false, false)),
              (std::vector<std::string>{"a.txt", "b.txt", "c.txt"}));
    EXPECT_EQ(Names(AssetManager::GetAllFiles("ui", "", false, true, true)),
              (std::vector<std::string>{"ui/a.txt", "ui/b.txt", "ui/c.txt", "ui/sub1/x", "ui/sub1/z", "ui/sub2/y"}));
    EXPECT_EQ(Names(AssetManager::GetAllSubFolders("ui", false)), (std::vector<std::string>{"sub1", "sub2"}));
    EXPECT_NE(AssetManager::GetLastWriteTime("ui/a.txt"), FileTimeType(0));
    // An asset found only in the index has no write time even in development mode.
    EXPECT_EQ(AssetManager::GetLastWriteTime("ui/b.txt"), FileTimeType(0));

    // Raw lookups never leave the source folders.
    for (const char* path : {"../secret.txt", "ui/../../secret.txt", "ui//a.txt", "/../secret.txt"}) {
        EXPECT_FALSE(AssetManager::IsPathExist(path)) << path;
        EXPECT_EQ(AssetManager::ReadAsBytes(path).Count(), 0) << path;
    }
}

// The quiet read gives what ReadAsString gives where it can, and false, without a log line,
// where ReadAsString would log and throw.
TEST_F(AssetManagerTest, TheQuietReadLeavesWhatItCannotReadToReadAsString)
{
    MakeStore({{"ui/indexed.txt", "indexed"}});
    Write("assets_sources/ui/raw.txt", "raw");
    fs::create_directories(m_dir / "assets_sources/ui/folder");
    // A FIFO exists but is not a regular file. Opening one for reading in the ordinary blocking
    // way waits for a writer, and none comes here, so such an open would hang the test.
    ASSERT_EQ(mkfifo((m_dir / "assets_sources/ui/fifo").c_str(), 0600), 0);
    Config("{\"devMode\": true}");
    Logged([] { AssetManager::Init(); });
    ASSERT_TRUE(AssetManager::IsDevMode());

    // Folders, missing files and rejected paths count as successful reads of nothing: the result
    // is true and the old text is cleared, matching the empty string ReadAsString returns.
    for (const char* path : {"ui/indexed.txt", "ui/raw.txt", "ui/folder", "ui/missing.txt", "../secret.txt"}) {
        std::string text = "old";
        bool read = false;
        EXPECT_EQ(Logged([&] { read = AssetManager::TryReadAsString(path, text); }), "") << path;
        EXPECT_TRUE(read) << path;
        EXPECT_EQ(text, AssetManager::ReadAsString(path).Str()) << path;
    }
    std::string text = "old";
    bool read = true;
    EXPECT_EQ(Logged([&] { read = AssetManager::TryReadAsString("ui/fifo", text); }), "");
    EXPECT_FALSE(read);
    EXPECT_TRUE(text.empty());
    // EXPECT_THROW sits inside the logged function, so the exception is caught there and does not
    // pass through Logged.
    Logged([] { EXPECT_THROW(AssetManager::ReadAsString("ui/fifo"), Exception); });
}

// The read into a reused buffer gives the bytes ReadAsString gives, whatever the buffer held
// before, and the index's digest only where the bytes read are the store's own object of that
// digest: a source shadowing it in development mode, or an object whose size no longer is the
// index's (damaged since), leave the digest to the caller.
TEST_F(AssetManagerTest, TheBufferedReadGivesTheStoresDigestOnlyForItsOwnObjects)
{
    const std::string longText(5000, 'x');
    MakeStore({{"ui/long.txt", longText}, {"ui/short.txt", "short"}, {"ui/shadowed.txt", "indexed"},
               {"ui/damaged.txt", "whole"}, {"ui/empty.txt", ""}});
    const AssetFile* damaged = g_assetRoot.FindFile("ui/damaged.txt");
    ASSERT_NE(damaged, nullptr);
    {
        // The inner block closes the stream, so the bytes are flushed before anything reads them.
        // The object now has 3 bytes where the index says 5.
        std::ofstream cut(damaged->DiskPath().Str(), std::ios::binary | std::ios::trunc);
        cut << "cut";
    }
    Write("assets_sources/ui/shadowed.txt", "raw text");
    ASSERT_EQ(mkfifo((m_dir / "assets_sources/ui/fifo").c_str(), 0600), 0);
    Config("{\"devMode\": true}");
    Logged([] { AssetManager::Init(); });
    ASSERT_TRUE(AssetManager::IsDevMode());

    const auto md5 = [](const std::string& text) { return MD5::ToHex(MD5::Of(text.data(), text.size())).Str(); };
    const struct {
        const char* path;
        const char* digestOf; // null: no digest given
    } cases[] = {
        {"ui/long.txt", nullptr}, // filled in below: the long text
        {"ui/short.txt", "short"},
        {"ui\\short.txt", "short"},
        {"ui/empty.txt", ""},
        {"ui/shadowed.txt", nullptr},
        {"ui/damaged.txt", nullptr},
        {"ui/missing.txt", nullptr},
        {"../secret.txt", nullptr},
    };
    std::string buffer;
    // The first pass refills the buffer with 5000 bytes before each case, so leftovers behind a
    // shorter result would show; the second goes from case to case with whatever the last read
    // left.
    for (const bool longFirst : {true, false}) {
        for (const auto& c : cases) {
            if (longFirst) {
                size_t size = 0;
                AssetHash digest;
                ASSERT_TRUE(AssetManager::TryReadInto(FixedPath::Of("ui/long.txt"), buffer, size, digest));
                ASSERT_EQ(std::string(buffer.data(), size), longText);
                EXPECT_EQ(digest.Str(), md5(longText));
            }
            // No case expects this size or digest, so a call that leaves its outputs untouched
            // fails the checks.
            size_t size = 99;
            AssetHash digest("00000000000000000000000000000000");
            bool read = false;
            EXPECT_EQ(Logged([&] { read = AssetManager::TryReadInto(FixedPath::Of(c.path), buffer, size, digest); }), "")
                << c.path;
            EXPECT_TRUE(read) << c.path;
            const std::string expected = AssetManager::ReadAsString(c.path).Str();
            // The buffer may be longer than the content; only the first size bytes belong to this
            // read.
            EXPECT_EQ(std::string(buffer.data(), size), expected) << c.path;
            const bool isLong = std::string(c.path) == "ui/long.txt";
            if (c.digestOf || isLong) {
                // The long text's row has a null digestOf, which the conditional keeps from being
                // made into a string.
                EXPECT_EQ(digest.Str(), md5(isLong ? longText : c.digestOf)) << c.path;
                EXPECT_EQ(digest.Str(), md5(expected)) << c.path;
            } else {
                EXPECT_TRUE(digest.Empty()) << c.path << " " << digest.Str();
            }
        }
    }
    // The damaged object is still served as it stands; a wrong size withholds the digest, not the
    // bytes.
    EXPECT_EQ(AssetManager::ReadAsString("ui/damaged.txt").Str(), "cut");
    size_t size = 99;
    AssetHash digest;
    // A failed read also resets its outputs, so neither the 99 nor an older digest survives it.
    EXPECT_FALSE(AssetManager::TryReadInto(FixedPath::Of("ui/fifo"), buffer, size, digest));
    EXPECT_EQ(size, 0u);
    EXPECT_TRUE(digest.Empty());
}

TEST_F(AssetManagerTest, DevelopmentModeNeedsTheBooleanTrue)
{
    const struct {
        const char* config;
        bool devMode;
    } cases[] = {
        {"{\"devMode\": true}", true},  {"{\"devMode\": false}", false}, {"{\"devMode\": \"true\"}", false},
        {"{\"devMode\": 1}", false},    {"{}", false},                   {"[true]", false},
        {nullptr, false},
    };
    for (const auto& c : cases) {
        ResetAssetSystem();
        // Removing the folder keeps one case's config from serving the next, above all the last
        // case, which needs no file at all.
        fs::remove_all(m_dir / "config");
        if (c.config) Config(c.config);
        // The flag starts as the opposite of the expected value, so Init has to set it in both
        // directions; a default of false would otherwise hide an Init that does nothing for the
        // false cases.
        g_debugConfig.SetDevMode(!c.devMode);
        Logged([] { AssetManager::Init(); });
        EXPECT_EQ(AssetManager::IsDevMode(), c.devMode) << (c.config ? c.config : "no file");
    }
}

TEST_F(AssetManagerTest, StartMakesFoldersAndLoadsTheIndex)
{
    // Both folders are removed so that the checks after MakeStore prove they were made anew.
    fs::remove_all(ModsFolder());
    fs::remove_all(AssetManager::GetDevModsPath().Str());
    MakeStore({{"a/b.txt", "b"}});
    EXPECT_TRUE(fs::is_directory(ModsFolder()));
    EXPECT_TRUE(fs::is_directory(AssetManager::GetDevModsPath().Str()));
    EXPECT_TRUE(fs::is_directory(AssetManager::GetAtlasResPath().Str()));
    // This is a second start over an already loaded index; it runs through again and the asset
    // stays readable.
    const std::string log = Logged([] { AssetManager::StartAssetSystem(); });
    EXPECT_EQ(CountLines(log, "[INFO]Start indexing raw asset files..."), 1);
    EXPECT_EQ(CountLines(log, "[INFO]Raw asset files input done."), 1);
    EXPECT_EQ(AssetManager::ReadAsString("a/b.txt").Str(), "b");
    EXPECT_EQ(AssetManager::GetObjectsPath().Str(), "assets/objects");
    EXPECT_EQ(AssetManager::GetIndexFilePath().Str(), "assets/indexes/base.json");
}

TEST_F(AssetManagerTest, DamagedIndexGivesWhatCouldBeRead)
{
    const std::string h = Md5("x");
    Write("assets/objects/" + h, "x");
    // The entry for "x" is complete and matches the object written above in hash and size; the
    // text breaks off later, inside "folders".
    Write("assets/indexes/base.json",
          "{\"name\": \"\", \"files\": [{\"name\": \"x\", \"hash\": \"" + h + "\", \"size\": 1}], \"folders\": [ {,");
    EXPECT_NO_THROW(Logged([] { AssetManager::StartAssetSystem(); }));
    // What the parser could read before the damage is kept.
    EXPECT_EQ(AssetManager::ReadAsString("x").Str(), "x");
    Write("assets/indexes/base.json", "not json at all");
    // Without the reset, "x" could still be found through the root loaded by the first start. Its
    // object remains on disk, but no index entry leads to it now.
    ResetAssetSystem();
    EXPECT_NO_THROW(Logged([] { AssetManager::StartAssetSystem(); }));
    EXPECT_FALSE(AssetManager::IsPathExist("x"));
}

TEST_F(AssetManagerTest, AtlasCacheIsMountedAtStart)
{
    MakeStore({{"textures/a.png", "a"}});
    const fs::path atlas = AssetManager::GetAtlasResPath().Str();
    Write(atlas / "blocks___0.png", "page 0");
    // The hash "h" is not a digest and so names no object in the store; the page is read from the
    // atlas folder itself. The size 6 is the length of "page 0".
    Write(atlas / "assets_cache.json", "{\"files\": [{\"name\": \"blocks___0.png\", \"hash\": \"h\", \"size\": 6}]}");
    ResetAssetSystem();
    Logged([] { AssetManager::StartAssetSystem(); });
    EXPECT_EQ(AssetManager::ReadAsString("atlas_res/blocks___0.png").Str(), "page 0");
    EXPECT_EQ(AssetManager::ReadAsString("textures/a.png").Str(), "a");
    // The mounted folder takes its sorted place before "textures" instead of being appended at the
    // end.
    EXPECT_EQ(g_assetRoot.folders[0].name.Str(), "atlas_res"); // rebuilt: sorted
}
