/*
 * Packs PNG images onto square pages by first fit on a grid of cells. The elements are sorted once
 * and walked twice: images too large for the grid get their pages first, the others share pages
 * after them. In both passes an image is read and checked against its declared size before a page
 * is made for it, so a failed one leaves only log lines. The cell map describes the last shared
 * page alone; when an image finds no room there, a new page and a new map take over.
 */
#include "graphics/atlas.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <string>
#include <vector>

#include "graphics/image.h"
#include "utils/kvassetfolder.h"
#include "utils/kvlog.h"
#include "utils/kvpath.h"
#include "utils/kvstringutils.h"

namespace Kelvane {

namespace {

// The sort moves these small records and leaves the elements in place; index leads back to the
// element. An image still not placed after both passes is logged as missing.
struct AtlasSortIndex {
    unsigned int index;
    unsigned int area;
    int orderKey;
    bool placed;
};

// The free cells of the page being filled: per row, its cells linked in a list of the free ones.
class AtlasMap {
public:
    // Rounds down: a page of 1000 pixels gets 62 cells a side and its last 8 pixels stay unused.
    // Pack rounds its usable size the same way, so an image that passes that test fits an empty
    // grid.
    explicit AtlasMap(unsigned int pageSize) : m_side(static_cast<int>(pageSize / Atlas::CELL))
    {
        m_rows.resize(static_cast<size_t>(m_side));
        for (Row& row : m_rows) {
            row.cells.resize(static_cast<size_t>(m_side));
            for (int i = 0; i < m_side; ++i) row.cells[static_cast<size_t>(i)] = {i + 1 < m_side ? i + 1 : -1, i - 1, false};
            row.firstFree = m_side > 0 ? 0 : -1;
            row.lastFree = m_side - 1;
        }
    }

    // The top-left cell of the first place cw x ch cells fit, scanning rows from the top.
    bool Find(int cw, int ch, int& outU, int& outR) const
    {
        for (int r = 0; r < m_side; ++r) {
            for (int u = m_rows[static_cast<size_t>(r)].firstFree; u != -1;) {
                // The free list stays in ascending order, so no later cell of this row has room
                // either.
                if (u + cw > m_side) break;
                // Lower rows have even less height left, so the whole search ends.
                if (r + ch > m_side) return false;
                // The list vouches only for the corner; cells to its right and in the rows below
                // may be taken.
                if (Free(u, r, cw, ch)) {
                    outU = u;
                    outR = r;
                    return true;
                }
                u = m_rows[static_cast<size_t>(r)].cells[static_cast<size_t>(u)].next;
            }
        }
        return false;
    }

    void Take(int u, int r, int cw, int ch)
    {
        for (int row = r; row < r + ch; ++row)
            for (int cell = u; cell < u + cw; ++cell) Unlink(m_rows[static_cast<size_t>(row)], cell);
    }

private:
    struct Cell {
        int next;
        int prev;
        bool used;
    };
    struct Row {
        std::vector<Cell> cells;
        int firstFree;
        int lastFree;
    };

    bool Free(int u, int r, int cw, int ch) const
    {
        for (int row = r; row < r + ch; ++row)
            for (int cell = u; cell < u + cw; ++cell)
                if (m_rows[static_cast<size_t>(row)].cells[static_cast<size_t>(cell)].used) return false;
        return true;
    }

    static void Unlink(Row& row, int i)
    {
        Cell& c = row.cells[static_cast<size_t>(i)];
        // A taken cell has both links at -1; unlinking it again would look like removing the only
        // free cell and would empty the row's list.
        if (c.used) return;
        c.used = true;
        if (c.prev != -1) row.cells[static_cast<size_t>(c.prev)].next = c.next;
        else row.firstFree = c.next;
        if (c.next != -1) row.cells[static_cast<size_t>(c.next)].prev = c.prev;
        else row.lastFree = c.prev;
        c.next = c.prev = -1;
    }

