// PNG decoding, encoding, header sizes and halving, with hostile data refused before anything is
// allocated for it.
#include <gtest/gtest.h>

#include <thread>

#include "graphics/image.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestutil.h"

using namespace Kelvane;
using GraphicsTest::MakeImage;
using GraphicsTest::PixelOf;

namespace {

// The size is passed along with the pointer because PNG data holds zero bytes, which would cut
// short anything that treats it as a C string.
Bytes AsBytes(const std::string& s) { return Bytes(s.data(), static_cast<int>(s.size())); }

// A PNG whose header declares the size without pixel data to back it.
std::string HeaderOnly(uint32_t width, uint32_t height)
{
    // The start is a valid 1 x 1 PNG, so the signature, the chunk layout and the data chunk are
    // real and just the declared size is false.
    std::string png = GraphicsTest::PngBytes(MakeImage(1, 1, [](unsigned, unsigned) { return Color(); }));
    // Width sits at bytes 16 to 19 and height at 20 to 23, highest byte first, after the 8-byte
    // signature and the header chunk's length and type. A width of 300 (0x12C) is written as 0, 0,
    // 1, 0x2C. The chunk's checksum is not recomputed, so it still belongs to the 1 x 1 header.
    for (int i = 0; i < 4; ++i) {
        png[16 + i] = static_cast<char>(width >> (24 - 8 * i));
        png[20 + i] = static_cast<char>(height >> (24 - 8 * i));
    }
    return png;
}

TEST(Image, DecodesToRgbaRowsFromTheTopOrFlipped)
{
    // An RGB image (stb writes 3 channels) comes back with opaque alpha.
    ImageInfo rgb(1, 1, 3);
    rgb.data[0] = 10, rgb.data[1] = 20, rgb.data[2] = 30;
    Bytes png;
    Image::SaveAsPNGToMemory(rgb, png);
    const ImageInfo one = Image::LoadPNG(png, false);
    EXPECT_EQ(one.width, 1u);
    EXPECT_EQ(one.channelCount, 4u);
    EXPECT_EQ(one.data.Count(), 4);
    EXPECT_EQ(PixelOf(one, 0, 0), Color(10, 20, 30, 255));

    // Alpha 128 with other values in the colour channels would reveal a decoder that multiplies
    // colour by alpha, since the bytes must come back equal.
    const ImageInfo source = MakeImage(3, 2, [](unsigned x, unsigned y) { return Color(int(x) * 50, int(y) * 100, 7, 128); });
    const Bytes encoded = AsBytes(GraphicsTest::PngBytes(source));
    const ImageInfo same = Image::LoadPNG(encoded, false);
    EXPECT_EQ(same.data, source.data);
    const ImageInfo flipped = Image::LoadPNG(encoded, true);
    // Source pixel (2, 1) is (100, 100, 7, 128). An unflipped result would have green 0 here, and
    // one mirrored sideways would have red 0.
    EXPECT_EQ(PixelOf(flipped, 2, 0), PixelOf(source, 2, 1));
}

TEST(Image, FlipOnOneThreadLeavesTheOthersDecodes)
{
    // The top row has red 0 and the bottom row red 200, so pixel (0, 0) alone tells whether a
    // decode was flipped.
    const Bytes encoded = AsBytes(GraphicsTest::PngBytes(MakeImage(1, 2, [](unsigned, unsigned y) { return Color(int(y) * 200, 0, 0, 255); })));
    // A plain bool is enough: the flipping thread alone writes it, and it is read after join().
    bool wrong = false;
    std::thread flipping([&] {
        for (int i = 0; i < 300; ++i)
            if (PixelOf(Image::LoadPNG(encoded, true), 0, 0).red != 200) wrong = true;
    });
    // These unflipped decodes run alongside the flipped ones. A flip setting shared between
    // threads would show up as 200 here or as 0 in the other thread.
    for (int i = 0; i < 300; ++i) EXPECT_EQ(PixelOf(Image::LoadPNG(encoded, false), 0, 0).red, 0);
    flipping.join();
    EXPECT_FALSE(wrong);
}

// A fuzzer's finding: a PNG whose data chunk claims about 2 GB. The decoder would allocate that
// before finding the bytes missing.
const std::string kChunkPastTheEnd("\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x02\x00\x00\x00\x01\x10\x00\x00\x00\x00\x81\xd9\xfc\x15\x7e\x00\x00\x0d\x49\x44\x41\x54\x78\x9c\x63\x10\x32\xf9\x00\x00\x00\x46\xd5\x02\x34\xe7\xe7\x5d\x28\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82", 70);

TEST(Image, HostileOrBrokenDataIsRefusedWithAReason)
{
    // The cases run from a wrong signature to damage further in. 16384 x 16384 passes the limit on
    // each side but would need 1 GiB as RGBA, so it is refused by comparing the pixel count with
    // the few bytes supplied. The oversized chunk starts at byte 33, after the 8-byte signature
    // and the 25-byte header chunk.
    const struct {
        std::string bytes;
        const char* text;
    } cases[] = {
        {"", "Cannot decode image: not a PNG file"},
        {"GIF89a\x01\x00\x01\x00", "Cannot decode image: not a PNG file"},
        {HeaderOnly(20000, 4), "Image size 20000 x 4 is outside 1 to 16384 pixels a side"},
        {HeaderOnly(4, 0x7FFFFFFF), "Image size 4 x 2147483647 is outside 1 to 16384 pixels a side"},
        {HeaderOnly(0, 4), "Image size 0 x 4 is outside 1 to 16384 pixels a side"},
        {HeaderOnly(16384, 16384), "Cannot decode image: 16384 x 16384 pixels cannot come from "},
        {HeaderOnly(64, 64), "Cannot decode image: "},
        {kChunkPastTheEnd, "Cannot decode image: a chunk of 2113929229 bytes at byte 33 runs past the end of the 70 bytes"},
        {std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDX\0\0\0\1\0\0\0\1", 24), "Cannot decode image: the PNG header is missing"},
        {GraphicsTest::PngBytes(MakeImage(8, 8, [](unsigned, unsigned) { return Color(1, 2, 3, 4); })).substr(0, 40),
         "Cannot decode image: "},
    };
    for (const auto& c : cases) {
        const std::string text = KvTest::ThrownText([&] { Image::LoadPNG(AsBytes(c.bytes), false); });
        // rfind with position 0 matches at the start only, so a case can give just the beginning
        // of a message whose ending varies.
        EXPECT_EQ(text.rfind(c.text, 0), 0u) << text;
    }
    const Bytes small = AsBytes(GraphicsTest::PngBytes(MakeImage(1, 1, [](unsigned, unsigned) { return Color(); })));
    // Starting at 10 with the full count as length makes the range end 10 bytes past the data,
    // although the PNG itself is valid.
    EXPECT_EQ(KvTest::ThrownText([&] { Image::LoadPNGFromMemory(small, 10, small.Count(), false); }),
              "Cannot decode image: bytes 10 to " + std::to_string(10 + small.Count()) + " of " + std::to_string(small.Count()));
    EXPECT_EQ(KvTest::ThrownText([&] { Image::LoadPNGFromFile("/nonexistent/x.png", false); }),
              "Cannot open texture file: /nonexistent/x.png\n");
}

TEST(Image, HalvingTakesTheTopLeftOfEachBlock)
{
    // Each pixel stores its own coordinates as red and green, so the result shows which source
    // pixel was taken. Output (1, 0) must be source (2, 0); averaging the block would mix in
    // columns 3 and row 1.
    const ImageInfo source = MakeImage(4, 2, [](unsigned x, unsigned y) { return Color(int(x), int(y), 0, 255); });
    const ImageInfo half = Image::ScaleImage(source, 0.5f);
    ASSERT_EQ(half.width, 2u);
    ASSERT_EQ(half.height, 1u);
    EXPECT_EQ(PixelOf(half, 0, 0), Color(0, 0, 0, 255));
    EXPECT_EQ(PixelOf(half, 1, 0), Color(2, 0, 0, 255));
    // A factor of 0.25 gives an image of width 0 instead of an exception, so callers have to check
    // the size.
    EXPECT_EQ(Image::ScaleImage(source, 0.25f).width, 0u);
    // Here the factor is accepted but the width of 3 is odd and cannot be halved, which does
    // throw.
    EXPECT_EQ(KvTest::ThrownText([&] { Image::ScaleImage(MakeImage(3, 2, [](unsigned, unsigned) { return Color(); }), 0.5f); }),
              "Failed to scale image by 0.500000 with size: width=3 height=2");
}

TEST(Image, SizeComesFromTheHeaderWithoutDecoding)
{
    GraphicsTest::UseShaderAssets();
    // The data chunk still holds a single pixel, so 300 x 20 can only come from the header.
    GraphicsTest::WriteAsset("sizes/wide.png", HeaderOnly(300, 20));
    // Four bytes end long before the height field, which finishes at byte 23.
    GraphicsTest::WriteAsset("sizes/short.png", "\x89PNG");
    unsigned w = 0, h = 0;
    Image::GetPNGSizeFromAsset("sizes/wide.png", w, h);
    EXPECT_EQ(w, 300u);
    EXPECT_EQ(h, 20u);
    // A missing asset shows up as a failed read from the byte stream, not as a message about a
    // file that cannot be opened.
    EXPECT_EQ(KvTest::ThrownText([&] { Image::GetPNGSizeFromAsset("sizes/none.png", w, h); }).rfind("ByteStream.GetBatch() overflow!", 0), 0u);
    EXPECT_FALSE(KvTest::ThrownText([&] { Image::GetPNGSizeFromAsset("sizes/short.png", w, h); }).empty());
}

TEST(Image, SavedFilesReplaceTheirTargetWhole)
{
    const std::filesystem::path dir = KvTest::TestFolder("image");
    const ImageInfo picture = MakeImage(5, 3, [](unsigned x, unsigned y) { return Color(int(x * 40), int(y * 80), 9, 255); });
    const IString path((dir / "shot.png").string());
    // The target already exists and is far longer than the new PNG, whose pixels take 5 x 3 x 4 =
    // 60 bytes before compression.
    KvTest::WriteAll(dir / "shot.png", std::string(100000, 'x'));
    Image::SaveAsPNGToFile(picture, path);
    EXPECT_EQ(Image::LoadPNGFromFile(path, false).data, picture.data);
    // The folder "missing" does not exist, and saving reports that instead of creating it.
    EXPECT_EQ(KvTest::ThrownText([&] { Image::SaveAsPNGToFile(picture, IString((dir / "missing/shot.png").string())); })
                  .rfind("Cannot save image file: ", 0),
              0u);
}

} // namespace
