/*
 * Validates the bytes of a TrueType font so that a rasteriser can later read them without bounds
 * checks of its own. CheckFont picks the face, proves the table directory and tables lie in the
 * file, and writes the offsets into a Layout. CheckGlyph takes that Layout and follows one glyph's
 * outline, recursing through composite glyphs with shared running totals. It reads glyph locations
 * without testing them again, so CheckFont must have succeeded on the same bytes first. A failed
 * check stores its reason in the caller's error string and returns false up the whole chain.
 */
#include "graphics/fontcheck.h"

#include <cstring>

namespace Kelvane {

namespace {

// Font numbers are big-endian, so they are built byte by byte, which works for any alignment and
// host order: bytes 01 02 give 258. These readers test no bounds; callers must have done so.
uint16_t U16(const unsigned char* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
int16_t S16(const unsigned char* p) { return static_cast<int16_t>(U16(p)); }
uint32_t U32(const unsigned char* p)
{
    // The cast comes before the shift because a byte promotes to int, and shifting 0x80 or more
    // left by 24 would not fit a 32-bit int.
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// [offset, offset + length) lies inside [0, size).
bool Inside(uint64_t offset, uint64_t length, size_t size) { return offset <= size && length <= size - offset; }

struct Table {
    // Counted from the start of the file, not from the face's own table directory, so faces of a
    // collection can point at the same table.
    uint32_t offset = 0;
    uint32_t length = 0;
    bool found = false;
};

class Checker {
public:
    Checker(const unsigned char* data, size_t size, IString& error) : m_data(data), m_size(size), m_error(error) {}

    // Returns false so that a check can record its reason and leave in one statement.
    bool Fail(const char* what)
    {
        m_error = what;
        return false;
    }

    // The first table of the tag, as the rasteriser's lookup finds it.
    Table Find(uint32_t start, const char* tag) const
    {
        Table t;
        const uint16_t count = U16(m_data + start + 4);
        for (uint32_t i = 0; i < count; ++i) {
            // Entries of 16 bytes follow the 12-byte header: tag, checksum, offset, length. Entry
            // 2 begins at start + 44. Font must have proved that all of them lie in the file
            // before calling this, as nothing is tested here.
            const unsigned char* entry = m_data + start + 12 + 16 * i;
            if (memcmp(entry, tag, 4) == 0) {
                t.offset = U32(entry + 8);
                t.length = U32(entry + 12);
                t.found = true;
                return t;
            }
        }
        return t;
    }

    // The order matters: the directory is bounded before Find walks it, and the tables are bounded
    // before their fields are read.
    bool Font(FontCheck::Layout& layout, unsigned int face)
    {
        if (m_size < 12) return Fail("the file is too short for a font");
        uint32_t start = 0;
        const unsigned char* d = m_data;
        if (memcmp(d, "ttcf", 4) == 0) {
            // Twelve bytes cover the fixed collection header; the other four are the first face's
            // offset.
            if (m_size < 16) return Fail("the font collection header is cut short");
            const uint32_t version = U32(d + 4);
            if (version != 0x00010000 && version != 0x00020000) return Fail("unknown font collection version");
            const uint32_t faces = U32(d + 8);
            if (faces == 0) return Fail("the font collection holds no font");
            if (face >= faces) {
                m_error = IString("the font collection holds no font %u (it holds %u)", face, faces);
                return false;
            }
            // Face 1 has its offset in bytes 16 to 19. The sum is made in 64 bits so that a huge
            // face index cannot wrap around to a small position.
            if (!Inside(12ull + 4ull * face, 4, m_size)) return Fail("the font collection header is cut short");
            start = U32(d + 12 + 4 * face);
        } else if (face != 0) {
            m_error = IString("the file holds one font, not a collection with a font %u", face);
            return false;
        } else if (!(memcmp(d, "1\0\0\0", 4) == 0 || memcmp(d, "\0\1\0\0", 4) == 0 || memcmp(d, "true", 4) == 0)) {
            // OpenType with CFF outlines ("OTTO") and Type 1 fonts are not drawn.
            return Fail("not a TrueType font");
        }
        if (!Inside(start, 12, m_size)) return Fail("the table directory lies outside the file");
        const uint16_t tables = U16(d + start + 4);
        // With 10 tables the directory takes 12 + 160 bytes. This test is what allows Find to walk
        // the entries unchecked.
        if (!Inside(start + 12ull, 16ull * tables, m_size)) return Fail("the table directory runs past the end of the file");
        // Every table the rasteriser may read must lie inside the file.
        struct Need {
            const char* tag;
            // Must cover the fixed fields read below without a further test: hhea's count at 34
            // needs 36 bytes, maxp's count at 4 needs 6, and head's format at 50 needs 52 of its
            // 54.
            uint32_t minimum;
            bool required;
        } needs[] = {{"cmap", 4, true}, {"loca", 0, true},  {"head", 54, true}, {"glyf", 0, true},
                     {"hhea", 36, true}, {"hmtx", 4, true}, {"maxp", 6, false}, {"kern", 0, false}};
        // Filled in the order of needs; the references below pick tables by that index, so a
        // change to one list must be made in the other.
        Table found[8];
        for (int i = 0; i < 8; ++i) {
            found[i] = Find(start, needs[i].tag);
            if (!found[i].found) {
                if (needs[i].required) {
                    m_error = IString("the font has no %s table", needs[i].tag);
                    return false;
                }
                continue;
            }
            // Offset 0 is the file's own header, so no table can begin there. An optional table
            // that is listed but badly placed fails as well; it is not treated as absent.
            if (found[i].offset == 0 || !Inside(found[i].offset, found[i].length, m_size) ||
                found[i].length < needs[i].minimum) {
                m_error = IString("the %s table lies outside the file or is too short", needs[i].tag);
                return false;
            }
        }
        const Table& cmap = found[0];
        const Table& loca = found[1];
        const Table& head = found[2];
        const Table& glyf = found[3];
        const Table& hhea = found[4];
        const Table& hmtx = found[5];
        const Table& maxp = found[6];
        const Table& kern = found[7];

        const int format = U16(d + head.offset + 50);
        if (format != 0 && format != 1) return Fail("unknown glyph location format");
        // Without maxp the count is taken as 65535, so the location table must then hold 65536
        // entries, 131072 bytes in the short format.
        const int numGlyphs = maxp.found ? U16(d + maxp.offset + 4) : 0xffff;
        if (numGlyphs == 0) return Fail("the font has no glyphs");
        // One entry more than there are glyphs, because a glyph ends where the next one's entry
        // points: 100 glyphs need 202 bytes in format 0 and 404 in format 1.
        const uint64_t locaBytes = uint64_t(numGlyphs + 1) * (format == 0 ? 2 : 4);
        if (locaBytes > loca.length) return Fail("the glyph locations are cut short");
        const uint32_t longMetrics = U16(d + hhea.offset + 34);
        if (longMetrics == 0) return Fail("the font has no horizontal metrics");
        // The first longMetrics glyphs have an advance and a bearing, 4 bytes; the rest have a
        // 2-byte bearing alone. 100 glyphs with 40 long metrics need 160 + 120 = 280 bytes. The
        // comparison keeps the unsigned subtraction from wrapping when there are more metrics than
        // glyphs.
        uint64_t hmtxBytes = 4ull * longMetrics;
        if (static_cast<uint32_t>(numGlyphs) > longMetrics) hmtxBytes += 2ull * (numGlyphs - longMetrics);
        if (hmtxBytes > hmtx.length) return Fail("the horizontal metrics are cut short");
        if (kern.found && !Kern(kern)) return false;
        if (!CharacterMap(cmap)) return false;

        // Written after the last check, so a refused font leaves the caller's layout as it was.
        layout.fontStart = start;
        layout.glyf = glyf.offset;
        layout.glyfEnd = glyf.offset + glyf.length;
        layout.loca = loca.offset;
        layout.indexToLocFormat = format;
        layout.numGlyphs = numGlyphs;
        return true;
    }

    // The rasteriser reads the first subtable's coverage whenever the table lists a subtable, and
    // its pair count and pairs when the coverage says horizontal pairs; it never looks at the
    // table's length, so each of those reads must lie inside the table.
    bool Kern(const Table& kern)
    {
        // The length tests grow with the reads: a table listing no subtable passes with 4 bytes,
        // and one whose first subtable has another coverage passes with 10.
        if (kern.length < 4) return Fail("the kern table is too short");
        const unsigned char* k = m_data + kern.offset;
        if (U16(k + 2) < 1) return true;
        if (kern.length < 10) return Fail("the kern table is too short");
        if (U16(k + 8) != 1) return true;
        if (kern.length < 18) return Fail("the kern table is too short");
        // The pairs start at byte 18 and take 6 bytes each, so 100 pairs need a table of 618
        // bytes.
        if (18ull + 6ull * U16(k + 10) > kern.length) return Fail("the kerning pairs run past their table");
        return true;
    }

    // The subtable the rasteriser picks (the last Unicode one listed) must be one it reads,
    // with every entry it may look up inside the file.
    bool CharacterMap(const Table& cmap)
    {
        const unsigned char* c = m_data + cmap.offset;
        const uint32_t count = U16(c + 2);
        if (4ull + 8ull * count > cmap.length) return Fail("the character map's encodings run past their table");
        // Zero can stand for "none found" because Font has refused a cmap table at offset 0. The
        // 64-bit type holds the sum of two 32-bit offsets without wrapping.
        uint64_t chosen = 0;
        for (uint32_t i = 0; i < count; ++i) {
            const unsigned char* record = c + 4 + 8 * i;
            const uint16_t platform = U16(record);
            const uint16_t encoding = U16(record + 2);
            // A later match replaces an earlier one: with records (0, 3), (1, 0) and (3, 1) the
            // third is chosen. Platform 0 matches with any encoding.
            if ((platform == 3 && (encoding == 1 || encoding == 10)) || platform == 0)
                chosen = uint64_t(cmap.offset) + U32(record + 4);
        }
        if (chosen == 0) return Fail("the font has no Unicode character map");
        // Four bytes cover the format and the field after it; the longer headers are tested per
        // format below.
        if (!Inside(chosen, 4, m_size)) return Fail("the character map lies outside the file");
        const unsigned char* m = m_data + chosen;
        switch (U16(m)) {
        case 0:
            if (!Inside(chosen, U16(m + 2), m_size) || U16(m + 2) < 6) return Fail("the byte character map is cut short");
            return true;
        case 6:
            // The entry count at byte 8 is read after the first test has proved those 10 bytes
            // exist, so the two tests must keep their order.
            if (!Inside(chosen, 10, m_size) || !Inside(chosen + 10, 2ull * U16(m + 8), m_size))
                return Fail("the trimmed character map is cut short");
            return true;
        case 4:
            return Segments(chosen);
        case 12:
        case 13:
            // Groups take 12 bytes after a 16-byte header, so 3 groups end at byte 52. The count
            // has 32 bits, hence the 64-bit product.
            if (!Inside(chosen, 16, m_size) || !Inside(chosen + 16, 12ull * U32(m + 12), m_size))
                return Fail("the character map's groups run past the end of the file");
            return true;
        default:
            return Fail("unsupported character map format");
        }
    }

    // Segment mapping: the binary search walks the end codes by the header's search values, which
    // must be the ones the segment count implies; every glyph-index array a segment points into
    // must lie inside the file.
    bool Segments(uint64_t at)
    {
        if (!Inside(at, 14, m_size)) return Fail("the segment character map is cut short");
        const unsigned char* m = m_data + at;
        // The header stores twice the segment count, so an odd value is refused below.
        const uint32_t segments = U16(m + 6) >> 1;
        if (segments == 0 || (U16(m + 6) & 1)) return Fail("the segment character map has no segments");
        uint32_t power = 1, log = 0;
        // Finds the largest power of two not above the segment count. For 39 segments that is 32
        // with log 5, so the header must hold 64, 5 and 78 - 64 = 14.
        while (power * 2 <= segments) {
            power *= 2;
            ++log;
        }
        if (U16(m + 8) != power * 2 || U16(m + 10) != log || U16(m + 12) != 2 * segments - power * 2)
            return Fail("the segment character map's search values do not match its segments");
        // end codes, a pad, start codes, deltas, range offsets.
        if (!Inside(at + 14, 8ull * segments + 2, m_size)) return Fail("the segments run past the end of the file");
        // With 39 segments the end codes start at byte 14, the pad is at 92, the start codes at
        // 94, the deltas at 172 and the range offsets at 250.
        for (uint32_t i = 0; i < segments; ++i) {
            const uint32_t end = U16(m + 14 + 2 * i);
            const uint32_t start = U16(m + 16 + 2 * segments + 2 * i);
            const uint64_t rangeAt = at + 16 + 6ull * segments + 2 * i;
            const uint32_t rangeOffset = U16(m_data + rangeAt);
            // A zero range offset means the glyph comes from the delta alone, with no array to
            // bound. Skipping reversed segments also keeps end - start from wrapping below.
            if (rangeOffset == 0 || start > end) continue;
            // The range offset counts from its own position in the file. A segment from 65 to 90
            // needs 2 * 25 + 2 = 52 bytes there, one 16-bit index per character.
            if (!Inside(rangeAt + rangeOffset, 2ull * (end - start) + 2, m_size))
                return Fail("a segment's glyph indexes lie outside the file");
        }
        return true;
    }

private:
    const unsigned char* m_data;
    size_t m_size;
    IString& m_error;
};

// Lives for the check of one requested glyph. Glyph and Composite call each other, and the totals
// below add up over the whole component tree, so an instance must not be used for a second glyph.
class GlyphChecker {
public:
    GlyphChecker(const unsigned char* data, size_t size, const FontCheck::Layout& layout, IString& error,
                 std::vector<uint32_t>* simpleCosts)
        : m_data(data), m_size(size), m_layout(layout), m_error(error), m_simpleCosts(simpleCosts)
    {
    }

    bool Fail(const char* what)
    {
        m_error = what;
        return false;
    }

    // The glyph's data range; false when it is empty (no outline).
    bool Range(int glyph, uint64_t& begin, uint64_t& end)
    {
        // Read without a bounds test: Glyph has checked the index, and CheckFont has proved that
        // the entry after the last glyph exists too.
        const unsigned char* loca = m_data + m_layout.loca;
        uint64_t a, b;
        if (m_layout.indexToLocFormat == 0) {
            // The short format stores half the offset: an entry of 300 means byte 600 of the glyph
            // data.
            a = 2ull * U16(loca + 2 * glyph);
            b = 2ull * U16(loca + 2 * glyph + 2);
        } else {
            a = U32(loca + 4 * glyph);
            b = U32(loca + 4 * glyph + 4);
        }
        begin = m_layout.glyf + a;
        end = m_layout.glyf + b;
        // A reversed range counts as not empty here, and Glyph refuses it by comparing begin with
        // end.
        return a != b;
    }

    // Index, depth and visit count are tested before the glyph's data is touched, so a cyclic or
    // widely branching font ends in a failure instead of running on.
    bool Glyph(int glyph, int depth)
    {
        if (glyph < 0 || glyph >= m_layout.numGlyphs) return Fail("a glyph index is out of range");
        // The requested glyph has depth 0, so a chain may hold nine glyphs with it; a glyph naming
        // itself is refused on reaching depth 9.
        if (depth > FontCheck::MAX_COMPONENT_DEPTH) return Fail("composite glyphs nest too deep or refer to themselves");
        // Depth alone does not bound the work, since a few levels with many components each
        // multiply. Visits also count empty glyphs, which add no points.
        if (++m_visits > FontCheck::MAX_GLYPH_POINTS) return Fail("a glyph has too many components");
        uint64_t begin, end;
        if (!Range(glyph, begin, end)) return true;
        // Ten bytes are the glyph header: the contour count and the four values of the box.
        if (begin > end || end > m_size || end - begin < 10) return Fail("a glyph's data lies outside the file");
        const unsigned char* g = m_data + begin;
        const int contours = S16(g);
        if (contours > 0) {
            uint32_t* cost = m_simpleCosts != nullptr && static_cast<size_t>(glyph) < m_simpleCosts->size()
                                 ? &(*m_simpleCosts)[static_cast<size_t>(glyph)]
                                 : nullptr;
            // A simple glyph that passed before (a component shared by many glyphs) adds its points again.
            if (cost != nullptr && *cost != 0) {
                // Costs are stored plus one so that 0 can mean "not checked yet": a glyph costing
                // 30 is kept as 31.
                m_points += *cost - 1;
                if (m_points > FontCheck::MAX_GLYPH_POINTS) return Fail("a glyph has too many points");
                return true;
            }
            const uint64_t before = m_points;
            if (!Simple(g, end - begin, static_cast<uint32_t>(contours))) return false;
            // Reached on success alone, so a refused glyph keeps its 0 and is read again the next
            // time.
            if (cost != nullptr) *cost = static_cast<uint32_t>(m_points - before + 1);
            return true;
        }
        // Composite results are not stored, because whether one passes depends on the depth at
        // which it is met.
        if (contours < 0) return Composite(g, end - begin, depth);
        return true;
    }

    bool Simple(const unsigned char* g, uint64_t length, uint32_t contours)
    {
        uint64_t p = 10;
        // The extra 2 bytes are the instruction length, read further down without another test.
        if (p + 2ull * contours + 2 > length) return Fail("a glyph's contour ends are cut short");
        uint32_t previous = 0;
        // Where the last contour starts.
        uint32_t lastStart = 0;
        for (uint32_t i = 0; i < contours; ++i) {
            // End points are the index of each contour's last point: ends 3 and 7 make two
            // contours, 8 points in all, the last starting at point 4.
            const uint32_t endPoint = U16(g + p + 2 * i);
            if (i > 0 && endPoint <= previous) return Fail("a glyph's contour ends do not increase");
            if (i > 0) lastStart = previous + 1;
            previous = endPoint;
        }
        const uint32_t points = previous + 1;
        p += 2ull * contours;
        p += 2ull + U16(g + p);
        if (p > length) return Fail("a glyph's instructions run past its data");
        // A contour counts as two more points, so 8 points in 2 contours add 12 to the total.
        m_points += points + 2 * contours;
        if (m_points > FontCheck::MAX_GLYPH_POINTS) return Fail("a glyph has too many points");
        // Flags, each maybe repeated, then the x and y coordinates whose sizes they give.
        uint64_t xBytes = 0, yBytes = 0;
        uint32_t i = 0;
        // Kept outside the loop because the final test needs the flags of the last point. There is
        // at least one point, so the loop sets it.
        unsigned char flags = 0;
        while (i < points) {
            if (p >= length) return Fail("a glyph's flags run past its data");
            flags = g[p++];
            uint32_t repeat = 1;
            if (flags & 8) {
                if (p >= length) return Fail("a glyph's flags run past its data");
                repeat += g[p++];
            }
            // A run may claim more points than remain; the surplus is cut off so that it adds no
            // coordinate bytes.
            if (repeat > points - i) repeat = points - i;
            // One byte when bit 2 is set, none when only bit 16 is (the coordinate repeats), else
            // two: a run of 5 points with neither bit takes 10 bytes. The y line does the same
            // with bits 4 and 32.
            xBytes += repeat * ((flags & 2) ? 1u : (flags & 16) ? 0u : 2u);
            yBytes += repeat * ((flags & 4) ? 1u : (flags & 32) ? 0u : 2u);
            i += repeat;
        }
        if (p + xBytes + yBytes > length) return Fail("a glyph's coordinates run past its data");
        // The rasteriser reads the point after a contour's first point when that one is off the
        // curve: past the outline for a last contour of a single such point.
        if (lastStart == points - 1 && !(flags & 1)) return Fail("a glyph ends with a contour of one point off the curve");
        return true;
    }

    // Steps through the component records and checks each named glyph one level deeper. A pass
    // consumes at least 6 bytes, so the loop ends within the glyph's data.
    bool Composite(const unsigned char* g, uint64_t length, int depth)
    {
        uint64_t p = 10;
        for (;;) {
            if (p + 4 > length) return Fail("a glyph component is cut short");
            const uint16_t flags = U16(g + p);
            const int component = U16(g + p + 2);
            p += 4;
            // Components placed by matching points are not drawn by the rasteriser.
            if (!(flags & 2)) return Fail("a glyph component is placed by matching points");
            // Two offsets as words or bytes, then a scale of one, two or four 2-byte values. Flags
            // 0x2b give 4 + 4 + 2 = 10 bytes, with another component to follow.
            p += (flags & 1) ? 4 : 2;
            if (flags & 8) p += 2;
            else if (flags & 0x40) p += 4;
            else if (flags & 0x80) p += 8;
            if (p > length) return Fail("a glyph component is cut short");
            if (!Glyph(component, depth + 1)) return false;
            if (!(flags & 0x20)) return true;
        }
    }

private:
    const unsigned char* m_data;
    size_t m_size;
    const FontCheck::Layout& m_layout;
    IString& m_error;
    std::vector<uint32_t>* m_simpleCosts;
    uint64_t m_points = 0;
    uint64_t m_visits = 0;
};

} // namespace

bool FontCheck::CheckFont(const unsigned char* data, size_t size, Layout& layout, IString& error, unsigned int face)
{
    return Checker(data, size, error).Font(layout, face);
}

// The layout must come from a successful CheckFont on these bytes, and simpleCosts must belong to
// the same face, as it is indexed by glyph.
bool FontCheck::CheckGlyph(const unsigned char* data, size_t size, const Layout& layout, int glyph, IString& error,
                           std::vector<uint32_t>* simpleCosts)
{
    return GlyphChecker(data, size, layout, error, simpleCosts).Glyph(glyph, 0);
}

} // namespace Kelvane
