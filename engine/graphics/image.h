#pragma once
// Image: PNG data to and from ImageInfo pixel records. A decode always yields 8-bit RGBA, rows
// from the top unless flip asks for bottom-up rows. Sizes are read from the PNG header and
// checked before anything is allocated: a side above MAX_SIDE is refused. Every failure is
// reported and thrown with a text that says what was wrong.
#include <cstdint>

#include "type/kvimageinfo.h"
#include "type/kvstring.h"
#include "utils/kvbytes.h"

namespace Kelvane {

class AssetBundle;

class Image {
public:
    // The largest side an image may have: the largest texture and the largest atlas page.
    static constexpr unsigned int MAX_SIDE = 16384;

    static ImageInfo LoadPNGFromMemory(const unsigned char* data, unsigned int offset, unsigned int size, bool flip);
    // The range must lie inside the buffer.
    static ImageInfo LoadPNGFromMemory(const Bytes& data, unsigned int offset, unsigned int size, bool flip);
    static ImageInfo LoadPNG(const Bytes& data, bool flip);
    static ImageInfo LoadPNGFromFile(const IString& path, bool flip);
    // An asset that does not exist reads as no bytes, which do not decode.
    static ImageInfo LoadPNGFromAsset(const IString& path, bool flip);
    static ImageInfo LoadPNGFromAssetBundle(const AssetBundle& bundle, const IString& path, bool flip);
    // The width and height fields of the header (bytes 16-23), without decoding.
    static void GetPNGSizeFromAsset(const IString& path, unsigned int& width, unsigned int& height);

    // Only 0.5 is supported: every other pixel of every other row (the top-left of each 2 x 2
    // block); width and height must be even. Any other scale gives an empty image.
    static ImageInfo ScaleImage(const ImageInfo& image, float scale);

    static void SaveAsPNGToMemory(const ImageInfo& image, Bytes& out);
    // Written to a temporary file in the same folder and renamed over the target.
    static void SaveAsPNGToFile(const ImageInfo& image, const IString& path);
    static void SaveAsPNGToAssetBundle(const ImageInfo& image, AssetBundle& bundle, const IString& path);

    // The decode behind every load, with the largest side allowed.
    static ImageInfo Decode(const unsigned char* data, unsigned int size, bool flip, unsigned int maxSide);
};

} // namespace Kelvane
