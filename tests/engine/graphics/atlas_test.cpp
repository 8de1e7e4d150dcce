// Atlas packing on its 16-pixel grid, the atlas descriptions read at device start, and an
// atlas-packed image drawn from its page.
#include <gtest/gtest.h>

#include <functional>

#include "graphics/atlas.h"
#include "graphics/atlastexturemanager.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestutil.h"
#include "utils/kvassetfolder.h"

using namespace Kelvane;
using GraphicsTest::MakeImage;
using GraphicsTest::Near;
using GraphicsTest::PixelOf;

namespace {

// Writes the image as a PNG below dir and lists it as a loose file of the folder at path.
void AddLooseFile(AssetFolder& folder, const std::filesystem::path& dir, const std::string& path, const ImageInfo& image)
{
    // The byte count of this encoding is recorded twice in the entry below, so it has to come from
    // the same string that is written to disk.
    const std::string bytes = GraphicsTest::PngBytes(image);
    KvTest::WriteAll(dir / path, bytes);
    const std::filesystem::path p(path);
    AssetFile file(AssetFile::Loose, IString(p.filename().string()), "", unsigned(bytes.size()), false, unsigned(bytes.size()));
    // The name holds only the last part of the path, while this field holds the full place on
    // disk. For "a/small.png" the folder looked up is "a" and the file added to it is "small.png".
    file.path = IString((dir / path).string());
    folder.GetOrAddFolder(IString(p.parent_path().string())).AddFile(file.name, std::move(file));
    folder.Rebuild();
}

// Images written to a folder of the test's own and listed as loose files of an asset folder.
class PackerTest : public ::testing::Test {
protected:
    void SetUp() override { m_dir = KvTest::TestFolder("atlas"); }

    // A declared side of 0 means the real one. Passing other values makes the packer's input
    // disagree with the PNG on disk, which is how the tests build entries that lie about their
    // size.
    void Add(const std::string& path, unsigned w, unsigned h, unsigned declaredW = 0, unsigned declaredH = 0)
    {
        const ImageInfo image = MakeImage(w, h, [&](unsigned x, unsigned y) {
            // Red starts at the length of the path and blue is 20 times the number of elements
            // already queued, so the third image added has blue 40. A pixel taken from the wrong
            // image or the wrong column therefore shows.
            return Color(int(x * 7 + path.size()), int(y * 5), int(m_input.elements.Count()) * 20, 255);
        });
        m_images[path] = image;
        AddLooseFile(m_folder, m_dir, path, image);
        // The recorded hash is made from the path and not from the pixels, so it stays the same
        // until a test overwrites it.
        m_input.elements.Add(Atlas::PackerInput::Element(IString(path), IString("h" + path), declaredW ? declaredW : w,
                                                         declaredH ? declaredH : h));
    }
    Atlas::PackerOutput Pack(unsigned size)
    {
        // Only the page size is replaced here. The queued elements stay, so a test can pack the
        // same input several times and change one field in between.
        m_input.size = size;
        return Atlas::Pack(m_input, m_folder);
    }
    // "path@page:x,y" per output element, in output order.
    static std::string Places(const Atlas::PackerOutput& out)
    {
        // Every element ends with a space, the last one too, so the expected strings in the tests
        // end with one as well.
        std::string s;
        for (const auto& e : out.elements)
            s += std::string(e.path.Str()) + "@" + std::to_string(e.index) + ":" + std::to_string(e.x) + "," + std::to_string(e.y) + " ";
        return s;
    }

