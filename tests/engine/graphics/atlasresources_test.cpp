// Atlas resources built at start-up: configurations from anywhere in the index feed atlases whose
// pages, descriptions, name list and file list land in the atlas folder; unchanged atlases are not
// packed again; bad configurations, patterns and descriptions are logged and skipped.
#include <gtest/gtest.h>

#include "graphics/atlasresources.h"
#include "graphics/image.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestutil.h"
#include "utils/kvassetfolder.h"
#include "utils/kvfile.h"
#include "utils/kvjson.h"
#include "utils/kvstringutils.h"

using namespace Kelvane;
using GraphicsTest::MakeImage;
using GraphicsTest::PixelOf;

namespace {

class AtlasResourcesTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        m_dir = KvTest::TestFolder("atlasres");
        // The output has a folder of its own beside the sources, so listing it shows only what the
        // generator wrote.
        std::filesystem::create_directories(m_dir / "out");
        m_out = IString((m_dir / "out").string());
    }

    // A file of the index, kept on disk as a loose file with its MD5 as hash.
    void AddFile(const std::string& path, const std::string& bytes)
    {
        KvTest::WriteAll(m_dir / "src" / path, bytes);
        const std::filesystem::path p(path);
        // The hash follows the content. Adding the same path again with other bytes is how a test
        // tells the generator that a file has changed.
        AssetFile file(AssetFile::Loose, IString(p.filename().string()),
                       StringUtils::GetMD5(IString(bytes)), unsigned(bytes.size()), false, unsigned(bytes.size()));
        file.path = IString((m_dir / "src" / path).string());
        m_root.GetOrAddFolder(IString(p.parent_path().string())).AddFile(file.name, std::move(file));
        m_root.Rebuild();
    }

    void AddImage(const std::string& path, unsigned w, unsigned h, int shade)
    {
        // The shade is the red channel. It tells images of equal size apart, and another shade
        // gives the PNG other bytes and so another MD5.
        m_images[path] = MakeImage(w, h, [&](unsigned x, unsigned y) { return Color(shade, int(x * 9), int(y * 9), 255); });
        AddFile(path, GraphicsTest::PngBytes(m_images[path]));
    }

    std::string Run()
    {
        // The returned log is how the tests learn which atlases were packed in this run and which
        // were kept.
        return KvTest::Logged([&] { AtlasResources::GenerateAtlases(m_root, m_out); });
    }

    Json Read(const char* name) const { return Json::Load(File::ReadAsString(IString((m_dir / "out" / name).string()))); }

    // Every image of the description sits on its page where the description says.
    void ExpectPlaced(const char* atlas, size_t images)
    {
        const Json description = Read((std::string(atlas) + ".json").c_str());
        const Json& elements = description.Get("elements");
        // The count is checked first, because the loop below would pass over an image missing from
        // the description without noticing. A failed ASSERT leaves only this helper, not the test
        // that called it.
        ASSERT_EQ(static_cast<size_t>(elements.Size()), images);
        for (const auto& member : elements.Members()) {
            const Json& area = member.second.Get("area");
            const int page = member.second.Get("index").ToInt();
            const ImageInfo pageImage = Image::LoadPNGFromFile(
                IString((m_dir / "out" / (std::string(atlas) + "___" + std::to_string(page) + ".png")).string()), false);
            // A key that was never added makes at() throw, where operator[] would quietly insert
            // an empty image.
            const ImageInfo& source = m_images.at(member.first);
            EXPECT_EQ(unsigned(area.Get("width").ToInt()), source.width);
            // Every third row and column is compared. For the 40 x 20 stone that is 14 columns by
            // 7 rows, 98 pixels.
            for (unsigned y = 0; y < source.height; y += 3)
                for (unsigned x = 0; x < source.width; x += 3)
                    ASSERT_EQ(PixelOf(pageImage, unsigned(area.Get("x").ToInt()) + x, unsigned(area.Get("y").ToInt()) + y),
                              PixelOf(source, x, y))
                        << member.first << " at " << x << "," << y;
        }
    }

    std::filesystem::path m_dir;
    IString m_out;
    AssetFolder m_root;
    std::map<std::string, ImageInfo> m_images;
};

