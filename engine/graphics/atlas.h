#pragma once
// Atlas: packs many small images onto square pages on a 16-pixel grid. Images are placed
// largest first (by order key, then area), first fit, top to bottom and left to right; an image
// larger than the page gets a page of its own. The atlas builder stores the pages and a
// description of every image's page and rectangle.
#include <cstdint>
#include <memory>

#include "type/kvimageinfo.h"
#include "type/kvstring.h"
#include "utils/kvarraylist.h"

namespace Kelvane {

class AssetFolder;

class Atlas {
public:
    static constexpr unsigned int CELL = 16;
    static constexpr unsigned int MIN_PAGE = 256;
    static constexpr unsigned int MAX_PAGE = 8192;
    // The largest page an oversized image may get; a larger image is refused.
    static constexpr unsigned int MAX_OWN_PAGE = 16384;

    struct PackerInput {
        struct Element {
            IString path;
            IString hash;
            unsigned int width = 0;
            unsigned int height = 0;
            unsigned int area = 0;
            int orderKey = 0;

            Element() = default;
            Element(IString path_, IString hash_, unsigned int width_, unsigned int height_)
                : path(std::move(path_)), hash(std::move(hash_)), width(width_), height(height_), area(width_ * height_)
            {
            }
        };
        ArrayList<Element> elements;
        unsigned int size = 0;
    };

    struct PackerOutput {
        struct Element {
            unsigned int index = 0;
            IString path;
            IString hash;
            unsigned int x = 0;
            unsigned int y = 0;
            unsigned int width = 0;
            unsigned int height = 0;
        };
        IString hash;
        unsigned int size = 0;
        ArrayList<Element> elements;
        ArrayList<std::shared_ptr<ImageInfo>> pages;
    };

    // Every element's path names a file of the folder holding a PNG of the element's size. An
    // element that cannot be placed (a missing or undecodable file, a size that differs from
    // the file's, a side above MAX_OWN_PAGE) is logged and left out of the output; nothing is
    // allocated for it.
    static PackerOutput Pack(const PackerInput& input, const AssetFolder& folder);
};

} // namespace Kelvane
