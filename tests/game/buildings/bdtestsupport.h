/*
 * Both converters start from Paint, so one set of rows and one legend give the same pixels whether
 * a test wants decoded runs or a PNG. RunsOf hands the painted bytes straight to the building
 * decoder, while PngOf encodes them for tests that load a mod from files.
 */
#pragma once
// Small pictures for building tests: rows of characters, each standing for a pixel colour ('.'
// an empty pixel), turned into RGBA bytes, runs or PNG files.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "buildings/buildings.h"
#include "graphics/image.h"
#include "type/kvimageinfo.h"
#include "utils/kvbytes.h"

namespace BdTest {

// Colours as decoded pixels are (a << 24 | b << 16 | g << 8 | r).
constexpr uint32_t Rgba(uint8_t a, uint8_t r, uint8_t g, uint8_t b)
{
    // Red sits in the lowest byte: Rgba(255, 120, 0, 0) gives 0xff000078, which Paint stores as
    // the bytes 78 00 00 ff.
    return uint32_t(a) << 24 | uint32_t(b) << 16 | uint32_t(g) << 8 | uint32_t(r);
}

using Legend = std::map<char, uint32_t>;

struct Picture {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
};

inline Picture Paint(const std::vector<std::string>& rows, const Legend& legend)
{
    Picture p;
    p.height = static_cast<uint32_t>(rows.size());
    // The widest row sets the width, and shorter rows keep the zeros assigned below as padding on
    // their right.
    for (const std::string& r : rows) p.width = std::max<uint32_t>(p.width, static_cast<uint32_t>(r.size()));
    p.rgba.assign(size_t(p.width) * p.height * 4, 0);
    for (uint32_t y = 0; y < p.height; ++y) {
        for (uint32_t x = 0; x < rows[y].size(); ++x) {
            auto it = legend.find(rows[y][x]);
            // A letter missing from the legend becomes an empty pixel without any error, so a
            // mistyped letter leaves a hole.
            const uint32_t v = it == legend.end() ? 0 : it->second;
            uint8_t* px = &p.rgba[(size_t(y) * p.width + x) * 4];
            px[0] = v & 0xff;
            px[1] = (v >> 8) & 0xff;
            px[2] = (v >> 16) & 0xff;
            px[3] = (v >> 24) & 0xff;
        }
    }
    return p;
}

inline BuildingNS::ImageRuns RunsOf(const std::vector<std::string>& rows, const Legend& legend)
{
    const Picture p = Paint(rows, legend);
    return BuildingNS::DecodeImageRuns(p.rgba.data(), p.width, p.height);
}

inline std::string PngOf(const std::vector<std::string>& rows, const Legend& legend)
{
    const Picture p = Paint(rows, legend);
    Kelvane::ImageInfo info(p.width, p.height, 4);
    std::copy(p.rgba.begin(), p.rgba.end(), reinterpret_cast<uint8_t*>(info.data.Data()));
    Kelvane::Bytes out;
    Kelvane::Image::SaveAsPNGToMemory(info, out);
    // The length is passed because PNG data contains zero bytes, at which a plain C string would
    // end.
    return std::string(reinterpret_cast<const char*>(out.Data()), static_cast<size_t>(out.Count()));
}

} // namespace BdTest