    int m_side;
    std::vector<Row> m_rows;
};

// The element's pixels, checked against its declared size; empty (with the reason logged) when
// the file is missing, does not decode or differs.
bool ReadElement(const Atlas::PackerInput::Element& element, const AssetFolder& folder, ImageInfo& out)
{
    if (element.width > Atlas::MAX_OWN_PAGE || element.height > Atlas::MAX_OWN_PAGE) {
        Log::Error("Texture packer cannot hold %s: %u x %u is above %u pixels a side", element.path.c_str(),
                   element.width, element.height, Atlas::MAX_OWN_PAGE);
        return false;
    }
    const AssetFile* file = folder.FindFile(Path::Fix(element.path).c_str());
    if (file == nullptr) {
        Log::Error("Texture packer cannot find %s", element.path.c_str());
        return false;
    }
    try {
        out = Image::LoadPNG(file->Read(false, 0, 0), false);
    } catch (const std::exception& e) {
        Log::Error("Texture packer cannot read %s: %s", element.path.c_str(), e.what());
        return false;
    }
    // Pack reserves cells by the declared size but CopyInto copies by the decoded one; a mismatch
    // could overwrite neighbouring images.
    if (out.width != element.width || out.height != element.height) {
        Log::Error("Texture packer: %s is %u x %u, not %u x %u", element.path.c_str(), out.width, out.height,
                   element.width, element.height);
        return false;
    }
    return true;
}

void CopyInto(ImageInfo& page, const ImageInfo& image, unsigned int x, unsigned int y)
{
    // Both images are taken to hold 4 bytes a pixel. In a page 256 wide, an image at (16, 32)
    // starts at byte (32 x 256 + 16) x 4 = 32832.
    const size_t rowBytes = size_t(image.width) * 4;
    for (unsigned int row = 0; row < image.height; ++row)
        std::memcpy(page.data.Data() + ((size_t(y) + row) * page.width + x) * 4,
                    image.data.Data() + size_t(row) * rowBytes, rowBytes);
}

Atlas::PackerOutput::Element Placed(unsigned int page, const Atlas::PackerInput::Element& e, unsigned int x,
                                    unsigned int y)
{
    Atlas::PackerOutput::Element out;
    out.index = page;
    out.path = e.path;
    out.hash = e.hash;
    out.x = x;
    out.y = y;
    out.width = e.width;
    out.height = e.height;
    return out;
}

} // namespace

Atlas::PackerOutput Atlas::Pack(const PackerInput& input, const AssetFolder& folder)
{
    PackerOutput res;
    std::vector<AtlasSortIndex> order;
    order.reserve(static_cast<size_t>(input.elements.Count()));
    for (int i = 0; i < input.elements.Count(); ++i)
        order.push_back({static_cast<unsigned int>(i), input.elements[i].area, input.elements[i].orderKey, false});
    // The order key outranks the area: key 1 with area 100 goes before key 0 with area 5000. Full
    // ties keep their input order, so the same input gives the same layout.
    std::stable_sort(order.begin(), order.end(), [](const AtlasSortIndex& a, const AtlasSortIndex& b) {
        if (a.orderKey != b.orderKey) return a.orderKey > b.orderKey;
        return a.area > b.area;
    });
    const unsigned int pageSize = std::min(std::max(input.size, MIN_PAGE), MAX_PAGE);
    res.size = pageSize;
    // The part of a page the grid covers; an image larger than that needs a page of its own.
    const unsigned int usable = pageSize / CELL * CELL;

    // Oversized images first, each on a page of its own.
    for (AtlasSortIndex& s : order) {
        const PackerInput::Element& e = input.elements[static_cast<int>(s.index)];
        if (e.width <= usable && e.height <= usable) continue;
        ImageInfo image;
        if (!ReadElement(e, folder, image)) continue;
        unsigned int edge = pageSize;
        const unsigned int side = std::max(e.width, e.height);
        while (edge < side && edge <= MAX_PAGE) edge *= 2;
        auto page = std::make_shared<ImageInfo>(edge, edge, 4);
        CopyInto(*page, image, 0, 0);
        res.pages.Add(page);
        res.elements.Add(Placed(static_cast<unsigned int>(res.pages.Count() - 1), e, 0, 0));
        s.placed = true;
    }

    // Then the rest, first fit on pages of pageSize; a page that cannot take the next image is
    // closed for good.
    std::unique_ptr<AtlasMap> map;
    for (AtlasSortIndex& s : order) {
        const PackerInput::Element& e = input.elements[static_cast<int>(s.index)];
        // An oversized image that failed in the first pass is still not placed; the size test
        // keeps it from being read and logged again here.
        if (s.placed || e.width > usable || e.height > usable) continue;
        ImageInfo image;
        if (!ReadElement(e, folder, image)) continue;
        // Rounds up to whole cells: 100 x 40 pixels takes 7 x 3. On an empty page of 256 (16 cells
        // a side) the first such image lands at x 0, the second at x 112, and the third, with 2
        // columns left, at x 0, y 48.
        const int cw = static_cast<int>((e.width + CELL - 1) / CELL);
        const int ch = static_cast<int>((e.height + CELL - 1) / CELL);
        int u = 0;
        int r = 0;
        if (map == nullptr || !map->Find(cw, ch, u, r)) {
            res.pages.Add(std::make_shared<ImageInfo>(pageSize, pageSize, 4));
            map = std::make_unique<AtlasMap>(pageSize);
            map->Find(cw, ch, u, r); // an empty page takes anything up to its usable size

        }
        map->Take(u, r, cw, ch);
        // The oversized pages were all added earlier, so the last page is the one the map
        // describes.
        ImageInfo& page = *res.pages[res.pages.Count() - 1];
        CopyInto(page, image, CELL * static_cast<unsigned int>(u), CELL * static_cast<unsigned int>(r));
        res.elements.Add(Placed(static_cast<unsigned int>(res.pages.Count() - 1), e, CELL * static_cast<unsigned int>(u),
                                CELL * static_cast<unsigned int>(r)));
        s.placed = true;
    }

    for (const AtlasSortIndex& s : order)
        if (!s.placed) Log::Error("Texture packer missing process: %s", input.elements[static_cast<int>(s.index)].path.c_str());

    // Covers the placed images only, in placement order: a.png with hash h1 adds a.png;h1| to the
    // text.
    std::string digest;
    for (const PackerOutput::Element& e : res.elements) digest += std::string(e.path.Str()) + ";" + e.hash.Str() + "|";
    res.hash = StringUtils::GetMD5(IString(digest));
    return res;
}

} // namespace Kelvane
