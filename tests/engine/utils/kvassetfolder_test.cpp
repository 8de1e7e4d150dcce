/*
 * Checks the asset index, a tree of folders and files that name stored objects by hash, from plain
 * path checks up to reading real bytes from disk. Trees are built by hand or loaded from JSON;
 * Rebuild then sorts them, sums sizes, computes folder hashes and fills the maps that path lookups
 * use, so edits made straight to the lists need a Rebuild before those results are compared. Many
 * expectations address entries by their position after sorting, so renaming sample entries can
 * break several tests at once. Tests that read objects run in the fixture's own working folder,
 * because object paths such as "assets/objects/<hash>" are relative to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/utils/kvassetfixture.h"
#include "utils/kvassetfolder.h"
#include "utils/kvassetmanager.h"
#include "utils/kvassetpath.h"
#include "utils/kvcompressor.h"
#include "utils/kvexception.h"
#include "utils/kvjson.h"

using namespace Kelvane;
using namespace KvTest;

namespace {

// Builds an index entry whose hash and size come from the content, but writes nothing to disk;
// reading it would need StoreObject with the same content. The final 0 is the stored size of an
// uncompressed file, which does not lower a folder's comsize: the file still counts there with its
// full size.
AssetFile Stored(const std::string& name, const std::string& content)
{
    return AssetFile(AssetFile::Stored, IString(name), IString(Md5(content)), static_cast<uint32_t>(content.size()),
                     false, 0);
}

// Gives the names in the order the list holds them, without descending into subfolders, so a test
// can check sorting or the lack of it.
std::vector<std::string> FileNames(const AssetFolder& folder)
{
    std::vector<std::string> out;
    for (const AssetFile& f : folder.files) out.push_back(f.name.Str());
    return out;
}

// textures/{block.png, ui/{button.png}}, sounds/{hit.ogg}, readme
AssetFolder SampleTree()
{
    AssetFolder root;
    // This reference points into root's folder list, so it is last used before "sounds" is added
    // to the same list.
    AssetFolder& textures = root.AddFolder("textures");
    textures.files.Add(Stored("block.png", "block"));
    textures.AddFolder("ui").files.Add(Stored("button.png", "button"));
    root.AddFolder("sounds").files.Add(Stored("hit.ogg", "hit"));
    root.files.Add(Stored("readme", "read me"));
    // Sorting puts "sounds" at folders[0] and "textures" at folders[1], although they were added
    // the other way round. The tests below rely on these positions.
    root.Rebuild();
    return root;
}

// Adds a way to put real objects into the test's store, for the tests that read bytes or need the
// fixture's clean global state.
class AssetIndexTest : public AssetFixture {
protected:
    // Stores content as an object of the store, raw or compressed; returns its hash.
    std::string StoreObject(const std::string& content, bool compress = false)
    {
        // The hash is taken from the content before compression, so an object has the same name
        // whether it is stored raw or packed, and the index entry must say which it is.
        const std::string hash = Md5(content);
        std::string stored = content;
        if (compress) {
            Bytes packed;
            Compressor::Compress(Bytes(content.data(), static_cast<int>(content.size())), packed);
            stored = packed.ToStdString();
        }
        // The path is relative to the test's folder, which the fixture has made the working
        // folder, so the engine's own relative path leads to the same file.
        Write("assets/objects/" + hash, stored);
        return hash;
    }
};

} // namespace

// A plain name is one path part; a safe relative path is one or more such parts joined by single
// forward slashes. Dots matter when a whole part is "." or "..": "..." and "a..b/c" pass, while
// "a/../b" fails. Backslashes are refused in both, so a path cannot gain extra parts on a system
// that treats them as separators.
TEST(AssetPathChecks, PlainNamesSafePathsAndHashes)
{
    const struct {
        const char* text;
        bool plain;
        bool safe;
    } cases[] = {
        {"a.png", true, true},      {".hidden", true, true},   {"a/b", false, true},   {"", false, false},
        {".", false, false},        {"..", false, false},      {"a/../b", false, false}, {"../a", false, false},
        {"a/./b", false, false},    {"a//b", false, false},    {"/a", false, false},   {"a/", false, false},
        {"a\\b", false, false},     {"...", true, true},       {"a..b/c", false, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(AssetPath::IsPlainName(c.text), c.plain) << c.text;
        EXPECT_EQ(AssetPath::IsSafeRelative(c.text), c.safe) << c.text;
    }
    // The explicit length of 3 keeps the zero byte inside the name; a plain C string would end at
    // "a" and pass.
    EXPECT_FALSE(AssetPath::IsPlainName(IString(std::string("a\0b", 3))));
    // The second argument permits the empty path, which the table above shows is refused by
    // default.
    EXPECT_TRUE(AssetPath::IsSafeRelative("", true));
    EXPECT_TRUE(AssetPath::IsObjectHash(IString(Md5("x"))));
    // In turn: empty, upper-case digits, 31 digits instead of 32, a path, and 32 characters ending
    // in a letter that is no hex digit.
    for (const char* bad : {"", "0123456789abcdef0123456789ABCDEF", "0123456789abcdef0123456789abcde",
                            "../../../../../../../../etc/passwd", "0123456789abcdef0123456789abcdeg"})
        EXPECT_FALSE(AssetPath::IsObjectHash(bad)) << bad;
}

// Order follows byte values, so "A.png" (65) comes before "a.png" (97) whatever the locale. Both
// sums include subfolders.
TEST(AssetFolderTree, RebuildSortsBytewiseAndSums)
{
    AssetFolder folder;
    folder.files.Add(Stored("b.png", "bb"));
    folder.files.Add(Stored("A.png", "a"));
    folder.files.Add(Stored("a.png", "aaa"));
    // The one compressed entry, 100 bytes unpacked and 7 stored, is what makes the two sums
    // differ.
    folder.files.Add(AssetFile(AssetFile::Stored, "z.bin", IString(Md5("z")), 100, true, 7));
    folder.AddFolder("sub").files.Add(Stored("x", "xxxx"));
    folder.AddFolder("Sub");
    folder.Rebuild();
    EXPECT_EQ(FileNames(folder), (std::vector<std::string>{"A.png", "a.png", "b.png", "z.bin"}));
    EXPECT_EQ(folder.folders[0].name.Str(), "Sub");
    // The files here give 2 + 1 + 3 + 100 and "sub/x" gives the last 4, so size is 110; comsize
    // takes 7 in place of 100 and comes to 17.
    EXPECT_EQ(folder.size, 2u + 1 + 3 + 100 + 4);
    EXPECT_EQ(folder.comsize, 2u + 1 + 3 + 7 + 4);
    // "Sub" sorts ahead of "sub", so the folder with content is now at position 1.
    EXPECT_EQ(folder.folders[1].size, 4u);
    EXPECT_EQ(folder.FindFile("b.png")->size, 2u);
    EXPECT_EQ(folder.FindFile("sub/x")->size, 4u);

    // The hash of an empty folder named "" is the MD5 of the single byte 0.
    AssetFolder empty;
    empty.Rebuild();
    EXPECT_EQ(empty.hash.Str(), Md5(std::string(1, '\0')));
    EXPECT_EQ(empty.ComputeHash().Str(), empty.hash.Str());
}

// A folder's hash covers the names and hashes below it, so any change in a subtree shows in each
// folder above it and nowhere else.
TEST(AssetFolderTree, FolderHashFollowsNamesAndContent)
{
    const AssetFolder base = SampleTree();
    AssetFolder renamed = SampleTree();
    renamed.folders[1].files[0].name = "other.png"; // textures/block.png renamed
    // The edit above went straight into the list, so the hashes still describe the old tree until
    // they are rebuilt.
    renamed.Rebuild();
    AssetFolder changed = SampleTree();
    // This is textures/ui/button.png, two folders down, so the new hash has to pass through "ui"
    // and "textures" to reach the root.
    changed.folders[1].folders[0].files[0].hash = Md5("new button");
    changed.Rebuild();
    EXPECT_NE(renamed.hash.Str(), base.hash.Str());
    EXPECT_NE(changed.hash.Str(), base.hash.Str());
    EXPECT_NE(changed.folders[1].hash.Str(), base.folders[1].hash.Str()); // the change reaches up
    EXPECT_EQ(changed.folders[0].hash.Str(), base.folders[0].hash.Str()); // siblings keep theirs
    // Two trees built alike must hash alike, or the inequalities above would prove nothing.
    EXPECT_EQ(SampleTree().hash.Str(), base.hash.Str());
}

// Lookups match exactly and by case, and do not tidy the path: a doubled, leading or trailing
// slash makes an empty part, which matches nothing. The empty path does not name the root, and a
// file cannot be walked through as if it were a folder.
TEST(AssetFolderTree, LookupsWalkThePathPartByPart)
{
    const AssetFolder root = SampleTree();
    const struct {
        const char* path;
        bool file;
        bool folder;
    } cases[] = {
        {"textures/block.png", true, false}, {"textures/ui/button.png", true, false}, {"readme", true, false},
        {"textures", false, true},           {"textures/ui", false, true},            {"sounds", false, true},
        {"textures//block.png", false, false}, {"/textures/block.png", false, false}, {"textures/block.png/", false, false},
        {"Textures/block.png", false, false}, {"textures/missing.png", false, false}, {"", false, false},
        {"textures/block.png/x", false, false}, {"textures/ui/", false, false},      {"readme/x", false, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(root.FindFile(c.path) != nullptr, c.file) << c.path;
        EXPECT_EQ(root.FindFolder(c.path) != nullptr, c.folder) << c.path;
        EXPECT_EQ(root.IsPathExist(c.path), c.file || c.folder) << c.path;
    }
}

TEST(AssetFolderTree, LookupsFindEveryNameOfALargeFolder)
{
    // Names of every length around the eight-character steps of the name hash, many sharing
    // prefixes, in a folder large enough to grow its map many times.
    AssetFolder root;
    AssetFolder& big = root.AddFolder("big");
    std::vector<std::string> names;
    // Names start with 0 to 18 letters and end in a number that keeps them unique, such as "0",
    // "n20" and eighteen letters followed by "18". Lengths therefore run from 1 to 22 and cross
    // the eight-character steps at both 8 and 16.
    for (int i = 0; i < 3000; ++i) names.push_back(std::string(static_cast<size_t>(i % 19), 'n') + std::to_string(i));
    for (const std::string& n : names) big.files.Add(Stored(n, n));
    for (int i = 0; i < 40; ++i) big.AddFolder(IString("sub" + std::to_string(i)));
    root.Rebuild();
    const AssetFolder copy = root; // maps hold positions, so a copy's maps serve the copy
    // Emptying the original first shows that the copy does not lean on its lists or maps.
    root = AssetFolder();
    for (const std::string& n : names) {
        const AssetFile* file = copy.FindFile(("big/" + n).c_str());
        ASSERT_NE(file, nullptr) << n;
        EXPECT_EQ(file->name.Str(), n);
    }
    for (int i = 0; i < 40; ++i) EXPECT_NE(copy.FindFolder(("big/sub" + std::to_string(i)).c_str()), nullptr);
    // Near misses: a shared prefix without its number, the number just past the last one, a prefix
    // and number never paired, the folder just past the last one, and a bare folder prefix.
    for (const char* missing : {"big/n", "big/3000", "big/nnnnnnnnnnnnnnnnnnn0", "big/sub40", "big/sub"})
        EXPECT_FALSE(copy.IsPathExist(missing)) << missing;
}

// AddFile finds existing entries through the map, not by scanning the list, so what it does
// depends on whether Rebuild has run since the name was added.
TEST(AssetFolderTree, AddFileReachesLookupsOnlyAfterRebuild)
{
    AssetFolder root = SampleTree();
    root.AddFile("new.txt", Stored("new.txt", "n"));
    EXPECT_EQ(root.FindFile("new.txt"), nullptr);
    // The entry is already in the list beside "readme"; just the map does not know it yet.
    EXPECT_EQ(root.files.Count(), 2);
    root.Rebuild();
    ASSERT_NE(root.FindFile("new.txt"), nullptr);

    // A name the map knows is replaced in place.
    AssetFolder& textures = root.folders[1];
    // SampleTree has been rebuilt, so the map knows "block.png" and the entry is overwritten where
    // it stands. Its position does not change, which is why the lookup below sees the new hash
    // without another Rebuild.
    AssetFile& replaced = textures.AddFile("block.png", Stored("block.png", "other bytes"));
    EXPECT_EQ(&replaced, &textures.files[0]);
    EXPECT_EQ(textures.files.Count(), 1);
    EXPECT_EQ(root.FindFile("textures/block.png")->hash.Str(), Md5("other bytes"));

    // Of two equal names the first one placed keeps the map.
    AssetFolder twice;
    twice.files.Add(Stored("same", "first"));
    twice.files.Add(Stored("same", "second"));
    twice.Rebuild();
    EXPECT_EQ(twice.FindFile("same")->hash.Str(), Md5("first"));
}

// Unlike the lookups, this walk forgives untidy paths and creates the folders it does not find. An
// empty path gives back the folder it was called on.
TEST(AssetFolderTree, GetOrAddFolderWalksAndCreates)
{
    AssetFolder root = SampleTree();
    AssetFolder& ui = root.GetOrAddFolder("textures/ui");
    EXPECT_EQ(&ui, &root.folders[1].folders[0]);
    EXPECT_EQ(&root.GetOrAddFolder(""), &root);
    // The backslash counts as a separator and empty parts are skipped, so this creates "mods", "X"
    // and "data" and returns the last one.
    AssetFolder& made = root.GetOrAddFolder("\\mods//X/data/");
    EXPECT_EQ(made.name.Str(), "data");
    root.Rebuild();
    EXPECT_NE(root.FindFolder("mods/X/data"), nullptr);
    EXPECT_EQ(root.folders.Count(), 3);
    // AddFolder does not check for an equal name, so there are now two folders called "mods".
    // GetOrAddFolder is the call that reuses an existing one.
    root.AddFolder("mods"); // appended without looking
    EXPECT_EQ(root.folders.Count(), 4);
}

// CollectFiles builds its paths while descending, starting from the prefixes it is given; the last
// flag decides whether it enters subfolders.
TEST(AssetFolderTree, CollectFilesAndHashes)
{
    const AssetFolder root = SampleTree();
    ArrayList<IString> out;
    root.FindFolder("textures")->CollectFiles(out, "", "", "", "", false, false, true);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"block.png", "ui/button.png"}));
    out.Clear();
    // With the flags set, results start from the full prefix instead of "rel" and lose the ".png"
    // they were filtered by.
    root.FindFolder("textures")->CollectFiles(out, "rel", "full/textures", "", ".png", true, true, true);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"full/textures/block", "full/textures/ui/button"}));
    out.Clear();
    // The filter applies to the file's own name, not its path, so the match two folders down is
    // found and reported with its path.
    root.CollectFiles(out, "", "", "button.png", "", false, false, true);
    EXPECT_EQ(Names(out), (std::vector<std::string>{"textures/ui/button.png"}));
    out.Clear();
    // The one ".ogg" file lies in "sounds", and without descending the root has none to offer.
    root.CollectFiles(out, "", "", "", ".ogg", false, false, false);
    EXPECT_EQ(out.Count(), 0);

    AssetFolder::HashTable table;
    root.CollectHashes(table);
    EXPECT_EQ(table.size(), 4u);
    EXPECT_TRUE(table.at(Md5("hit")));
}

// Saving and loading must give back the same tree, and hand-written indexes must be read by fixed
// rules for missing, fractional and repeated values.
TEST(AssetFolderTree, IndexJsonRoundTripAndReadingRules)
{
    AssetFolder root = SampleTree();
    // Makes "hit.ogg" a compressed entry of 3 bytes stored as 11, so that the round trip covers
    // "comsize" too.
    root.folders[0].files[0] = AssetFile(AssetFile::Stored, "hit.ogg", IString(Md5("hit")), 3, true, 11);
    root.Rebuild();
    const Json j = root.ToJson();
    EXPECT_FALSE(j.Get("folders")[0].HasKey("folders")); // left out when empty
    // Expects "comsize" to be present here, as this file is compressed; the next check expects it
    // to be absent for the plain "readme".
    EXPECT_FALSE(j.Get("folders")[0].Get("files")[0].HasKey("comsize") == false);
    EXPECT_FALSE(j.Get("files")[0].HasKey("comsize"));
    const AssetFolder back = AssetFolder::FromJson(j);
    EXPECT_EQ(back.ToJson(), j);
    EXPECT_EQ(back.hash.Str(), root.hash.Str());
    EXPECT_NE(back.FindFile("textures/ui/button.png"), nullptr); // maps filled without a rebuild
    EXPECT_TRUE(back.FindFile("sounds/hit.ogg")->compressed);
    EXPECT_EQ(back.FindFile("sounds/hit.ogg")->storedSize, 11u);

    const std::string h = Md5("x");
    // One entry for each reading rule: a fractional size, a "comsize" of zero, no size at all, and
    // a second entry under a name already used.
    const Json odd = Json::Load(
        "{\"name\": \"\", \"files\": [{\"name\": \"plain\", \"hash\": \"" + h + "\", \"size\": 12.7},"
        "{\"name\": \"zero\", \"hash\": \"" + h + "\", \"size\": 4, \"comsize\": 0},"
        "{\"name\": \"bare\", \"hash\": \"" + h + "\"},"
        "{\"name\": \"plain\", \"hash\": \"" + Md5("second") + "\", \"size\": 1}],"
        "\"folders\": [{\"name\": \"f\"}]}");
    const AssetFolder read = AssetFolder::FromJson(odd);
    const AssetFile* plain = read.FindFile("plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(plain->size, 12u); // truncated
    EXPECT_FALSE(plain->compressed);
    // Without "comsize" the stored size is taken from the size.
    EXPECT_EQ(plain->storedSize, 12u);
    EXPECT_EQ(plain->hash.Str(), h); // the first of two equal names
    EXPECT_TRUE(read.FindFile("zero")->compressed); // "comsize" alone marks it
    EXPECT_EQ(read.FindFile("zero")->storedSize, 0u);
    EXPECT_EQ(read.FindFile("bare")->size, 0u);
    EXPECT_EQ(read.files.Count(), 4); // the saved order stays, no sorting
    EXPECT_EQ(read.files[3].hash.Str(), Md5("second"));
    EXPECT_NE(read.FindFolder("f"), nullptr);
}

// A hash becomes part of a path on disk and names become parts of lookup paths, so entries that
// are not a proper hash or plain name are dropped on loading, each with a logged error, while the
// rest of the index still loads.
TEST_F(AssetIndexTest, IndexEntriesThatCouldLeaveTheStoreAreRefused)
{
    const std::string h = Md5("x");
    const Json j = Json::Load(
        "{\"files\": [{\"name\": \"ok\", \"hash\": \"" + h + "\"},"
        "{\"name\": \"escape\", \"hash\": \"../../../../etc/passwd\"},"
        "{\"name\": \"upper\", \"hash\": \"" + std::string(32, 'A') + "\"},"
        "{\"name\": \"..\", \"hash\": \"" + h + "\"},"
        "{\"name\": \"a/b\", \"hash\": \"" + h + "\"},"
        "{\"name\": \"\", \"hash\": \"" + h + "\"}],"
        "\"folders\": [{\"name\": \"..\", \"files\": [{\"name\": \"x\", \"hash\": \"" + h + "\"}]},"
        "{\"name\": \"a\\\\b\"}, {\"name\": \"good\"}]}");
    AssetFolder root;
    const std::string log = Logged([&] { root = AssetFolder::FromJson(j); });
    EXPECT_EQ(FileNames(root), std::vector<std::string>{"ok"});
    ASSERT_EQ(root.folders.Count(), 1);
    EXPECT_EQ(root.folders[0].name.Str(), "good");
    // Five files and two folders are refused. The file inside the ".." folder adds no message of
    // its own, because the folder is dropped with everything in it.
    EXPECT_EQ(CountLines(log, "[ERROR]Asset index"), 7);
    EXPECT_EQ(root.FindFile("ok")->DiskPath().Str(), "assets/objects/" + h);
}

// Sizes must lie from 0 up to, but not including, 2^32, and fractions are cut off: 4294967295.5 is
// kept as 4294967295. The range is judged before cutting, so -0.5 is refused rather than read as
// 0.
TEST_F(AssetIndexTest, SizesAreWholeNumbersOfThirtyTwoBits)
{
    // A negative size once wrapped to 4 GiB - 1, and sizes past 2^31 - 1 came back as 2^31 - 1
    // after a save and load.
    const std::string h = Md5("x");
    const struct {
        const char* size;
        bool kept;
        uint32_t value;
    } cases[] = {
        {"0", true, 0},
        {"2147483648", true, 2147483648u},
        {"4294967295", true, 4294967295u},
        {"4294967295.5", true, 4294967295u},
        {"-1", false, 0},
        {"-0.5", false, 0},
        {"4294967296", false, 0},
        {"1e300", false, 0},
        {"\"12\"", false, 0},
        {"null", false, 0},
        {"[]", false, 0},
    };
    for (const auto& c : cases) {
        // Each value is tried as the file's size, then as its stored size, and both times also as
        // the folder's own sum. A bad value refuses the file but not the folder.
        for (const char* key : {"size", "comsize"}) {
            const Json j = Json::Load("{\"files\": [{\"name\": \"f\", \"hash\": \"" + h + "\", \"" + key +
                                      "\": " + c.size + "}], \"size\": " + c.size + "}");
            AssetFolder root;
            const std::string log = Logged([&] { root = AssetFolder::FromJson(j); });
            const AssetFile* file = root.FindFile("f");
            ASSERT_EQ(file != nullptr, c.kept) << key << " " << c.size;
            EXPECT_EQ(CountLines(log, "[ERROR]Asset index entry refused"), c.kept ? 0 : 1) << key << " " << c.size;
            EXPECT_EQ(root.size, c.value) << c.size; // a folder's sum that is no size reads as 0
            if (!file) continue;
            EXPECT_EQ(std::string(key) == "size" ? file->size : file->storedSize, c.value) << key << " " << c.size;
            // Values above 2^31 - 1 must survive saving as well as loading, so the kept ones go
            // through a second round.
            const AssetFolder back = AssetFolder::FromJson(root.ToJson());
            ASSERT_NE(back.FindFile("f"), nullptr) << key << " " << c.size;
            EXPECT_EQ(back.ToJson(), root.ToJson()) << key << " " << c.size;
        }
        // The atlas folder's listing reads sizes alike.
        const Json cache = Json::Load(std::string("{\"files\": [{\"name\": \"p.png\", \"size\": ") + c.size + "}]}");
        AssetFolder atlas;
        Logged([&] { AssetManager::LoadAtlasCache(cache, AssetManager::GetAtlasResPath(), "atlas_res", atlas); });
        atlas.Rebuild();
        const AssetFile* page = atlas.FindFile("atlas_res/p.png");
        ASSERT_EQ(page != nullptr, c.kept) << "atlas " << c.size;
        if (page) {
            EXPECT_EQ(page->size, c.value) << "atlas " << c.size;
        }
    }
}

// Read takes a flag for a partial read, then offset and length. A plain object throws when the
// range passes its end, while a compressed one gives no bytes at all.
TEST_F(AssetIndexTest, StoredObjectsReadWholeOrInPart)
{
    const std::string content = "0123456789abcdef";
    const std::string plain = StoreObject(content);
    const AssetFile raw(AssetFile::Stored, "raw", IString(plain), 16, false, 0);
    EXPECT_EQ(raw.DiskPath().Str(), "assets/objects/" + plain);
    EXPECT_EQ(raw.Read(false, 0, 0).ToStdString(), content);
    // 10 + 6 ends exactly at the 16 bytes of content, and an empty range starting at 16 is still
    // allowed; 10 + 7 is one byte too many.
    EXPECT_EQ(raw.Read(true, 10, 6).ToStdString(), "abcdef");
    EXPECT_EQ(raw.Read(true, 16, 0).Count(), 0);
    EXPECT_THROW(raw.Read(true, 10, 7), Exception); // past the end of a plain object

    const std::string packedContent(4000, 'z');
    const std::string packed = StoreObject(packedContent, true);
    // The packed length depends on the compressor, so it is taken from the file instead of being
    // written down here.
    const uint32_t stored = static_cast<uint32_t>(fs::file_size(m_dir / "assets/objects" / packed));
    const AssetFile zipped(AssetFile::Stored, "zipped", IString(packed), 4000, true, stored);
    EXPECT_EQ(zipped.Read(false, 0, 0).ToStdString(), packedContent);
    EXPECT_EQ(zipped.Read(true, 3990, 10).ToStdString(), std::string(10, 'z'));
    // 3995 + 10 passes 4000, and the five bytes that do exist are not returned either.
    EXPECT_EQ(zipped.Read(true, 3995, 10).Count(), 0); // past the inflated end: empty
    // In 32 bits this offset plus length wraps round to 16, which would look like a valid range,
    // so the bounds check must not be fooled by that sum.
    EXPECT_EQ(zipped.Read(true, 0xFFFFFFF0u, 0x20).Count(), 0);

    const AssetFile missing(AssetFile::Stored, "missing", IString(Md5("absent")), 3, false, 0);
    try {
        missing.Read(false, 0, 0);
        ADD_FAILURE() << "a missing object read";
    } catch (const Exception& e) {
        EXPECT_EQ(std::string(e.what()), "Cannot read bytes form file: assets/objects/" + Md5("absent"));
    }
}

// Strings and byte arrays must agree on zero bytes, line endings, bytes that are not text, empty
// objects, packed objects and names the index lacks.
TEST_F(AssetIndexTest, StringReadsGiveWhatByteReadsGiveForEveryKindOfObject)
{
    // A whole text is read straight into its string where the object is plain; the result and
    // the errors must not depend on that.
    const std::string binary = std::string("a\0b\r\n\xff", 7) + std::string(70000, 'x');
    const std::string zipped(5000, 'z');
    const uint32_t zippedStored = [&] {
        const std::string hash = StoreObject(zipped, true);
        return static_cast<uint32_t>(fs::file_size(m_dir / "assets/objects" / hash));
    }();
    // AssetManager looks names up in this global tree, which the fixture empties before and after
    // each test.
    g_assetRoot.files.Add(AssetFile(AssetFile::Stored, "binary", IString(StoreObject(binary)), 70007, false, 0));
    g_assetRoot.files.Add(AssetFile(AssetFile::Stored, "empty", IString(StoreObject("")), 0, false, 0));
    g_assetRoot.files.Add(AssetFile(AssetFile::Stored, "zipped", IString(Md5(zipped)), 5000, true, zippedStored));
    g_assetRoot.files.Add(AssetFile(AssetFile::Stored, "missing", IString(Md5("absent")), 3, false, 0));
    g_assetRoot.Rebuild();
    // "nothing" is not in the index, and both reads must treat it alike without throwing.
    // "missing" below is in the index but has no object, and that is an error.
    for (const char* name : {"binary", "empty", "zipped", "nothing"})
        EXPECT_EQ(AssetManager::ReadAsString(name).Str(), AssetManager::ReadAsBytes(name).ToStdString()) << name;
    EXPECT_EQ(AssetManager::ReadAsString("binary").Str(), binary);
    EXPECT_EQ(AssetManager::ReadAsString("zipped").Str(), zipped);
    for (const bool asString : {false, true}) {
        try {
            if (asString) AssetManager::ReadAsString("missing");
            else AssetManager::ReadAsBytes("missing");
            ADD_FAILURE() << "a missing object read";
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot read bytes form file: assets/objects/" + Md5("absent"));
        }
    }
}

// A packed object must inflate to the size its entry gives; a stream that does not fit, or is no
// stream, ends in an Exception instead of short or wrong bytes.
TEST_F(AssetIndexTest, DamagedCompressedObjectsAreErrors)
{
    const std::string packed = StoreObject(std::string(4000, 'q'), true);
    // The real content is 4000 bytes. The first size is too small for it; the second, close to 4
    // GiB, is far more than a stream this short can expand to.
    const struct {
        const char* what;
        uint32_t size;
    } cases[] = {
        {"inflates past its size", 100},
        {"a size no stream of its length can reach", 0xFFFFFF00u},
    };
    for (const auto& c : cases) {
        const AssetFile file(AssetFile::Stored, "f", IString(packed), c.size, true, 10);
        try {
            file.Read(false, 0, 0);
            ADD_FAILURE() << c.what;
        } catch (const Exception& e) {
            EXPECT_EQ(std::string(e.what()), "Cannot decompress asset file: assets/objects/" + packed) << c.what;
        }
    }
    Write("assets/objects/" + Md5("garbage"), "this is not a zlib stream");
    // The stored size of 25 is the true length of the text, so it is the content alone that makes
    // the read fail.
    const AssetFile garbage(AssetFile::Stored, "g", IString(Md5("garbage")), 10, true, 25);
    EXPECT_THROW(garbage.Read(false, 0, 0), Exception);
}

// The atlas listing is added to the tree as loose files, which are read by their path in the atlas
// folder and not by hash. That is why a "hash" of "h" is accepted here, while names are still held
// to the plain-name rule.
TEST_F(AssetIndexTest, AtlasCacheFilesReadFromTheAtlasFolder)
{
    const fs::path atlas = AssetManager::GetAtlasResPath().Str();
    Write(atlas / "page.png", "page bytes");
    Write(atlas / "nested" / "more.json", "{}");
    Write(m_dir / "secret.txt", "outside");
    const Json cache = Json::Load(std::string(
        "{\"files\": [{\"name\": \"page.png\", \"hash\": \"h\", \"size\": 10}, {\"name\": \"../secret.txt\"}],"
        " \"folders\": [{\"name\": \"nested\", \"files\": [{\"name\": \"more.json\", \"size\": 2.0}]},"
        " {\"name\": \"..\", \"files\": [{\"name\": \"x\"}]}]}"));
    AssetFolder root = SampleTree();
    AssetManager::LoadAtlasCache(cache, AssetManager::GetAtlasResPath(), "atlas_res", root);
    AssetManager::LoadAtlasCache(cache, AssetManager::GetAtlasResPath(), "", root); // no name: nothing
    root.Rebuild();
    const AssetFile* page = root.FindFile("atlas_res/page.png");
    ASSERT_NE(page, nullptr);
    EXPECT_EQ(page->kind, AssetFile::Loose);
    EXPECT_EQ(page->path.Get().Str(), (atlas / "page.png").string());
    EXPECT_EQ(page->Read(false, 0, 0).ToStdString(), "page bytes");
    EXPECT_EQ(page->Read(true, 5, 5).ToStdString(), "bytes");
    EXPECT_EQ(root.FindFile("atlas_res/nested/more.json")->Read(false, 0, 0).ToStdString(), "{}");
    EXPECT_EQ(root.FindFolder("atlas_res")->files.Count(), 1); // "../secret.txt" refused
    EXPECT_EQ(root.FindFolder("atlas_res")->folders.Count(), 1);
    // "sounds", "textures" and "atlas_res": the call with an empty folder name added nothing.
    EXPECT_EQ(root.folders.Count(), 3);
}

// A copy must answer lookups by itself, and a tree that was moved from must be truly empty.
TEST(AssetFolderTree, CopyAndMove)
{
    AssetFolder root = SampleTree();
    AssetFolder copy(root);
    EXPECT_EQ(copy.ToJson(), root.ToJson());
    EXPECT_NE(copy.FindFile("textures/ui/button.png"), nullptr);
    AssetFolder moved(std::move(copy));
    EXPECT_NE(moved.FindFile("readme"), nullptr);
    // The moved-from tree is read on purpose. Its lists, sums and maps must be cleared together: a
    // map left behind would still give positions into an empty list.
    EXPECT_EQ(copy.files.Count(), 0);
    EXPECT_EQ(copy.size, 0u);
    EXPECT_EQ(copy.FindFile("readme"), nullptr);
    AssetFolder assigned;
    assigned = std::move(moved);
    EXPECT_EQ(assigned.size, root.size);
    EXPECT_EQ(moved.folders.Count(), 0);
}

TEST(AssetFolderTree, CopiedTreesKeepTheirLooseFilesPaths)
{
    // A loose file's path is held apart from the file: copies and moves of a tree carry it.
    AssetFolder root;
    AssetFile loose(AssetFile::Loose, "page.png", "", 4, false, 0);
    // Loose files have no hash to build a path from, so DiskPath gives back what is set here.
    loose.path = IString("atlas/page.png");
    root.files.Add(std::move(loose));
    root.files.Add(Stored("stored.bin", "s"));
    root.Rebuild();
    AssetFolder copy = root;
    // Changed after the copy was made: the copy must keep the old path, while the move that
    // follows carries the new one.
    root.files[0].path = IString("elsewhere/page.png");
    const AssetFolder moved = std::move(root);
    EXPECT_EQ(copy.FindFile("page.png")->DiskPath().Str(), "atlas/page.png");
    EXPECT_EQ(moved.FindFile("page.png")->DiskPath().Str(), "elsewhere/page.png");
    EXPECT_EQ(copy.FindFile("stored.bin")->path.Get().Str(), "");
    AssetFile cleared = *copy.FindFile("page.png");
    // Clearing the path of one copied file must leave the entry it was copied from untouched,
    // which the last check confirms.
    cleared.path = IString();
    EXPECT_EQ(cleared.DiskPath().Str(), "");
    EXPECT_EQ(copy.FindFile("page.png")->DiskPath().Str(), "atlas/page.png");
}
