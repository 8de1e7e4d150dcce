#pragma once
// ImageInfo: a decoded image. Pixels row after row with no gap between rows, channelCount bytes
// per pixel; data holds width x height x channelCount bytes.
#include <climits>
#include <cstdint>
#include <utility>

#include "core/kvscriptnotify.h"
#include "utils/kvbytes.h"

namespace Kelvane {

struct ImageInfo {
    unsigned width = 0;
    unsigned height = 0;
    unsigned channelCount = 0;
    Bytes data;

    ImageInfo() = default;
    // data sized to width x height x channelCount zero bytes. A product beyond what one byte
    // array can hold (the sizes may come from a script or a file) is refused.
    ImageInfo(unsigned width_, unsigned height_, unsigned channelCount_)
        : width(width_), height(height_), channelCount(channelCount_)
    {
        const uint64_t bytes = uint64_t(width_) * uint64_t(height_);
        if (channelCount_ != 0 && bytes > INT_MAX / channelCount_)
            ReportAndThrow("ImageInfo is too large: %u x %u x %u", width_, height_, channelCount_);
        data.Resize(static_cast<int>(bytes * channelCount_));
    }
    ImageInfo(const ImageInfo&) = default;
    ImageInfo& operator=(const ImageInfo&) = default;
    ImageInfo(ImageInfo&& o) noexcept
        : width(o.width), height(o.height), channelCount(o.channelCount), data(std::move(o.data))
    {
    }
    ImageInfo& operator=(ImageInfo&& o) noexcept
    {
        width = o.width;
        height = o.height;
        channelCount = o.channelCount;
        data = std::move(o.data);
        return *this;
    }
};

} // namespace Kelvane
