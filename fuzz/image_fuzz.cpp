// The image loader on arbitrary bytes, as a mod's PNG may bring them. A decode either refuses the
// bytes with an exception or yields an RGBA image of the size its header declared, within the
// largest side, whose bytes all exist; a small image encodes and decodes back to itself.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "graphics/image.h"

using namespace Kelvane;

namespace {
// Smaller than the engine's limit only to keep each run's memory small; the checks are the same.
constexpr unsigned int kMaxSide = 2048;
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    ImageInfo image;
    try {
        image = Image::Decode(data, static_cast<unsigned int>(size), (size & 1) != 0, kMaxSide);
    } catch (const std::exception&) {
        return 0;
    }
    if (image.width == 0 || image.height == 0 || image.width > kMaxSide || image.height > kMaxSide) __builtin_trap();
    if (image.channelCount != 4 || uint64_t(image.data.Count()) != uint64_t(image.width) * image.height * 4)
        __builtin_trap();
    // The header's size is the image's size.
    const uint32_t w = (uint32_t(data[16]) << 24) | (uint32_t(data[17]) << 16) | (uint32_t(data[18]) << 8) | data[19];
    const uint32_t h = (uint32_t(data[20]) << 24) | (uint32_t(data[21]) << 16) | (uint32_t(data[22]) << 8) | data[23];
    if (w != image.width || h != image.height) __builtin_trap();

    if (image.width * image.height <= 64 * 64) {
        Bytes png;
        Image::SaveAsPNGToMemory(image, png);
        const ImageInfo back = Image::LoadPNG(png, false);
        if (!(back.data == image.data)) __builtin_trap();
        if (image.width % 2 == 0 && image.height % 2 == 0) {
            const ImageInfo half = Image::ScaleImage(image, 0.5f);
            if (half.width != image.width / 2 || half.data.Count() != image.data.Count() / 4) __builtin_trap();
        }
    }
    return 0;
}