    std::filesystem::path m_dir;
    AssetFolder m_folder;
    Atlas::PackerInput m_input;
    std::map<std::string, ImageInfo> m_images;
};

TEST_F(PackerTest, LargestFirstOnTheGridAndPagesOfClampedSize)
{
    // The images are queued smallest first, so the order of the output can only come from the
    // packer's own sorting.
    Add("a/small.png", 16, 16);
    Add("a/odd.png", 20, 20);
    Add("a/b1.png", 128, 128);
    Add("a/b2.png", 128, 128);
    Add("a/b3.png", 128, 128);
    // The size asked for is below the smallest page and comes back as 256. The three 128-pixel
    // images take three quarters of it, and the other two share the last quarter.
    const Atlas::PackerOutput out = Pack(100);
    EXPECT_EQ(out.size, 256u);
    ASSERT_EQ(out.pages.Count(), 1);
    // The 20 x 20 image takes 2 x 2 cells, so the next one starts at x 32.
    EXPECT_EQ(Places(out), "a/b1.png@0:0,0 a/b2.png@0:128,0 a/b3.png@0:0,128 a/odd.png@0:128,128 a/small.png@0:160,128 ");
    for (const auto& e : out.elements) {
        const ImageInfo& image = m_images[e.path.Str()];
        // The four corners of each image are compared, since a copy cut short would show in its
        // last row or column.
        for (unsigned y : {0u, e.height - 1})
            for (unsigned x : {0u, e.width - 1})
                EXPECT_EQ(PixelOf(*out.pages[0], e.x + x, e.y + y), PixelOf(image, x, y)) << e.path.c_str();
    }
    m_input.elements.Clear(); // (an 8192 page would be 256 MB)
    // This is the upper bound of the clamp. The size is reported even though there is nothing left
    // to place.
    EXPECT_EQ(Pack(10000).size, 8192u);
}

TEST_F(PackerTest, OversizedImagesFirstThenPagesClosedForGood)
{
    // At 300 pixels this image cannot go on a 256 page. It gets a page of its own, 512 wide, which
    // comes before the regular pages although its area is smaller than that of the next three.
    Add("o/wide.png", 300, 10);
    Add("o/top.png", 256, 128);
    // Together with the image before it this fills rows 0 to 239 of the first regular page. The 16
    // rows left would hold the tiny image but not the third one, which is 100 high.
    Add("o/middle.png", 256, 112);
    // A width of 200 takes 13 cells of 16 pixels, which is 208, so the tiny image lands at x 208.
    Add("o/third.png", 200, 100);
    Add("o/tiny.png", 16, 16);
    const Atlas::PackerOutput out = Pack(256);
    ASSERT_EQ(out.pages.Count(), 3);
    EXPECT_EQ(out.pages[0]->width, 512u);
    EXPECT_EQ(out.pages[1]->width, 256u);
    // The third image does not fit the first regular page; the tiny one follows it to the next,
    // though the first still has room.
    EXPECT_EQ(Places(out), "o/wide.png@0:0,0 o/top.png@1:0,0 o/middle.png@1:0,128 o/third.png@2:0,0 o/tiny.png@2:208,0 ");
}

TEST_F(PackerTest, ImagesThatCannotBePlacedAreLeftOutWithoutAllocating)
{
    Add("x/fine.png", 16, 16);
    // The file itself is a single pixel, so the refusal must come from the declared size.
    Add("x/huge.png", 1, 1, 20000, 10);  // declared beyond the largest page
    Add("x/liar.png", 64, 64, 16, 16);   // declared smaller than its pixels
    // This path is neither written to disk nor listed in the folder, unlike those that go through
    // Add.
    m_input.elements.Add(Atlas::PackerInput::Element("x/gone.png", "", 8, 8));
    Atlas::PackerOutput out;
    const std::string log = KvTest::Logged([&] { out = Pack(256); });
    EXPECT_EQ(Places(out), "x/fine.png@0:0,0 ");
    // One page means that the oversized entry did not open a page of its own before it was
    // refused.
    EXPECT_EQ(out.pages.Count(), 1);
    // The huge and the absent image are each expected twice: once with the reason, and once in the
    // closing report of what was not processed.
    for (const char* text : {"Texture packer cannot hold x/huge.png: 20000 x 10 is above 16384 pixels a side",
                             "Texture packer: x/liar.png is 64 x 64, not 16 x 16", "Texture packer cannot find x/gone.png",
                             "Texture packer missing process: x/huge.png", "Texture packer missing process: x/gone.png"})
        EXPECT_NE(log.find(text), std::string::npos) << text << "\n" << log;
}

TEST_F(PackerTest, HashFollowsPathsHashesAndOrder)
{
    Add("h/a.png", 32, 32);
    Add("h/b.png", 16, 16);
    const IString first = Pack(256).hash;
    EXPECT_EQ(Pack(256).hash, first);
    m_input.elements[1].orderKey = 5; // b is placed first now
    EXPECT_NE(Pack(256).hash, first);
    // The key is put back before the next change, so that the last comparison tests the image hash
    // alone.
    m_input.elements[1].orderKey = 0;
    // Nothing on disk changes here, so a different result must come from the recorded hash.
    m_input.elements[0].hash = "changed";
    EXPECT_NE(Pack(256).hash, first);
}

// The atlas descriptions it writes are read by every device started after it: they go with it.
class AtlasDeviceTest : public GraphicsTest::DeviceTest {
protected:
    void TearDown() override
    {
        GraphicsTest::DeviceTest::TearDown();
        // Removing a folder that does not exist is not an error, so this also holds for a test
        // that failed before writing anything.
        std::filesystem::remove_all(GraphicsTest::AssetFolder() / "atlas_res");
    }
};

TEST_F(AtlasDeviceTest, PackedImagesAreFoundByPathAndDrawnFromTheirPage)
{
    // Pack two images the way the atlas builder does and store its output.
    AssetFolder folder;
    Atlas::PackerInput input;
    // The packer raises this to 256, which is the page width expected further down.
    input.size = 64;
    // Red grows by 50 a column and green by 100 a row, so all 15 pixels differ and a shifted or
    // mirrored region would be noticed.
    const ImageInfo star = MakeImage(5, 3, [](unsigned x, unsigned y) { return Color(int(x * 50), int(y * 100), 30, 255); });
    // The block is the larger image and is placed first, which keeps the star away from the page's
    // corner. A draw that ignored the region's offset would show this flat colour.
    const ImageInfo block = MakeImage(20, 20, [](unsigned, unsigned) { return Color(9, 9, 9, 255); });
    const std::filesystem::path dir = KvTest::TestFolder("atlasdevice");
    for (auto [name, image] : {std::make_pair("ui/star.png", &star), std::make_pair("ui/block.png", &block)}) {
        AddLooseFile(folder, dir, name, *image);
        input.elements.Add(Atlas::PackerInput::Element(name, "", image->width, image->height));
    }
    const Atlas::PackerOutput out = Atlas::Pack(input, folder);
    // The descriptions below write index 0 for every element, which is right only while everything
    // fits one page.
    ASSERT_EQ(out.pages.Count(), 1);
    // A page's file name is the atlas name, three underscores and the page index.
    GraphicsTest::WriteAsset("atlas_res/icons___0.png", GraphicsTest::PngBytes(*out.pages[0]));
    std::string elements;
    for (const auto& e : out.elements)
        elements += std::string(elements.empty() ? "" : ",") + "\"" + e.path.Str() + "\": {\"index\": 0, \"area\": {\"x\": " +
                    std::to_string(e.x) + ", \"y\": " + std::to_string(e.y) + ", \"width\": " + std::to_string(e.width) +
                    ", \"height\": " + std::to_string(e.height) + "}}";
    GraphicsTest::WriteAsset("atlas_res/icons.json", "{\"atlasCount\": 1, \"size\": 64, \"elements\": {" + elements + "}}");
    // A second atlas lists the star again (the first region stays) and one broken element.
    GraphicsTest::WriteAsset("atlas_res/more___0.png", GraphicsTest::PngBytes(block));
    // The star's area here covers flat block pixels, so drawing it from this atlas would show the
    // wrong colours. The second element asks for page 3 of a single page, and the third ends at x
    // 23 on a page 20 wide.
    GraphicsTest::WriteAsset("atlas_res/more.json", R"({"atlasCount": 1, "elements": {
        "ui/star.png": {"index": 0, "area": {"x": 0, "y": 0, "width": 5, "height": 3}},
        "ui/away.png": {"index": 3, "area": {"x": 0, "y": 0, "width": 1, "height": 1}},
        "ui/over.png": {"index": 0, "area": {"x": 18, "y": 0, "width": 5, "height": 1}}}})");
    GraphicsTest::WriteAsset("atlas_res/base.json", R"(["icons", "more", "../escape", 7])");
    // The fixture's device exists before these files are written, so the descriptions are read by
    // an explicit call.
    AtlasTextureManager& atlas = *device->GetAtlasTextureManager();
    const std::string log = KvTest::Logged([&] { atlas.InitAssets(); });
    EXPECT_NE(log.find("names page 3 of 1"), std::string::npos) << log;
    EXPECT_NE(log.find("the area of ui/over.png lies outside its page"), std::string::npos) << log;
    EXPECT_NE(log.find("invalid atlas name \"../escape\""), std::string::npos) << log;
    EXPECT_FALSE(atlas.HasPath("ui/away.png"));
    EXPECT_EQ(KvTest::ThrownText<std::runtime_error>([&] { atlas.GetRegionIDByName("ui/away.png"); }),
              "Cannot get key from dictionary.");

    const TextureLocation location = device->LoadTextureFromAsset("ui/star.png", LoadingStyle::AsynchronousWhenAwake, 1);
    EXPECT_TRUE(location.isAtlasArea);
    // The rectangle is relative to the region, hence the zero origin although the star lies
    // elsewhere on its page.
    EXPECT_EQ(device->GetTextureLocationSourceRect(location), (Rect<int, unsigned>(0, 0, 5, 3)));
    // The texture behind the location is the whole page. The second atlas's page would be 20 wide.
    EXPECT_EQ(device->GetTexture(location)->GetWidth(), 256u) << "the region of the first atlas";

    Sprite& sprite = *device->GetSprite();
    // The result tells whether the page was ready for this draw, so the same function both starts
    // the loading and serves as the condition to wait for.
    auto draw = [&] {
        sprite.Begin();
        sprite.Draw(location, Vector2T<float>(30, 40), Rect<int, unsigned>(), Color(255, 255, 255, 255), 0.0f);
        sprite.End();
        return sprite.IsLastTextureAvaliable();
    };
    EXPECT_FALSE(draw()) << "the page loads on its first draw";
    // Each round runs the queued render work and draws again. The round that succeeds is also the
    // one that leaves the pixels read below.
    ASSERT_TRUE(KvTest::PumpUntil([] { g_renderThread.ProcessOpQueue(); }, [&] { return draw(); }));
    // The box is one pixel larger than the star on each side, so neighbours on the page that bleed
    // into the draw would be seen.
    const std::vector<Color> pixels = Read(29, 39, 7, 5);
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) {
            const bool inside = x >= 1 && x <= 5 && y >= 1 && y <= 3;
            const Color expected = inside ? PixelOf(star, unsigned(x - 1), unsigned(y - 1)) : Color(0, 0, 0, 255);
            EXPECT_TRUE(Near(pixels[size_t(y) * 7 + x], expected, 0, false)) << x << "," << y;
        }

    // The whole picture of a region is the region, not its page.
    device->Clear(Color(0, 0, 0, 255));
    sprite.Begin();
    Sprite::WholePicture picture;
    ASSERT_TRUE(sprite.ResolveWhole(location, picture));
    EXPECT_EQ(picture.width, 5u);
    EXPECT_EQ(picture.height, 3u);
    sprite.DrawWhole(picture, 30, 40, Color(255, 255, 255, 255), 0.0f);
    sprite.End();
    const std::vector<Color> whole = Read(29, 39, 7, 5);
    // The border is compared too, so a draw of the whole page instead of the region would fail
    // here.
    for (size_t i = 0; i < whole.size(); ++i) EXPECT_TRUE(Near(whole[i], pixels[i], 0, false)) << i;
}

} // namespace
