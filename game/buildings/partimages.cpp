// Part images: PNG pictures scanned into vertical runs of one colour, kept in a compact stored
// form while a mod's buildings are read, then turned into a part's box, runs, colour groups,
// links, mask and layers; once every part is read, the link groups say which part may attach
// where.
#include <algorithm>
#include <climits>
#include <cstring>
#include <exception>
#include <stdexcept>

#include "buildings/buildings.h"
#include "graphics/image.h"
#include "type/kvstring.h"

namespace BuildingNS {

namespace {

// The first command colour of a colour, or -1.
int32_t ColorIndexOf(const Building& b, uint32_t color)
{
    // The scan stops at the first match, so when two command colours share a value the later one
    // is not reached from a pixel.
    for (size_t i = 0; i < b.commandColors.size(); ++i)
        if (b.commandColors[i].color == color) return static_cast<int32_t>(i);
    return -1;
}

// Writes the low byte first whatever the machine's own order, so 0x01020304 goes out as 04 03 02
// 01. Negative numbers cast to uint32_t come back unchanged through TakeInt.
void PutInt(std::string& out, uint32_t v)
{
    const char bytes[4] = {static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                           static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
    out.append(bytes, 4);
}

// Does no bounds check: the caller must know that four bytes exist from at onwards. Reading
// through unsigned char keeps bytes above 127 from being sign-extended into the higher ones.
uint32_t TakeInt(const std::string& in, size_t at)
{
    const auto* p = reinterpret_cast<const unsigned char*>(in.data() + at);
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Charges cells against what the building has left. The test comes before the subtraction because
// budget is unsigned and would wrap to a huge allowance; a request equal to the remainder passes
// and leaves 0.
void TakeBudget(size_t& budget, size_t cells, const std::string& where)
{
    if (cells > budget) throw std::runtime_error(where + ": the building's parts hold more than " +
                                                 std::to_string(MAX_BUILDING_CELLS) + " runs, mask cells and layer pixels");
    budget -= cells;
}

[[noreturn]] void RunsFormError(const char* why) { throw std::runtime_error(std::string("Bad part image runs: ") + why); }

} // namespace

// The reference points into the bundle's own map: adding other keys leaves it valid, but adding
// the same key again replaces the bytes behind it.
const std::string& PartBundle::Get(const std::string& key) const
{
    auto it = m_files.find(key);
    if (it == m_files.end())
        throw std::runtime_error(Kelvane::IString("Cannot read file, file path is not exist: %s", key.c_str()).Str());
    return it->second;
}

// Walks column by column, keeping one open run that grows while the colour continues downwards. A
// column holding A, A, 0, A gives the runs (0, 0, 2) and (0, 3, 1). The caller must supply width *
// height * 4 bytes, as nothing is checked here.
ImageRuns DecodeImageRuns(const uint8_t* rgba, uint32_t width, uint32_t height)
{
    struct Open {
        uint32_t color = 0;
        Run run;
        bool live = false;
    } open;
    std::vector<uint32_t> colors;
    std::vector<std::vector<Run>> perColor;
    // Files the open run under its colour, adding the colour on first sight. Runs close in scan
    // order, so colours end up in order of first appearance.
    const auto flush = [&] {
        if (!open.live) return;
        size_t c = 0;
        while (c < colors.size() && colors[c] != open.color) ++c;
        if (c == colors.size()) {
            colors.push_back(open.color);
            perColor.emplace_back();
        }
        perColor[c].push_back(open.run);
        open.live = false;
    };
    for (uint32_t x = 0; x < width; ++x) {
        for (uint32_t y = 0; y < height; ++y) {
            const uint8_t* p = rgba + (size_t(y) * width + x) * 4;
            const uint32_t v = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
            // Only a pixel with all four bytes zero is empty; a transparent pixel with some colour
            // left in it still makes a run. The open run is not closed here, because the position
            // test below notices the gap.
            if (v == 0) continue;
            // Both position tests are needed. Without the one on x, a run covering rows 0 and 1 of
            // one column would absorb row 2 of the next column when the colour is the same.
            if (open.live && open.color == v && open.run.x == static_cast<int32_t>(x) &&
                open.run.y + open.run.length == static_cast<int32_t>(y)) {
                ++open.run.length;
                continue;
            }
            flush();
            open.color = v;
            open.run = Run{static_cast<int32_t>(x), static_cast<int32_t>(y), 1};
            open.live = true;
        }
    }
    // The last run has no following pixel to close it, so it would be lost without this call.
    flush();
    ImageRuns out;
    for (size_t c = 0; c < colors.size(); ++c) {
        // firstRun is the list's size before this colour's runs are appended: colours with 2 and 3
        // runs get firstRun 0 and 2.
        out.colors.push_back(
            ColorRuns{colors[c], static_cast<int32_t>(out.runs.size()), static_cast<int32_t>(perColor[c].size())});
        out.runs.insert(out.runs.end(), perColor[c].begin(), perColor[c].end());
    }
    return out;
}

// The layout is a colour count, 12 bytes per colour, a run count, then 12 bytes per run. One
// colour with two runs takes 8 + 12 * 3 = 44 bytes. ReadImageRuns depends on this exact order.
std::string WriteImageRuns(const ImageRuns& runs)
{
    std::string out;
    out.reserve(8 + 12 * (runs.colors.size() + runs.runs.size()));
    PutInt(out, static_cast<uint32_t>(runs.colors.size()));
    for (const ColorRuns& c : runs.colors) {
        PutInt(out, c.color);
        PutInt(out, static_cast<uint32_t>(c.firstRun));
        PutInt(out, static_cast<uint32_t>(c.runCount));
    }
    PutInt(out, static_cast<uint32_t>(runs.runs.size()));
    for (const Run& r : runs.runs) {
        PutInt(out, static_cast<uint32_t>(r.x));
        PutInt(out, static_cast<uint32_t>(r.y));
        PutInt(out, static_cast<uint32_t>(r.length));
    }
    return out;
}

ImageRuns ReadImageRuns(const std::string& bytes)
{
    // Every count is checked against the bytes there are before anything is sized by it.
    const size_t size = bytes.size();
    if (size < 4) RunsFormError("no colour count");
    const uint32_t colorCount = TakeInt(bytes, 0);
    // Dividing the bytes left, rather than multiplying the count, cannot overflow. The size test
    // above must come first, or size - 4 would wrap.
    if (colorCount > (size - 4) / 12) RunsFormError("more colours than bytes");
    const size_t runsAt = 4 + size_t(colorCount) * 12;
    if (size < runsAt + 4) RunsFormError("no run count");
    const uint32_t runCount = TakeInt(bytes, runsAt);
    // The division guards the product after it, and the equality also refuses trailing bytes. With
    // one colour, runsAt is 16, so two runs need exactly 16 + 4 + 24 = 44 bytes.
    if (runCount > (size - runsAt - 4) / 12 || runsAt + 4 + size_t(runCount) * 12 != size)
        RunsFormError("the run count does not match the bytes");
    ImageRuns out;
    out.colors.resize(colorCount);
    for (uint32_t i = 0; i < colorCount; ++i) {
        const size_t at = 4 + size_t(i) * 12;
        ColorRuns& c = out.colors[i];
        c.color = TakeInt(bytes, at);
        c.firstRun = static_cast<int32_t>(TakeInt(bytes, at + 4));
        c.runCount = static_cast<int32_t>(TakeInt(bytes, at + 8));
        // Stored values with the top bit set turn negative and are refused. The sum is taken in 64
        // bits so that two large values cannot wrap past the test; later loops index the run list
        // by these ranges unchecked.
        if (c.firstRun < 0 || c.runCount < 0 || int64_t(c.firstRun) + c.runCount > int64_t(runCount))
            RunsFormError("a colour names runs that are not there");
    }
    out.runs.resize(runCount);
    for (uint32_t i = 0; i < runCount; ++i) {
        const size_t at = runsAt + 4 + size_t(i) * 12;
        Run& r = out.runs[i];
        r.x = static_cast<int32_t>(TakeInt(bytes, at));
        r.y = static_cast<int32_t>(TakeInt(bytes, at + 4));
        r.length = static_cast<int32_t>(TakeInt(bytes, at + 8));
        // The stored form does not carry the image's own size, so runs are held to the largest
        // side allowed. Comparing length with side - r.y avoids an overflowing sum: at y = 1000
        // the longest run is 26.
        const int32_t side = static_cast<int32_t>(MAX_PART_IMAGE_SIDE);
        if (r.x < 0 || r.x >= side || r.y < 0 || r.y >= side || r.length < 1 || r.length > side - r.y)
            RunsFormError("a run lies outside the image");
    }
    return out;
}

// The same three names give the same key, which is how DecodeBuildingImages recognises an image it
// already holds.
std::string GetPartImageKey(const std::string& modId, const std::string& building, const std::string& image)
{
    return "outputs\\buildings\\" + modId + "_" + building + "_" + image + ".bin";
}

void DecodePartImage(PartBundle& bundle, const std::string& key, const std::string& png, const std::string& imagePath)
{
    // The whole chain from PNG to stored runs sits in the try, so a failure in any step is
    // reported with the image's path. Add comes last, so a failed image leaves no entry.
    try {
        const Kelvane::ImageInfo image = Kelvane::Image::Decode(reinterpret_cast<const unsigned char*>(png.data()),
                                                                static_cast<unsigned int>(png.size()), false,
                                                                MAX_PART_IMAGE_SIDE);
        // DecodeImageRuns reads four bytes per pixel without checks, so the channel count and
        // buffer length are settled here, with the product in 64 bits.
        if (image.channelCount != 4 || uint64_t(image.width) * image.height * 4 > uint64_t(image.data.Count()))
            throw std::runtime_error("not an RGBA image");
        bundle.Add(key, WriteImageRuns(DecodeImageRuns(reinterpret_cast<const uint8_t*>(image.data.Data()), image.width,
                                                       image.height)));
    } catch (const std::exception& e) {
        throw std::runtime_error("Cannot read the part image \"" + imagePath + "\": " + e.what());
    }
}

void DecodeBuildingImages(PartBundle& bundle, const std::string& modId, const std::string& building,
                          const Kelvane::Json& definition, const std::string& folder, bool fromFolder,
                          const std::function<std::string(const std::string& path)>& readFile)
{
    // Values of the wrong kind are passed over without an error here and in the loops below; only
    // reading or decoding an image can stop the walk.
    if (!definition.IsObject()) return;
    for (const Kelvane::Json::Member& m : definition.Members()) {
        if (m.first != "parts" || !m.second.IsArray()) continue;
        for (const Kelvane::Json& part : m.second.Elements()) {
            if (!part.IsObject()) continue;
            for (const Kelvane::Json::Member& p : part.Members()) {
                if (p.first != "image" || !p.second.IsArray()) continue;
                for (const Kelvane::Json& image : p.second.Elements()) {
                    const std::string name = image.IsString() ? image.ToString() : std::string();
                    const std::string key = GetPartImageKey(modId, building, name);
                    // Tested before the file is read, so an image shared by several parts or
                    // layers costs one read and one decode.
                    if (bundle.Has(key)) continue;
                    // The folder text is joined as it stands, with no separator added, so it must
                    // already end in one. For the data file, building "hut" and image "a" give
                    // "buildings\hut\a.png".
                    const std::string path =
                        fromFolder ? folder + name + ".png" : "buildings\\" + building + "\\" + name + ".png";
                    DecodePartImage(bundle, key, readFile(path), path);
                }
            }
        }
    }
}

// Needs the building's command colours and no-op colour, and the part's type, to be set already.
// It must run before ReadLayerImage, which shifts its pixels by the minX and minY found here.
void ReadBaseImage(Building& b, Part& part, const ImageRuns& image, const std::string& where, size_t& budget)
{
    // The box: every colour but the no-op colour and pipes (a colour without any command colour
    // widens it too).
    int32_t minX = INT_MAX, minY = INT_MAX, maxX = 0, bottom = 0;
    bool any = false;
    for (const ColorRuns& c : image.colors) {
        // A noOpColor of 0 switches this test off.
        if (b.noOpColor != 0 && c.color == b.noOpColor) continue;
        const int32_t index = ColorIndexOf(b, c.color);
        if (index >= 0 && b.commandColors[static_cast<size_t>(index)].pipe) continue;
        for (int32_t i = c.firstRun; i < c.firstRun + c.runCount; ++i) {
            const Run& r = image.runs[static_cast<size_t>(i)];
            minX = std::min(minX, r.x);
            maxX = std::max(maxX, r.x);
            minY = std::min(minY, r.y);
            // bottom is one past the last row while maxX is the last column itself, hence the + 1
            // in width only. Columns 1 to 4 with runs at y = 1 of length 3 give a box of 4 by 3.
            bottom = std::max(bottom, r.y + r.length);
            any = true;
        }
    }
    // Without a pixel that counts the box is meaningless and placement could grow the building
    // without bound: such a part is refused.
    if (!any) throw std::runtime_error(where + ": the base image has no pixel that counts for the part's box");
    part.minX = minX;
    part.minY = minY;
    part.width = maxX - minX + 1;
    part.height = bottom - minY;

    // Charged before the runs are copied and the mask is allocated. An image of 40 runs on a 10 by
    // 20 mask part costs 240.
    const size_t cells = image.runs.size() + (part.type == PT_MASK ? size_t(part.width) * size_t(part.height) : 0);
    TakeBudget(budget, cells, where);
    part.runs = image.runs;
    // After the shift, pipe and no-op pixels outside the box have coordinates below 0 or past its
    // size. The order of the runs is kept, so the image's firstRun values still fit part.runs.
    for (Run& r : part.runs) {
        r.x -= minX;
        r.y -= minY;
    }
    for (const ColorRuns& c : image.colors) {
        const int32_t index = ColorIndexOf(b, c.color);
        if (index < 0) continue;
        const CommandColor& cc = b.commandColors[static_cast<size_t>(index)];
        if (cc.pipe) {
            // A pipe run becomes a link only if it starts directly beside the box, and gives one
            // link however long it is. Left and right are tested first, so they win at corners. In
            // a box 4 wide, a run at x = -1 is stored with x = 0, and one at x = 4 keeps 4.
            for (int32_t i = c.firstRun; i < c.firstRun + c.runCount; ++i) {
                const Run& r = part.runs[static_cast<size_t>(i)];
                if (r.x == -1) part.links[LEFT].push_back(Link{index, 0, r.y});
                else if (r.x == part.width) part.links[RIGHT].push_back(Link{index, part.width, r.y});
                else if (r.y == -1) part.links[TOP].push_back(Link{index, r.x, 0});
                else if (r.y == part.height) part.links[BOTTOM].push_back(Link{index, r.x, part.height});
            }
        } else if (b.noOpColor == 0 || c.color != b.noOpColor) {
            part.colorGroups.push_back(ColorGroup{index, c.firstRun, c.runCount});
        }
    }
    if (part.type == PT_MASK) {
        // Cells are stored column by column: with height 3, cell (2, 1) is at 2 * 3 + 1 = 7. The
        // fill reads colorGroups, so it has to follow the loop above; groups that Counts rejects
        // leave their cells at -1.
        part.mask.assign(size_t(part.width) * size_t(part.height), -1);
        for (const ColorGroup& g : part.colorGroups) {
            if (!b.Counts(g.colorIndex)) continue;
            for (int32_t i = g.firstRun; i < g.firstRun + g.runCount; ++i) {
                const Run& r = part.runs[static_cast<size_t>(i)];
                if (r.x < 0 || r.x >= part.width) continue;
                for (int32_t k = 0; k < r.length; ++k) {
                    const int32_t y = r.y + k;
                    // Without the test on y, a row past the height would write into the next
                    // column's cells.
                    if (y >= 0 && y < part.height) part.mask[size_t(r.x) * size_t(part.height) + size_t(y)] = g.colorIndex;
                }
            }
        }
    }
}

void ReadLayerImage(const Building& b, Part& part, const ImageRuns& image, const std::string& where, size_t& budget)
{
    // Layers are kept pixel by pixel, so runs of length 3 and 2 cost 5. Colours skipped below are
    // counted too, which makes the sum an upper limit for the reserve.
    size_t pixels = 0;
    for (const Run& r : image.runs) pixels += static_cast<size_t>(r.length);
    TakeBudget(budget, pixels, where);
    part.layers.emplace_back();
    part.layers.back().reserve(pixels);
    std::vector<LayerPixel>& layer = part.layers.back();
    for (const ColorRuns& c : image.colors) {
        if ((b.noOpColor != 0 && c.color == b.noOpColor) || (b.emptyColor != 0 && c.color == b.emptyColor)) continue;
        // The index may be -1 and the pixel is still kept.
        const int32_t index = ColorIndexOf(b, c.color);
        for (int32_t i = c.firstRun; i < c.firstRun + c.runCount; ++i) {
            const Run& r = image.runs[static_cast<size_t>(i)];
            // Positions are relative to the base image's box and are not clipped to it, so they
            // can be negative. With minX = 1 and minY = 2, the run (3, 2, 2) gives (2, 0) and (2,
            // 1).
            for (int32_t k = 0; k < r.length; ++k) layer.push_back(LayerPixel{index, r.x - part.minX, r.y + k - part.minY});
        }
    }
}

// Runs once, after every part's base image is read: it replaces the colour index in each link by a
// group index, so a second pass would misread the links. Targets name parts and links by position,
// so neither list may be reordered afterwards.
void BuildLinkGroups(Building& b)
{
    b.linkGroups.clear();
    for (size_t c = 0; c < b.commandColors.size(); ++c) {
        if (!b.commandColors[c].pipe) continue;
        // Each pipe colour gets four groups, even if some have no targets. The second pipe
        // colour's LEFT group is therefore number 4 + 2 = 6.
        for (int32_t s = 0; s < SIDE_COUNT; ++s) {
            LinkGroup group;
            group.side = s;
            group.colorIndex = static_cast<int32_t>(c);
            // Relies on the values of Side: flipping the lowest bit swaps 0 with 1 and 2 with 3. A
            // LEFT group thus collects the RIGHT links of the same colour.
            const int32_t o = s ^ 1; // top <-> bottom, left <-> right
            for (size_t p = 0; p < b.parts.size(); ++p) {
                // A start part is never offered as a target, but its own links still receive their
                // groups in the loop below.
                if (b.parts[p].type == PT_START) continue;
                const std::vector<Link>& links = b.parts[p].links[o];
                for (size_t l = 0; l < links.size(); ++l)
                    if (links[l].group == static_cast<int32_t>(c))
                        group.targets.push_back(LinkTarget{static_cast<int32_t>(p), o, static_cast<int32_t>(l)});
            }
            b.linkGroups.push_back(std::move(group));
        }
    }
    for (Part& part : b.parts) {
        for (int32_t s = 0; s < SIDE_COUNT; ++s) {
            for (Link& link : part.links[s]) {
                int32_t found = -1;
                for (size_t g = 0; g < b.linkGroups.size(); ++g) {
                    if (b.linkGroups[g].side == s && b.linkGroups[g].colorIndex == link.group) {
                        found = static_cast<int32_t>(g);
                        break;
                    }
                }
                // Overwritten only now, because the target search above compares link.group with
                // colour indices. ReadBaseImage makes links for pipe colours only, and each of
                // those has a group per side, so its links find one.
                link.group = found;
            }
        }
    }
}

} // namespace BuildingNS
