/*
 * Packs small folder trees with AssetPack::Generate, loads the results and checks the layout,
 * offsets, digests and refusals. Pack returns the raw bytes of a new pack, which a test inspects
 * with U32 or damages with PutU32 and writes back through WriteRaw. Constructing an AssetPack
 * reads the section table and the header, while ReadFolder parses and checks the folder tree, so
 * damage shows up at one or the other. File offsets count from the start of the data section, not
 * of the pack. The last two tests cover the JSON records alone and a pack stored with the test
 * data.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "support/kvtestvalues.h"
#include "utils/kvassetfolder.h"
#include "utils/kvassetpack.h"
#include "utils/kvbytestream.h"
#include "utils/kvexception.h"
#include "utils/kvflatjson.h"
#include "utils/kvjson.h"

namespace fs = std::filesystem;
using namespace Kelvane;
using KvTest::Md5;
using KvTest::ReadAll;
using KvTest::WriteAll;

namespace {

// Reads in the host's byte order; memcpy keeps it valid at unaligned positions. The range is not
// checked, so at + 4 must not exceed bytes.size().
uint32_t U32(const std::string& bytes, size_t at)
{
    uint32_t v;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

// Overwrites four bytes in place and never grows the string, so the position must already exist.
void PutU32(std::string& bytes, size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); }

// Keeps the source trees under src and the packs under out, so a written pack never becomes part
// of a tree that is packed later in the same test.
class AssetPackTest : public KvTest::FolderTest {
protected:
    AssetPackTest() : FolderTest("pack") {}
    void SetUp() override
    {
        // The base set-up runs first because both folders are made below its m_dir.
        FolderTest::SetUp();
        fs::create_directories(m_dir / "src");
        fs::create_directories(m_dir / "out");
    }

    // Packs src/<folder> into out/<file>; the package JSON is given as text.
    std::string Pack(const std::string& folder, const std::string& file, const std::string& package = "{}",
                     const std::string& root = "mods")
    {
        // The header's name, version and depends come from this JSON, not from a package.json in
        // the folder: the layout test stores one without a version and still reads back 1.2.
        AssetPack::Generate(Json::Load(package), P("src"), IString(folder), P("out"), IString(file), IString(root));
        return ReadAll(m_dir / "out" / file);
    }
    void WriteRaw(const std::string& file, const std::string& bytes) { WriteAll(m_dir / "out" / file, bytes); }
};

// Reads every file of a folder tree back by range and compares it with the source folder.
void ExpectFilesMatchSource(const AssetPack& pack, const AssetPack::PackFolder& folder, const fs::path& source)
{
    // Counting on disk catches a file missing from the pack, which the loop over folder.files
    // cannot notice. Sub-folders are left to the recursion.
    size_t count = 0;
    for (const auto& entry : fs::directory_iterator(source))
        if (entry.is_regular_file()) ++count;
    EXPECT_EQ(static_cast<size_t>(folder.files.Count()), count) << source;
    for (const AssetPack::PackFile& file : folder.files) {
        const std::string expected = ReadAll(source / file.name.Str());
        // The records hold signed offsets and sizes while ReadData takes unsigned ones, hence the
        // casts.
        const Bytes bytes = pack.ReadData(static_cast<uint32_t>(file.offset), static_cast<uint32_t>(file.size));
        EXPECT_EQ(bytes.ToStdString(), expected) << file.name.Str();
        EXPECT_EQ(file.hash.Str(), Md5(expected)) << file.name.Str();
    }
    // The same pack serves each level, since the files of all folders share one data section and
    // one offset count.
    for (const AssetPack::PackFolder& sub : folder.folders) ExpectFilesMatchSource(pack, sub, source / sub.name.Str());
}

} // namespace

TEST_F(AssetPackTest, LayoutHeaderAndEveryFileByRange)
{
    Write("src/X/package.json", "{\"id\": \"x\"}");
    // The explicit length of 6 keeps the zero byte and the 1 after it; without it the string would
    // end after "PNG".
    Write("src/X/a.png", std::string("\x89PNG\0\1", 6));
    Write("src/X/data/blocks.json", "{\"blocks\": []}");
    Write("src/X/data/deep/more.txt", "more");
    const std::string bytes =
        Pack("X", "X-1.2.kvmod", "{\"id\": \"x\", \"version\": \"1.2\", \"depends\": {\"base\": \"1.0\", \"lib\": 3}}");

    // 12 bytes of magic, version and section count plus three 8-byte entries of offset and size
    // make 36. Asserted, because the U32 reads below would otherwise run off a short string.
    ASSERT_GE(bytes.size(), 36u);
    EXPECT_EQ(bytes.substr(0, 4), "KVAB");
    EXPECT_EQ(U32(bytes, 4), 1u);
    EXPECT_EQ(U32(bytes, 8), 3u);
    // Three sections back to back from byte 36, the file ending with the data section.
    EXPECT_EQ(U32(bytes, 12), 36u);
    // Each section must start where the one before it ends: offset plus size of one entry gives
    // the offset of the next.
    EXPECT_EQ(U32(bytes, 20), 36u + U32(bytes, 16));
    EXPECT_EQ(U32(bytes, 28), U32(bytes, 20) + U32(bytes, 24));
    EXPECT_EQ(U32(bytes, 28) + U32(bytes, 32), bytes.size());

    const AssetPack pack(P("out/X-1.2.kvmod"));
    EXPECT_EQ(pack.header.name.Str(), "x");
    EXPECT_EQ(pack.header.version.Str(), "1.2");
    EXPECT_EQ(pack.header.assetRootPath.Str(), "mods");
    ASSERT_EQ(pack.header.depends.Count(), 2);
    EXPECT_EQ(pack.header.depends[0].name.Str(), "base");
    EXPECT_EQ(pack.header.depends[0].version.Str(), "1.0");
    EXPECT_EQ(pack.header.depends[1].name.Str(), "lib");
    EXPECT_EQ(pack.header.depends[1].version.Str(), ""); // not a string
    // Section 0 is the header, 1 the folder tree and 2 the file data.
    EXPECT_EQ(pack.areas[2].offset, U32(bytes, 28));

    const AssetPack::PackFolder root = pack.ReadFolder();
    EXPECT_EQ(root.name.Str(), "X");
    // The header repeats the digest of the root folder, so it can be read without parsing the
    // tree.
    EXPECT_EQ(pack.header.hash.Str(), root.hash.Str());
    ExpectFilesMatchSource(pack, root, m_dir / "src" / "X");
    // The size of the data section is the first offset outside it, so even one byte from there
    // must be refused.
    EXPECT_THROW(pack.ReadData(U32(bytes, 32), 1), Exception);
}

TEST_F(AssetPackTest, EmptyFolderAndEmptyFiles)
{
    fs::create_directories(m_dir / "src" / "E");
    // Packs with the default package "{}", which is why name and version are expected to be empty
    // below.
    Pack("E", "e.kvmod");
    const AssetPack empty(P("out/e.kvmod"));
    const AssetPack::PackFolder root = empty.ReadFolder();
    EXPECT_EQ(root.files.Count(), 0);
    EXPECT_EQ(root.folders.Count(), 0);
    EXPECT_EQ(empty.areas[2].size, 0u);
    // An empty data section still gets a proper offset, the end of the folder section.
    EXPECT_EQ(empty.areas[2].offset, empty.areas[1].offset + empty.areas[1].size);
    EXPECT_EQ(empty.header.name.Str(), "");
    EXPECT_EQ(empty.header.version.Str(), "");

    // Sizes 5, 0 and 3 give offsets 0, 5 and 5: the empty file takes no room but keeps its entry.
    Write("src/F/a", "12345");
    Write("src/F/b", "");
    Write("src/F/c", "678");
    Pack("F", "f.kvmod");
    const AssetPack pack(P("out/f.kvmod"));
    const AssetPack::PackFolder folder = pack.ReadFolder();
    ASSERT_EQ(folder.files.Count(), 3);
    EXPECT_EQ(folder.files[1].size, 0);
    EXPECT_EQ(folder.files[1].offset, 5); // the data length at that point
    EXPECT_EQ(folder.files[1].hash.Str(), Md5(""));
    EXPECT_EQ(folder.files[2].offset, 5); // the next file starts at the same offset
    // A range of no bytes is a valid read and gives an empty result instead of an exception.
    EXPECT_EQ(pack.ReadData(5, 0).Count(), 0);
}

TEST_F(AssetPackTest, NamesInByteOrderAndDotFolders)
{
    Write("src/N/a.png", "a");
    Write("src/N/B.png", "B");
    Write("src/N/.hidden", "h");
    Write("src/N/.git/config", "g");
    Write("src/N/.idea/ws.xml", "i");
    // sub and Sub are two folders only on a case-sensitive file system, so this test needs one.
    Write("src/N/sub/x", "x");
    Write("src/N/Sub/y", "y");
    Pack("N", "n.kvmod");
    const AssetPack pack(P("out/n.kvmod"));
    const AssetPack::PackFolder root = pack.ReadFolder();
    std::vector<std::string> files, folders;
    for (const auto& f : root.files) files.push_back(f.name.Str());
    for (const auto& f : root.folders) folders.push_back(f.name.Str());
    // Bytes decide, not letters: '.' is 0x2E, 'B' is 0x42 and 'a' is 0x61, so upper case sorts
    // before lower case.
    EXPECT_EQ(files, (std::vector<std::string>{".hidden", "B.png", "a.png"}));
    // A leading dot leaves out a folder but not a file: .git and .idea are gone, .hidden stays.
    EXPECT_EQ(folders, (std::vector<std::string>{"Sub", "sub"}));
    // Data in the order visited: the folder's files by name, then each sub-folder, depth first.
    EXPECT_EQ(pack.ReadData(0, pack.areas[2].size).ToStdString(), "hBayx");
}

TEST_F(AssetPackTest, SameFolderTwiceGivesSameDataAndHashes)
{
    Write("src/S/one.txt", "1");
    Write("src/S/sub/two.txt", "22");
    const std::string first = Pack("S", "s1.kvmod", "{\"id\": \"s\"}");
    const std::string second = Pack("S", "s2.kvmod", "{\"id\": \"s\"}");
    const AssetPack a(P("out/s1.kvmod")), b(P("out/s2.kvmod"));
    // The data section ends the file, so the rest of the string from its offset is exactly that
    // section.
    EXPECT_EQ(first.substr(a.areas[2].offset), second.substr(b.areas[2].offset));
    EXPECT_EQ(a.header.hash.Str(), b.header.hash.Str());
    EXPECT_EQ(a.ReadFolder().folders[0].hash.Str(), b.ReadFolder().folders[0].hash.Str());
}

TEST_F(AssetPackTest, FolderDigestFollowsNamesAndMatchesTheIndex)
{
    Write("src/D/a.txt", "same");
    Write("src/D/sub/b.txt", "bytes");
    Pack("D", "d.kvmod");
    // The hash is copied out because the temporary pack ends with this statement and d.kvmod is
    // written again below.
    const IString original = AssetPack(P("out/d.kvmod")).header.hash;

    fs::rename(m_dir / "src/D/a.txt", m_dir / "src/D/c.txt"); // same bytes, another name
    Pack("D", "d.kvmod");
    const IString renamedFile = AssetPack(P("out/d.kvmod")).header.hash;
    EXPECT_NE(renamedFile.Str(), original.Str());

    fs::rename(m_dir / "src/D", m_dir / "src/E"); // the folder itself renamed
    Pack("E", "e.kvmod");
    const AssetPack renamed(P("out/e.kvmod"));
    // The contents are unchanged since the last pack, so only the root folder's own name can make
    // this digest differ.
    EXPECT_NE(renamed.header.hash.Str(), renamedFile.Str());

    // The digest is the one of the asset index for the same tree.
    AssetFolder index(IString("E"));
    // Name, MD5 and size must repeat the tree on disk after both renames: c.txt with 4 bytes,
    // sub/b.txt with 5, under a root called E.
    index.files.Add(AssetFile(AssetFile::Stored, "c.txt", IString(Md5("same")), 4, false, 0));
    AssetFolder& sub = index.AddFolder("sub");
    sub.files.Add(AssetFile(AssetFile::Stored, "b.txt", IString(Md5("bytes")), 5, false, 0));
    // Rebuild comes after the last Add, so that the digest read below covers both files.
    index.Rebuild();
    EXPECT_EQ(index.hash.Str(), renamed.header.hash.Str());
}

TEST_F(AssetPackTest, LoaderChecksMagicAndSectionTable)
{
    Write("src/L/f.txt", "content");
    const std::string good = Pack("L", "good.kvmod", "{\"id\": \"l\", \"version\": \"7\"}");

    // error is compared as the whole message, apart from two markers: "overflow" checks only the
    // start of the text, and "any" accepts whatever std::exception is thrown.
    struct Case {
        const char* what;
        std::string bytes;
        const char* error; // null: loads
    };
    std::string anyVersion = good;
    // The version field is not checked on loading, so an arbitrary value must still load.
    PutU32(anyVersion, 4, 0xDEADBEEF);
    std::string wrongMagic = good;
    wrongMagic[0] = 'X';
    std::string fourSections = good;
    // The table has room for three sections. A count of 4 and one of 0xFFFFFFFF must end in the
    // same subscript error.
    PutU32(fourSections, 8, 4);
    std::string hugeCount = good;
    PutU32(hugeCount, 8, 0xFFFFFFFF);
    std::string oneSection = good;
    // One section is enough to load, since the constructor needs only the header in section 0.
    // With no section at all, reading the header runs out of bytes.
    PutU32(oneSection, 8, 1);
    std::string zeroSections = good;
    PutU32(zeroSections, 8, 0);
    std::string wrapping = good;
    // 0xFFFFFFF0 + 0x20 is 0x10 in 32 bits, a small end that would pass a range check done in that
    // width.
    PutU32(wrapping, 12, 0xFFFFFFF0);
    PutU32(wrapping, 16, 0x20);
    std::string pastEnd = good;
    PutU32(pastEnd, 16, U32(good, 16) + 100000);
    std::string garbageHeader = good;
    // Section 0 now starts at the magic, so the header is parsed from bytes that are no header.
    // Which error comes first is left open.
    PutU32(garbageHeader, 12, 0);

    // The cases keep only c_str() pointers, so these two strings must outlive them unchanged. Both
    // texts are compared letter by letter and must follow the loader's messages exactly.
    const std::string badMagicText = "Bad asset pack: " + P("out/case.kvmod").Str();
    const std::string cannotRead = "Cannot read bytes form file: " + P("out/case.kvmod").Str();
    // The cut files stop at telling places: 10 bytes end inside the section count at 8 to 11, and
    // 30 bytes inside the third table entry at 28 to 35.
    const Case cases[] = {
        {"any version field", anyVersion, nullptr},
        {"one section", oneSection, nullptr},
        {"wrong magic", wrongMagic, badMagicText.c_str()},
        {"four sections", fourSections, "invalid array<T, N> subscript"},
        {"0xFFFFFFFF sections", hugeCount, "invalid array<T, N> subscript"},
        {"no sections", zeroSections, "overflow"},
        {"section wrapping 32 bits", wrapping, badMagicText.c_str()},
        {"section past the end", pastEnd, cannotRead.c_str()},
        {"section 0 at the magic", garbageHeader, "any"},
        {"too short", good.substr(0, 10), cannotRead.c_str()},
        {"table cut", good.substr(0, 30), cannotRead.c_str()},
        {"empty", std::string(), cannotRead.c_str()},
    };
    for (const Case& c : cases) {
        WriteRaw("case.kvmod", c.bytes);
        try {
            const AssetPack pack(P("out/case.kvmod"));
            // Reached only if the constructor did not throw, so a case that expects an error fails
            // here.
            EXPECT_EQ(c.error, nullptr) << c.what << " loaded";
            EXPECT_EQ(pack.header.name.Str(), "l") << c.what;
            EXPECT_EQ(pack.header.version.Str(), "7") << c.what;
        } catch (const std::exception& e) {
            // Asserted, because building a std::string from a null error below would be undefined.
            ASSERT_NE(c.error, nullptr) << c.what << ": " << e.what();
            const std::string text = e.what();
            if (std::string(c.error) == "overflow") {
                // rfind with position 0 tests for a prefix; the counts that follow in the message
                // are not compared.
                EXPECT_EQ(text.rfind("ByteStream.GetBatch() overflow! (count=", 0), 0u) << c.what << ": " << text;
            } else if (std::string(c.error) != "any") {
                EXPECT_EQ(text, c.error) << c.what;
            }
        }
    }
    EXPECT_THROW(AssetPack(P("out/missing.kvmod")), Exception);
}

TEST_F(AssetPackTest, DamagedFolderTreesAreRefused)
{
    Write("src/T/f.txt", "0123456789");
    Pack("T", "t.kvmod");
    const std::string good = ReadAll(m_dir / "out" / "t.kvmod");
    const AssetPack original(P("out/t.kvmod"));
    // Everything before section 1: magic, table and header. It is reused unchanged, so only the
    // folder tree differs between the cases.
    const std::string prefix = good.substr(0, original.areas[1].offset);

    // Rebuilds the pack with another folder document in section 1, keeping the data section.
    auto withFolder = [&](const Json& folder) {
        ByteStream doc;
        // The folder section holds the flat binary form of the JSON, not its text.
        FlatJson::Write(folder, doc);
        const std::string section1(reinterpret_cast<const char*>(doc.Data()), doc.Count());
        std::string bytes = prefix + section1 + good.substr(original.areas[2].offset);
        // Section 1 still starts at the same place and the data keeps its size, so only the size
        // at 24 and the data offset at 28 change. With a stale offset the data section would begin
        // at the wrong byte.
        PutU32(bytes, 24, static_cast<uint32_t>(section1.size()));
        PutU32(bytes, 28, original.areas[1].offset + static_cast<uint32_t>(section1.size()));
        return bytes;
    };
    // Builds a root with one file and, if subName is not empty, one sub-folder that has only a
    // name. The hashes stay empty and the good cases still load, so ReadFolder does not compare
    // digests.
    auto folderWith = [](const std::string& fileName, int offset, int size, const std::string& subName) {
        Json root = Json::Load(std::string("{\"name\": \"T\", \"hash\": \"\", \"folders\": [], \"files\": []}"));
        Json file = Json::MakeObject();
        file["name"] = Json(fileName);
        file["hash"] = Json("");
        file["offset"] = Json(offset);
        file["size"] = Json(size);
        root["files"].Append(file);
        if (!subName.empty()) {
            Json sub = Json::MakeObject();
            sub["name"] = Json(subName);
            root["folders"].Append(sub);
        }
        return root;
    };
    const std::string badTree = "Bad folder tree in asset pack: " + P("out/case.kvmod").Str();
    // The data is 10 bytes long: 9 + 1 just fits, 5 + 6 is one too many, and 0x7FFFFFFF + 1
    // overflows a signed 32-bit sum. Names that are empty, are ".." or hold a separator are
    // refused, as they could lead out of a target folder.
    const struct {
        const char* what;
        Json folder;
        bool ok;
    } cases[] = {
        {"whole data", folderWith("f.txt", 0, 10, ""), true},
        {"tail of data", folderWith("f.txt", 9, 1, ""), true},
        {"range past the data", folderWith("f.txt", 5, 6, ""), false},
        {"negative offset", folderWith("f.txt", -1, 1, ""), false},
        {"negative size", folderWith("f.txt", 0, -1, ""), false},
        {"offset far away", folderWith("f.txt", 0x7FFFFFFF, 1, ""), false},
        {"file name climbing out", folderWith("..", 0, 1, ""), false},
        {"file name with a separator", folderWith("a/b", 0, 1, ""), false},
        {"empty file name", folderWith("", 0, 1, ""), false},
        {"sub-folder climbing out", folderWith("f.txt", 0, 1, ".."), false},
        {"sub-folder with a backslash", folderWith("f.txt", 0, 1, "a\\b"), false},
    };
    for (const auto& c : cases) {
        WriteRaw("case.kvmod", withFolder(c.folder));
        // Stands outside the try block: the header is intact, so loading must succeed and the
        // refusal must come from ReadFolder.
        const AssetPack pack(P("out/case.kvmod"));
        if (c.ok) {
            EXPECT_NO_THROW(pack.ReadFolder()) << c.what;
        } else {
            try {
                pack.ReadFolder();
                ADD_FAILURE() << c.what << ": accepted";
            } catch (const std::exception& e) {
                EXPECT_EQ(std::string(e.what()), badTree) << c.what;
            }
        }
    }
}

TEST(AssetPackRecords, FromJsonSetsOnlyPresentMembers)
{
    AssetPack::Header header;
    header.name = "kept";
    // Placed first to show that a depends list in the JSON replaces the old entries rather than
    // adding to them.
    header.depends.Add(AssetPack::Depend{"old", "1"});
    // An absent key keeps the old value, while a key of the wrong type resets it: name stays
    // "kept", version 5 becomes "". The 7 in the list still counts as an entry.
    header.FromJson(Json::Load(std::string(
        "{\"version\": 5, \"assetRootPath\": \"mods\", \"depends\": [{\"name\": \"a\"}, {\"version\": \"2\"}, 7]}")));
    EXPECT_EQ(header.name.Str(), "kept");
    EXPECT_EQ(header.version.Str(), ""); // not a string
    EXPECT_EQ(header.assetRootPath.Str(), "mods");
    ASSERT_EQ(header.depends.Count(), 3); // replaced as a whole
    EXPECT_EQ(header.depends[0].name.Str(), "a");
    EXPECT_EQ(header.depends[0].version.Str(), "");
    EXPECT_EQ(header.depends[1].name.Str(), "");
    EXPECT_EQ(header.depends[1].version.Str(), "2");
    // The key is present but not an array, so the list is emptied, not kept.
    header.FromJson(Json::Load(std::string("{\"depends\": {}}")));
    EXPECT_EQ(header.depends.Count(), 0);

    AssetPack::PackFile file;
    file.offset = 9;
    // A fraction is cut, not rounded, and the absent offset keeps its 9.
    file.FromJson(Json::Load(std::string("{\"size\": 12.9, \"name\": \"n\"}")));
    EXPECT_EQ(file.offset, 9);
    EXPECT_EQ(file.size, 12);
    // A number given as a string is not converted; the offset becomes 0.
    file.FromJson(Json::Load(std::string("{\"offset\": \"3\"}")));
    EXPECT_EQ(file.offset, 0);

    AssetPack::PackFolder folder;
    folder.FromJson(Json::Load(std::string("{\"folders\": 1, \"files\": [{\"name\": \"x\"}]}")));
    EXPECT_EQ(folder.folders.Count(), 0);
    ASSERT_EQ(folder.files.Count(), 1);
    EXPECT_EQ(folder.files[0].name.Str(), "x");

    // ToJson writes every key, empty arrays included, and reads back the same.
    AssetPack::PackFolder back;
    back.FromJson(folder.ToJson());
    const Json j = back.ToJson();
    for (const char* key : {"name", "hash", "folders", "files"}) EXPECT_TRUE(j.HasKey(key)) << key;
    EXPECT_EQ(j, folder.ToJson());
    const Json h = AssetPack::Header().ToJson();
    for (const char* key : {"name", "version", "assetRootPath", "hash", "depends"}) EXPECT_TRUE(h.HasKey(key)) << key;
}

// These bytes do not come from Generate in the same run, so a format change made alike in writer
// and reader still fails here.
TEST(AssetPackFormat, StoredPackReads)
{
    const AssetPack pack(IString(std::string(KV_TEST_DATA_DIR) + "/assets/sample.kvmod"));
    EXPECT_EQ(pack.header.name.Str(), "m");
    EXPECT_EQ(pack.header.version.Str(), "1.2");
    EXPECT_EQ(pack.header.assetRootPath.Str(), "mods");
    ASSERT_EQ(pack.header.depends.Count(), 1);
    EXPECT_EQ(pack.header.depends[0].name.Str(), "base");
    EXPECT_EQ(pack.header.depends[0].version.Str(), "1.0");
    const AssetPack::PackFolder root = pack.ReadFolder();
    EXPECT_EQ(root.name.Str(), "M");
    EXPECT_EQ(root.hash.Str(), pack.header.hash.Str());
    std::vector<std::string> names;
    for (const auto& file : root.files) {
        names.push_back(file.name.Str());
        const std::string bytes = pack.ReadData(static_cast<uint32_t>(file.offset), static_cast<uint32_t>(file.size))
                                      .ToStdString();
        EXPECT_EQ(Md5(bytes), file.hash.Str()) << file.name.Str();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"empty", "package.json"}));
    // Asserted because folders[1] is used next; textures comes second in name order.
    ASSERT_EQ(root.folders.Count(), 2);
    EXPECT_EQ(root.folders[1].name.Str(), "textures");
    const AssetPack::PackFile& png = root.folders[1].files[0];
    EXPECT_EQ(pack.ReadData(static_cast<uint32_t>(png.offset), static_cast<uint32_t>(png.size)).ToStdString(),
              "PNGDATA");
}
