/*
 * Turns PNG bytes into four-channel pixels and back, and halves pictures. The loading paths,
 * whether from memory, a file, an asset or a bundle, end in one decoder that checks the header and
 * chunk lengths before stb_image sees the data. The saving paths likewise share one encoder that
 * writes to memory, and then store its bytes. Failures are raised through ReportAndThrow, and the
 * code after each check relies on it not returning.
 */
#include "graphics/image.h"

#include <cmath>
#include <cstring>

#include <stb_image.h>
#include <stb_image_write.h>

#include "core/kvscriptnotify.h"
#include "utils/kvassetbundle.h"
#include "utils/kvassetmanager.h"
#include "utils/kvbytestream.h"
#include "utils/kvfile.h"

namespace Kelvane {

namespace {
const unsigned char kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
}

// The checks build on each other: the null and length tests come before the first read, and the
// header is read only once its 24 bytes are known to exist. The result has four channels whatever
// the file held.
ImageInfo Image::Decode(const unsigned char* data, unsigned int size, bool flip, unsigned int maxSide)
{
    // Only PNG: every caller feeds PNG files, and the other decoders would only widen what a
    // mod's bytes can reach.
    if (data == nullptr || size < sizeof kPngSignature || std::memcmp(data, kPngSignature, sizeof kPngSignature) != 0)
        ReportAndThrow(IString("Cannot decode image: not a PNG file"));
    // stb_image takes the length as an int, so a larger size would turn negative in the casts
    // below.
    if (size > 0x7FFFFFFFu) ReportAndThrow(IString("Cannot decode image: the data is too large"));
    // The size from the header chunk, checked before the decoder sees it.
    if (size < 24 || std::memcmp(data + 12, "IHDR", 4) != 0)
        ReportAndThrow(IString("Cannot decode image: the PNG header is missing"));
    // Each byte is widened before its shift, since a high byte of 0x80 or more shifted by 24 would
    // overflow an int. The bytes 0, 0, 1, 0 give 256.
    const auto bigEndian = [](const unsigned char* p) {
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    };
    // Every chunk must lie inside the data: the decoder allocates for a chunk's declared length
    // before it reads the chunk.
    for (uint64_t at = 8; at + 8 <= size;) {
        const uint32_t length = bigEndian(data + at);
        // The 12 are the length, type and checksum fields of 4 bytes each around the chunk's data.
        // The loop condition keeps the subtraction from going below zero. A header chunk of 13
        // bytes at 8 puts the next chunk at 8 + 13 + 12 = 33.
        if (uint64_t(length) + 12 > size - at)
            ReportAndThrow("Cannot decode image: a chunk of %u bytes at byte %u runs past the end of the %u bytes", length,
                           static_cast<unsigned>(at), size);
        if (std::memcmp(data + at + 4, "IEND", 4) == 0) break;
        at += uint64_t(length) + 12;
    }
    const uint32_t headerWidth = bigEndian(data + 16);
    const uint32_t headerHeight = bigEndian(data + 20);
    if (headerWidth == 0 || headerHeight == 0 || headerWidth > maxSide || headerHeight > maxSide)
        ReportAndThrow("Image size %u x %u is outside 1 to %u pixels a side", headerWidth, headerHeight, maxSide);
    // Deflate packs at most 1032 bytes into one, and every row holds a filter byte and at least
    // one bit per pixel: a header that claims more than the data can hold is refused before the
    // decoder allocates for it.
    const uint64_t leastRaw = uint64_t(headerHeight) * (1 + (uint64_t(headerWidth) + 7) / 8);
    // A header of 1000 x 1000 needs at least 1000 * (1 + 125) = 126000 raw bytes, so fewer than
    // 123 bytes of data are refused.
    if (leastRaw > uint64_t(size) * 1032)
        ReportAndThrow("Cannot decode image: %u x %u pixels cannot come from %u bytes", headerWidth, headerHeight, size);
    int width = 0;
    int height = 0;
    int channels = 0;
    if (!stbi_info_from_memory(data, static_cast<int>(size), &width, &height, &channels))
        ReportAndThrow("Cannot decode image: %s", stbi_failure_reason());

    // The flag is the calling thread's own: decodes on other threads keep theirs.
    stbi_set_flip_vertically_on_load_thread(flip ? 1 : 0);
    // The final 4 asks for four channels, while channels receives the file's own count. That is
    // why channelCount is set to 4 below and not taken from it.
    unsigned char* pixels = stbi_load_from_memory(data, static_cast<int>(size), &width, &height, &channels, 4);
    if (pixels == nullptr) ReportAndThrow("Cannot decode image: %s", stbi_failure_reason());
    ImageInfo image;
    image.width = static_cast<unsigned int>(width);
    image.height = static_cast<unsigned int>(height);
    image.channelCount = 4;
    // The pixels must be copied here, because the decoder's buffer is freed on the next line.
    image.data = Bytes(reinterpret_cast<const char*>(pixels), width * height * 4);
    stbi_image_free(pixels);
    return image;
}

ImageInfo Image::LoadPNGFromMemory(const unsigned char* data, unsigned int offset, unsigned int size, bool flip)
{
    // Null is passed on without the offset so that Decode still recognises it. The range is not
    // checked for a raw pointer: the caller must vouch for offset and size.
    return Decode(data == nullptr ? nullptr : data + offset, size, flip, MAX_SIDE);
}

ImageInfo Image::LoadPNGFromMemory(const Bytes& data, unsigned int offset, unsigned int size, bool flip)
{
    // Added in 64 bits so the sum cannot wrap: an offset of 4294967290 and a size of 10 would come
    // out as 4 in 32 bits and pass.
    if (uint64_t(offset) + size > static_cast<uint64_t>(data.Count()))
        ReportAndThrow("Cannot decode image: bytes %u to %u of %d", offset, offset + size, data.Count());
    return LoadPNGFromMemory(reinterpret_cast<const unsigned char*>(data.Data()), offset, size, flip);
}

ImageInfo Image::LoadPNG(const Bytes& data, bool flip)
{
    return LoadPNGFromMemory(data, 0, static_cast<unsigned int>(data.Count()), flip);
}

ImageInfo Image::LoadPNGFromFile(const IString& path, bool flip)
{
    Bytes bytes;
    if (!File::Open(path, bytes)) ReportAndThrow("Cannot open texture file: %s\n", path.c_str());
    return LoadPNG(bytes, flip);
}

ImageInfo Image::LoadPNGFromAsset(const IString& path, bool flip) { return LoadPNG(AssetManager::ReadAsBytes(path), flip); }

ImageInfo Image::LoadPNGFromAssetBundle(const AssetBundle& bundle, const IString& path, bool flip)
{
    Bytes bytes;
    // If nothing is filled in, the empty bytes are refused in Decode as too short for a PNG.
    bundle.GetFileData(path, bytes);
    return LoadPNG(bytes, flip);
}

// Reads just the two sizes, which Decode finds at bytes 16 and 20, and decodes no pixels. The
// signature is not looked at, so the path must name a PNG.
void Image::GetPNGSizeFromAsset(const IString& path, unsigned int& width, unsigned int& height)
{
    const Bytes header = AssetManager::ReadAsBytes(path, true, 16, 8);
    ByteStream stream;
    stream.AddBatch(header.Data(), static_cast<unsigned int>(header.Count()));
    const uint32_t w = stream.ReadUInt32BigEndian();
    const uint32_t h = stream.ReadUInt32BigEndian();
    width = w;
    height = h;
}

// Halving is the one scale supported; another gives back a default ImageInfo without an error.
// Nothing is averaged: the top left pixel of each 2 x 2 block is kept, which is why both sides
// must be even.
ImageInfo Image::ScaleImage(const ImageInfo& image, float scale)
{
    if (std::fabs(scale - 0.5f) > 0.00001f) return ImageInfo();
    if (image.width % 2 != 0 || image.height % 2 != 0)
        ReportAndThrow("Failed to scale image by %f with size: width=%d height=%d", static_cast<double>(scale),
                       static_cast<int>(image.width), static_cast<int>(image.height));
    // Guards the copy below, which reads by width and height and would run past data shorter than
    // they claim.
    const uint64_t needed = uint64_t(image.width) * image.height * image.channelCount;
    if (needed > static_cast<uint64_t>(image.data.Count()))
        ReportAndThrow("Failed to scale image: %u x %u x %u needs more than its %d bytes", image.width, image.height,
                       image.channelCount, image.data.Count());
    ImageInfo half(image.width / 2, image.height / 2, image.channelCount);
    const size_t bpp = image.channelCount;
    const char* src = image.data.Data();
    char* dst = half.data.Data();
    for (unsigned int y = 0; y < half.height; ++y) {
        const char* row = src + (size_t(y) * 2 * image.width) * bpp;
        // In an image 4 pixels wide, target pixel (1, 1) is number 1 * 2 + 1 = 3 and is copied
        // from number 2 * 4 + 2 = 10.
        for (unsigned int x = 0; x < half.width; ++x) std::memcpy(dst + (size_t(y) * half.width + x) * bpp, row + size_t(x) * 2 * bpp, bpp);
    }
    return half;
}

namespace {
// Callback for stb_image_write: context is the Bytes given to the writer, and each piece is added
// at its end.
void AppendToBytes(void* context, void* data, int size)
{
    static_cast<Bytes*>(context)->AddRaw(data, size);
}
} // namespace

void Image::SaveAsPNGToMemory(const ImageInfo& image, Bytes& out)
{
    const uint64_t stride = uint64_t(image.width) * image.channelCount;
    // The stride is limited before it is multiplied by the height, so the product fits in 64 bits
    // and the comparison with the data's length holds.
    if (image.width == 0 || image.height == 0 || image.channelCount == 0 || image.channelCount > 4 ||
        stride > 0x7FFFFFFFu || stride * image.height > static_cast<uint64_t>(image.data.Count()))
        ReportAndThrow(IString("Image cannot save as png to memory!"));
    // Encoding goes to a local first, so out keeps its old contents when the writer fails.
    Bytes png;
    if (!stbi_write_png_to_func(AppendToBytes, &png, static_cast<int>(image.width), static_cast<int>(image.height),
                                static_cast<int>(image.channelCount), image.data.Data(), static_cast<int>(stride)))
        ReportAndThrow(IString("Image cannot save as png to memory!"));
    out = std::move(png);
}

void Image::SaveAsPNGToFile(const ImageInfo& image, const IString& path)
{
    Bytes png;
    SaveAsPNGToMemory(image, png);
    // The file is touched only after encoding has succeeded, so an image that cannot be encoded
    // leaves an existing file as it was.
    if (!File::Save(path, png)) ReportAndThrow("Cannot save image file: %s", path.c_str());
}

void Image::SaveAsPNGToAssetBundle(const ImageInfo& image, AssetBundle& bundle, const IString& path)
{
    Bytes png;
    SaveAsPNGToMemory(image, png);
    bundle.AddFileData(path, png, 0, static_cast<unsigned int>(png.Count()));
}

} // namespace Kelvane