TEST_F(AtlasResourcesTest, ConfigurationsFeedAtlasesAndUnchangedOnesAreKept)
{
    AddImage("mods/a/blocks/stone.png", 40, 20, 10);
    AddImage("mods/a/blocks/deep/dirt.png", 16, 30, 20);
    AddImage("mods/b/icons/sword.png", 24, 24, 30);
    // An empty path stands for the configuration's own folder, and images in its subfolders count
    // too: deep/dirt.png is one of the three expected in this atlas.
    AddFile("mods/a/blocks/atlas_config.json", R"([{"name": "blocks", "path": "", "size": 512}])");
    // The path is relative to the configuration's folder. The sword goes into both atlases, and
    // "blocks" is now configured twice, with sizes 512 and 1024.
    AddFile("mods/b/atlas_config.json", R"([{"name": "blocks", "path": "icons", "size": 1024},
                                           {"name": "icons", "path": "icons", "size": 100}])");
    const std::string log = Run();
    EXPECT_NE(log.find("atlas \"blocks\" generated in"), std::string::npos);
    EXPECT_NE(log.find("atlas \"icons\" generated in"), std::string::npos);
    // Both configurations feed this one atlas, and the description ends up with 1024.
    EXPECT_EQ(Read("blocks.json").Get("size").ToInt(), 1024);
    // The 100 asked for is raised to the smallest page size.
    EXPECT_EQ(Read("icons.json").Get("size").ToInt(), 256);
    EXPECT_EQ(Read("blocks.json").Get("atlasCount").ToInt(), 1);
    ExpectPlaced("blocks", 3);
    ExpectPlaced("icons", 1);
    // The expected text is parsed and dumped again, so spacing in the file does not matter.
    EXPECT_EQ(Read("base.json").Dump(), Json::Load(R"(["blocks", "icons"])").Dump());

    // The file list: every other file of the folder, sorted, with its MD5 and size.
    const Json files = Read("assets_cache.json").Get("files");
    std::vector<std::string> names;
    for (int i = 0; i < files.Size(); ++i) names.push_back(files[size_t(i)].Get("name").ToString());
    // The list does not name itself. "icons.json" comes before "icons___0.png" because a dot sorts
    // before an underscore.
    EXPECT_EQ(names, (std::vector<std::string>{"base.json", "blocks.json", "blocks___0.png", "icons.json", "icons___0.png"}));
    const std::string page = KvTest::ReadAll(m_dir / "out" / "icons___0.png");
    // Index 4 is the icons page, by the order checked above. The hash is taken from the bytes on
    // disk, so it must describe the file as finally written.
    EXPECT_EQ(files[size_t(4)].Get("hash").ToString(), StringUtils::GetMD5(IString(page)).Str());
    EXPECT_EQ(files[size_t(4)].Get("size").ToInt(), int(page.size()));

    // Nothing changed: nothing is packed or written again.
    const auto listTime = std::filesystem::last_write_time(m_dir / "out" / "assets_cache.json");
    EXPECT_EQ(Run().find("generated"), std::string::npos);
    EXPECT_EQ(std::filesystem::last_write_time(m_dir / "out" / "assets_cache.json"), listTime);

    // One image's content changes: only its atlas is packed again.
    AddImage("mods/b/icons/sword.png", 24, 24, 99);
    const std::string again = Run();
    EXPECT_NE(again.find("atlas \"blocks\" generated"), std::string::npos);
    EXPECT_NE(again.find("atlas \"icons\" generated"), std::string::npos);
    // The stone is only in "blocks", so "icons" must stay untouched this time.
    AddImage("mods/a/blocks/stone.png", 40, 20, 77);
    const std::string third = Run();
    EXPECT_NE(third.find("atlas \"blocks\" generated"), std::string::npos);
    EXPECT_EQ(third.find("atlas \"icons\" generated"), std::string::npos);
    // AddImage also replaced the stored picture, so this passes only if the page holds the new
    // pixels.
    ExpectPlaced("blocks", 3);
}

TEST_F(AtlasResourcesTest, PatternsSelectWholeFileNames)
{
    AddImage("gui/stone_a.png", 8, 8, 1);
    AddImage("gui/stone_b.png", 8, 8, 2);
    AddImage("gui/mystone_c.png", 8, 8, 3);
    AddImage("gui/grass.png", 8, 8, 4);
    AddFile("gui/atlas_config.json",
            R"([{"name": "gui", "includes": ["stone_.*\\.png", "grass"], "excludes": ["stone_b\\.png"]}])");
    Run();
    const Json description = Read("gui.json");
    const Json& elements = description.Get("elements");
    // One of four images is left. stone_b is excluded again, mystone_c only contains a match, and
    // "grass" does not cover the ending ".png" of its file.
    EXPECT_EQ(elements.Size(), 1);
    EXPECT_TRUE(elements.HasKey("gui/stone_a.png"));
}

TEST(AtlasPatterns, PatternsThatBacktrackWithoutEndAreMatchedInLinearTime)
{
    // Sixty stars (and forty nested starred groups) before a letter the name lacks: a backtracking
    // matcher tries every way to split the name among them and does not finish.
    std::string stars, nested;
    // The pattern built from these ends in "#", and the nested one in "b". The name tried below
    // contains neither, so both must fail after considering the whole name.
    for (int i = 0; i < 60; ++i) stars += ".*";
    for (int i = 0; i < 40; ++i) nested += "(";
    for (int i = 0; i < 40; ++i) nested += "a*)*";
    std::vector<IString> broken;
    const auto entries = AtlasResources::ReadConfig(
        "gui/atlas_config.json",
        IString(R"([{"name": "a", "includes": [")" + stars + R"(#", ")" + nested + R"(b", "stone_.*\\.png"]}])"), broken);
    // The entry is kept, so all three patterns were accepted: many stars are no reason to refuse
    // one.
    ASSERT_EQ(entries.Count(), 1);
    const std::string name = std::string(200, 'a') + "c.png";
    // Only the two costly patterns are copied, leaving out the third, which the next check needs.
    const std::vector<std::regex> slow(entries[0].includes.begin(), entries[0].includes.begin() + 2);
    EXPECT_FALSE(AtlasResources::MatchAnyPattern(IString(name), slow));
    // The two costly patterns come first in the list and do not match, so the answer comes from
    // the third.
    EXPECT_TRUE(AtlasResources::MatchAnyPattern("stone_1.png", entries[0].includes));

    // A back-reference cannot be matched that way: refused like a pattern that does not compile.
    EXPECT_EQ(AtlasResources::ReadConfig("gui/atlas_config.json", R"([{"name": "b", "includes": ["(a)\\1"]}])", broken)
                  .Count(),
              0);
    // The same list was passed to the first call, so this also shows that the costly patterns were
    // not reported as broken.
    EXPECT_EQ(broken, std::vector<IString>{IString("b")});
}

TEST(AtlasPatterns, RepetitionCountsAreBoundedBeforeCompiling)
{
    // Counts the standard library would overflow reading, or copy past any memory, are refused
    // with the entry; ordinary counts compile.
    const struct {
        // The text is pasted into a JSON string, so four backslashes in the source are two in the
        // JSON and one in the pattern.
        const char* pattern;
        // The largest count kept is 4096, and nested counts multiply: {100}{100} makes 10000, and
        // 65 groups of 64 make 4160, both refused. An escaped brace is an ordinary character and
        // starts no count.
        bool kept;
    } cases[] = {
        {"a{18446744073709551616}", false},
        {"a{1,99999999999999999999}", false},
        {"(a)\\\\99999999999999999999", false},
        {"a{5000}", false},
        {"a{100}{100}", false},
        {"(ab{64}){65}c", false},
        {"[0-9]{3}_a{2,4}\\\\.png", true},
        {"a{4096}", true},
        {"stone\\\\{x", true},
        {"tile_[a-z]+\\\\.png", true},
    };
    for (const auto& c : cases) {
        // The list is new for each case, so its size speaks of this pattern alone.
        std::vector<IString> broken;
        const auto entries = AtlasResources::ReadConfig(
            "gui/atlas_config.json", IString(std::string(R"([{"name": "p", "includes": [")") + c.pattern + R"("]}])"), broken);
        EXPECT_EQ(entries.Count(), c.kept ? 1 : 0) << c.pattern;
        EXPECT_EQ(broken.size(), c.kept ? 0u : 1u) << c.pattern;
    }
    std::vector<IString> broken;
    const auto counted = AtlasResources::ReadConfig(
        "gui/atlas_config.json", R"([{"name": "p", "includes": ["[0-9]{3}_a{2,4}\\.png"]}])", broken);
    ASSERT_EQ(counted.Count(), 1);
    EXPECT_TRUE(AtlasResources::MatchAnyPattern("123_aaa.png", counted[0].includes));
    // Five letters exceed the upper count of 4, and since the whole name must match, the first
    // four do not suffice.
    EXPECT_FALSE(AtlasResources::MatchAnyPattern("123_aaaaa.png", counted[0].includes));
}

TEST_F(AtlasResourcesTest, BadInputIsLoggedAndSkipped)
{
    AddImage("good/a.png", 8, 8, 1);
    AddImage("bad/b.png", 8, 8, 2);
    AddFile("good/atlas_config.json", R"([{"name": "good"}])");
    // Each entry fails for its own reason: an unclosed bracket, a name that leaves the folder, no
    // name at all, an image path that leaves the folder, and a pattern of 300 characters.
    AddFile("bad/atlas_config.json", R"([{"name": "broken", "includes": ["[unclosed"]},
                                        {"name": "../escape"}, {"path": "."}, {"name": "up", "path": "../good"},
                                        {"name": "long", "includes": [")" + std::string(300, 'a') + R"("]}])");
    AddFile("worse/atlas_config.json", "{not json");
    AddFile("tiny/atlas_config.json", R"([{"name": "tiny"}])");
    // These are the first six of the eight bytes that begin every PNG, so the file is cut off
    // inside its signature.
    AddFile("tiny/cut.png", "\x89PNG\r\n");
    const std::string log = Run();
    EXPECT_NE(log.find("pattern \"[unclosed\" does not compile"), std::string::npos) << log;
    EXPECT_NE(log.find("invalid atlas name \"../escape\""), std::string::npos);
    EXPECT_NE(log.find("invalid atlas name \"\""), std::string::npos);
    EXPECT_NE(log.find("invalid image folder \"../good\""), std::string::npos);
    EXPECT_NE(log.find("pattern longer than 256 characters"), std::string::npos);
    EXPECT_NE(log.find("worse/atlas_config.json is not a list of atlas entries"), std::string::npos);
    EXPECT_NE(log.find("tiny/cut.png is not a PNG image"), std::string::npos);
    // The bad entries were handled in the same run, and this atlas was built all the same.
    EXPECT_NE(log.find("atlas \"good\" generated"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(m_dir / "out" / "broken.json"));

    // A description deleted while the list still names its atlas: logged, packed again.
    std::filesystem::remove(m_dir / "out" / "good.json");
    const std::string next = Run();
    EXPECT_NE(next.find("atlas \"good\": its description cannot be read"), std::string::npos);
    EXPECT_NE(next.find("atlas \"good\" generated"), std::string::npos);
    ExpectPlaced("good", 1);
}

TEST_F(AtlasResourcesTest, NothingConfiguredWritesNothing)
{
    AddImage("a/b.png", 8, 8, 1);
    Run();
    // An image without a configuration leaves the folder empty, without even a name list or a file
    // list.
    EXPECT_TRUE(std::filesystem::is_empty(m_dir / "out"));
}

} // namespace
