/*
 * Parses Wavefront model and material text into meshes with their own vertices, indices and
 * material, plus lists for the whole model. The text is gone through twice: ObjParser::Count sizes
 * the lists, then Begin, Lines and End build the result, in that order. A bundle's text is parsed
 * from memory in one go, while a file on disk arrives in pieces that LineBlocks cuts into whole
 * lines. Material libraries are read when their line is met, but materials are matched to meshes
 * only in End. Errors in the text are thrown through Place with path and line.
 */
#include "graphics/modelloader.h"

#include <algorithm>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "core/kvscriptnotify.h"
#include "platform/kvlargeblock.h"
#include "utils/kvassetbundle.h"
#include "utils/kvfile.h"
#include "utils/kvfilewrapper.h"
#include "utils/kvpath.h"

namespace Kelvane {

namespace {

using Vec3 = Vector3T<float>;
using Vec2 = Vector2T<float>;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// One line of a file: its first token and the rest without surrounding blanks.
struct Line {
    // Both views point into the text being read, so a Line is valid only as long as that text.
    std::string_view token;
    std::string_view tail;
    unsigned int number = 0;
};

// Steps through the lines of a text; a line ends at "\n", "\r\n" or a lone "\r".
class LineReader {
public:
    // Lines are numbered on from firstNumber.
    LineReader(const char* text, size_t size, unsigned int firstNumber = 1)
        : m_p(text), m_end(text + size), m_number(firstNumber - 1)
    {
    }

    // Gives the next line, or false at the end of the text. A last line without a line end still
    // counts, and "a\n" is one line, not two. "  v 1 2 3 \r\n" gives the token "v" and the tail "1
    // 2 3"; a blank line gives two empty views but still takes a number.
    bool Next(Line& line)
    {
        if (m_p >= m_end) return false;
        const char* start = m_p;
        const char* stop = static_cast<const char*>(std::memchr(start, '\n', static_cast<size_t>(m_end - start)));
        if (stop == nullptr) stop = m_end;
        // A lone "\r" ends a line too.
        if (const void* cr = std::memchr(start, '\r', static_cast<size_t>(stop - start))) stop = static_cast<const char*>(cr);
        m_p = stop;
        if (m_p < m_end) {
            // Both characters of "\r\n" are stepped over at once, or the "\n" would count as an
            // extra line and shift the numbers of later errors.
            if (*m_p == '\r' && m_p + 1 < m_end && m_p[1] == '\n') ++m_p;
            ++m_p;
        }
        ++m_number;
        const char* p = start;
        while (p < stop && IsBlank(*p)) ++p;
        const char* tokenEnd = p;
        while (tokenEnd < stop && !IsBlank(*tokenEnd)) ++tokenEnd;
        const char* tail = tokenEnd;
        while (tail < stop && IsBlank(*tail)) ++tail;
        const char* tailEnd = stop;
        while (tailEnd > tail && IsBlank(tailEnd[-1])) --tailEnd;
        line.token = std::string_view(p, static_cast<size_t>(tokenEnd - p));
        line.tail = std::string_view(tail, static_cast<size_t>(tailEnd - tail));
        line.number = m_number;
        return true;
    }

    // The number of the last line given out, from which ObjParser::Lines carries on in the next
    // block.
    unsigned int Number() const { return m_number; }

private:
    const char* m_p;
    const char* m_end;
    unsigned int m_number;
};

// Hands a text that arrives in pieces on in blocks of whole lines: a block ends after a "\n",
// or after a "\r" known not to start a "\r\n". Whole lines are handed on from the piece itself;
// only a line cut by the end of a piece is copied and kept for the next.
class LineBlocks {
public:
    // Takes the next piece and calls block zero, one or two times: for the kept line once it is
    // complete, and for the whole lines in the rest. The pointer block gets is valid only during
    // the call. With the pieces "v 1 2" and " 3\nf 1", the first is only kept; the second
    // completes "v 1 2 3\n", hands it on and keeps "f 1".
    template <class Block>
    void Add(const char* data, size_t size, Block&& block)
    {
        if (size == 0) return;
        if (!m_text.empty()) {
            // Complete the kept line with what the piece holds of it. A kept line that ends in
            // "\r" is complete: it only waits to see whether a "\n" belongs to it.
            size_t end;
            bool complete;
            // A "\n" that opens this piece belongs to the kept "\r". Left in the rest, it would be
            // read as an empty line and put the line numbers out by one.
            if (m_text.back() == '\r') {
                end = data[0] == '\n' ? 1 : 0;
                complete = true;
            } else {
                end = FirstLineEnd(data, size);
                // FirstLineEnd also returns size when a line ends exactly at the end of the piece,
                // so the last character decides. A final "\r" is not complete yet, since its "\n"
                // may open the next piece.
                complete = end < size || data[size - 1] == '\n';
            }
            m_text.insert(m_text.end(), data, data + end);
            if (!complete) return;
            block(m_text.data(), m_text.size());
            m_text.clear();
            data += end;
            size -= end;
        }
        // The kept line has been handed on, so data now starts at the beginning of a line. The
        // rest may be empty, which leaves nothing kept.
        const size_t cut = LastLineEnd(data, size);
        if (cut > 0) block(data, cut);
        m_text.assign(data + cut, data + size);
    }

    // Must be called after the last piece: a last line without "\n" is still held here and would
    // otherwise be lost.
    template <class Block>
    void Finish(Block&& block)
    {
        if (!m_text.empty()) block(m_text.data(), m_text.size());
        m_text.clear();
    }

private:
    // Where the first line of data ends (just after its "\n", or after a "\r" followed by
    // something else); size when no line ends in it.
    static size_t FirstLineEnd(const char* data, size_t size)
    {
        for (size_t i = 0; i < size; ++i) {
            if (data[i] == '\n') return i + 1;
            if (data[i] == '\r' && i + 1 < size) return data[i + 1] == '\n' ? i + 2 : i + 1;
        }
        return size;
    }

    // Just after the last complete line of data; 0 when there is none.
    static size_t LastLineEnd(const char* data, size_t size)
    {
        for (size_t i = size; i > 0; --i) {
            const char c = data[i - 1];
            // Going backwards, a "\r" with something after it cannot be followed by "\n", as that
            // would have been found first. A "\r" in the last place is undecided and stays out.
            if (c == '\n' || (c == '\r' && i < size)) return i;
        }
        return 0;
    }

    // Empty, or the start of one line not handed on yet, perhaps with its "\r" already.
    std::vector<char> m_text;
};

// Splits a tail into values at runs of blanks.
class Values {
public:
    explicit Values(std::string_view text) : m_text(text) {}
    // The value is a view into the text given to the constructor, not a copy. Returns false when
    // only blanks are left.
    bool Next(std::string_view& value)
    {
        while (m_pos < m_text.size() && IsBlank(m_text[m_pos])) ++m_pos;
        if (m_pos >= m_text.size()) return false;
        const size_t start = m_pos;
        while (m_pos < m_text.size() && !IsBlank(m_text[m_pos])) ++m_pos;
        value = m_text.substr(start, m_pos - start);
        return true;
    }
    // Counts all values of the text from its start with a second reader, so this one's position
    // neither matters nor moves.
    size_t Count() const
    {
        Values copy(m_text);
        std::string_view v;
        size_t n = 0;
        while (copy.Next(v)) ++n;
        return n;
    }

private:
    std::string_view m_text;
    size_t m_pos = 0;
};

IString ToIString(std::string_view v) { return IString(std::string(v)); }

// Names the file and line of every error.
class Place {
public:
    explicit Place(const IString& path) : m_path(path) {}
    void SetLine(unsigned int line) { m_line = line; }
    unsigned int GetLine() const { return m_line; }
    IString Where() const { return IString("%s:%u", m_path.c_str(), m_line); }

    // Callers rely on this not returning: they use parsed values and found elements right after
    // the check. The description is cut at 511 characters, the path is not. The format attribute
    // counts the hidden this as argument 1, hence 2 and 3.
    [[noreturn]] void Fail(const char* format, ...) const __attribute__((format(printf, 2, 3)))
    {
        va_list ap;
        va_start(ap, format);
        char what[512];
        vsnprintf(what, sizeof(what), format, ap);
        va_end(ap);
        ReportAndThrow(IString("%s:%u: %s", m_path.c_str(), m_line, what));
    }

    // The whole text must be one finite number. from_chars takes no leading "+", so one is removed
    // first; it stops at the first character that does not fit, so "1.5x" is caught by comparing
    // r.ptr with the end. "inf" and "nan" do parse and are refused by isfinite.
    float Float(std::string_view text) const
    {
        std::string_view digits = text;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        float value = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (r.ec == std::errc::result_out_of_range) Fail("number out of range \"%.*s\"", Len(text), text.data());
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || digits.empty() || !std::isfinite(value))
            Fail("invalid number \"%.*s\"", Len(text), text.data());
        return value;
    }

    // Works as Float does, for whole numbers: "+7" gives 7, while "7.0" is refused because parsing
    // stops at the point.
    int Int(std::string_view text) const
    {
        std::string_view digits = text;
        if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
        int value = 0;
        const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
        if (r.ec == std::errc::result_out_of_range) Fail("number out of range \"%.*s\"", Len(text), text.data());
        if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || digits.empty())
            Fail("invalid number \"%.*s\"", Len(text), text.data());
        return value;
    }

    // count floats from the tail; fewer is a truncated line, further values are ignored.
    void Floats(std::string_view tail, float* out, int count, const char* what) const
    {
        Values values(tail);
        std::string_view v;
        for (int i = 0; i < count; ++i) {
            if (!values.Next(v)) Fail("%s needs %d values", what, count);
            out[i] = Float(v);
        }
    }

    // Views have no terminating zero, so messages print them with "%.*s" and this length, at most
    // 64 characters of the text.
    static int Len(std::string_view v) { return static_cast<int>(std::min<size_t>(v.size(), 64)); }

private:
    // Held by reference: the path must outlive the Place.
    const IString& m_path;
    unsigned int m_line = 0;
};

// Compares case too, so ".OBJ" does not end with ".obj". The length test comes first to keep the
// subtraction from wrapping.
bool EndsWith(const IString& text, const char* suffix)
{
    const size_t n = strlen(suffix);
    return text.Length() >= n && text.Str().compare(text.Length() - n, n, suffix) == 0;
}

Vec3 Sub(const Vec3& a, const Vec3& b) { return Vec3(a.x - b.x, a.y - b.y, a.z - b.z); }
Vec3 Cross(const Vec3& a, const Vec3& b)
{
    return Vec3(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}
// The products are formed in double, where the product of two floats is exact, because IsEar
// decides on the sign of the result.
double Dot(const Vec3& a, const Vec3& b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }

// Ear clipping of one face's corners. A corner is an ear when it turns the polygon's way and no
// other remaining corner lies inside its triangle; each ear is emitted with its three indices in
// ascending order. A convex face comes out as a fan: a quad 0 1 2 3 gives 0 1 3 and 1 2 3. A pass
// that finds no ear (a degenerate face) ends the face with what was emitted.
class Triangulator {
public:
    // Writes the triangles of one face to out as corner numbers from 0 to count - 1; the caller
    // adds where the face starts. Fewer than three corners give an empty list. Whatever out held
    // before is dropped.
    void Run(const VertexPositionNormalTexture* corners, unsigned int count, std::vector<unsigned int>& out)
    {
        out.clear();
        if (count < 3) return;
        if (count == 3) {
            out.insert(out.end(), {0u, 1u, 2u});
            return;
        }
        m_corners = corners;
        // Newell's normal: the polygon's winding, whatever its shape.
        m_normal = Vec3(0, 0, 0);
        // Sums over all edges, the closing one included. For the square (0,0) (1,0) (1,1) (0,1) in
        // the xy plane only the edge from the third to the fourth corner adds to z, (1 - 0) * (1 +
        // 1) = 2: the direction of the winding, with twice the area as length.
        for (unsigned int i = 0; i < count; ++i) {
            const Vec3& a = corners[i].position;
            const Vec3& b = corners[(i + 1) % count].position;
            m_normal.x += (a.y - b.y) * (a.z + b.z);
            m_normal.y += (a.z - b.z) * (a.x + b.x);
            m_normal.z += (a.x - b.x) * (a.y + b.y);
        }
        // The corners still in the polygon, in ascending order. Each ear found takes one out.
        m_work.resize(count);
        for (unsigned int i = 0; i < count; ++i) m_work[i] = i;
        while (m_work.size() > 3) {
            const size_t n = m_work.size();
            bool found = false;
            // Each search starts at the first remaining corner again. For a convex quad, corner 0
            // with its neighbours 3 and 1 is cut first, giving 0 1 3, and 1 2 3 is left. Erasing
            // ends the loop at once, so n is not used after it has gone stale.
            for (size_t i = 0; i < n && !found; ++i) {
                const unsigned int prev = m_work[(i + n - 1) % n];
                const unsigned int cur = m_work[i];
                const unsigned int next = m_work[(i + 1) % n];
                if (!IsEar(prev, cur, next)) continue;
                Emit(out, cur, prev, next);
                m_work.erase(m_work.begin() + static_cast<std::ptrdiff_t>(i));
                found = true;
            }
            if (!found) return;
        }
        Emit(out, m_work[0], m_work[1], m_work[2]);
    }

private:
    // Sorting keeps the winding: the remaining corners stay in ascending order, so three
    // neighbours are already ascending apart from a rotation. Corners 3, 0, 1 become 0, 1, 3, the
    // same way round.
    static void Emit(std::vector<unsigned int>& out, unsigned int a, unsigned int b, unsigned int c)
    {
        unsigned int t[3] = {a, b, c};
        std::sort(t, t + 3);
        out.insert(out.end(), t, t + 3);
    }

    const Vec3& P(unsigned int i) const { return m_corners[i].position; }

    bool IsEar(unsigned int prev, unsigned int cur, unsigned int next) const
    {
        const Vec3& a = P(prev);
        const Vec3& b = P(cur);
        const Vec3& c = P(next);
        // Zero means the three corners lie on a line, which makes no ear.
        if (Dot(Cross(Sub(b, a), Sub(c, b)), m_normal) <= 0) return false;
        for (unsigned int k : m_work) {
            if (k == prev || k == cur || k == next) continue;
            const Vec3& p = P(k);
            // A corner at the same position as one of the triangle's own would pass the tests
            // below as lying on an edge and block the ear, as happens where an outline visits a
            // point twice.
            if (p == a || p == b || p == c) continue;
            // Being on the inner side of all three edges, or on an edge, counts as inside.
            if (Dot(Cross(Sub(b, a), Sub(p, a)), m_normal) >= 0 && Dot(Cross(Sub(c, b), Sub(p, b)), m_normal) >= 0 &&
                Dot(Cross(Sub(a, c), Sub(p, c)), m_normal) >= 0)
                return false;
        }
        return true;
    }

    // Borrowed from the caller for the length of one Run.
    const VertexPositionNormalTexture* m_corners = nullptr;
    Vec3 m_normal;
    std::vector<unsigned int> m_work;
};

// Holds one open mesh, m_current, that Face fills. Name, UseMaterial and End close it, which moves
// it to the result and opens the next. Only a mesh with both vertices and indices is closed, so a
// change of name or material before any triangle makes no empty mesh.
class ObjParser {
public:
    ObjParser(const IString& path, const ModelLoader::LibraryReader& readLibrary)
        : m_path(path), m_place(path), m_readLibrary(readLibrary)
    {
    }

    // Whole lines of the text, in order, before Begin: counted so that the big lists are
    // allocated once.
    void Count(const char* text, size_t size)
    {
        // Reports no errors: broken lines are left to Lines, which knows their numbers. The tokens
        // tested here must match the ones Lines handles, or the reserved sizes are off.
        LineReader reader(text, size);
        Line line;
        while (reader.Next(line)) {
            const std::string_view t = line.token;
            if (t.size() == 1 && t[0] == 'v') ++m_positionCount;
            else if (t == "vt") ++m_uvCount;
            else if (t == "vn") ++m_normalCount;
            else if (t.size() == 1 && t[0] == 'f') {
                const size_t corners = Values(line.tail).Count();
                m_remainingCorners += corners;
                // A face of n corners has n - 2 triangles, so a quad gives 6 indices. This is an
                // upper bound, as the triangulator may stop early on a degenerate face.
                if (corners >= 3) m_triangleIndices += 3 * (corners - 2);
            }
        }
    }

    // Needs the final counts and must run before the first Lines. The vertex list of the whole
    // model is not reserved here but in GatherModel, once the true total is known.
    void Begin()
    {
        m_remainingTriangleIndices = m_triangleIndices;
        Reserve(m_result.indices.Vector(), m_triangleIndices);
        Reserve(m_positions, m_positionCount);
        Reserve(m_uvs, m_uvCount);
        Reserve(m_normals, m_normalCount);
        StartMesh();
    }

    // Whole lines of the text, in order, after Begin.
    void Lines(const char* text, size_t size)
    {
        // Numbering goes on from the block before, so errors name the line in the file and not in
        // the block.
        LineReader reader(text, size, m_nextLine);
        Line line;
        while (reader.Next(line)) {
            m_place.SetLine(line.number);
            const std::string_view t = line.token;
            if (t.empty()) continue;
            if (t.size() == 1 && t[0] == 'v') {
                float v[3];
                m_place.Floats(line.tail, v, 3, "a position");
                m_positions.emplace_back(v[0], v[1], v[2]);
            } else if (t.size() == 1 && t[0] == 'f') {
                Face(line.tail);
            } else if (t == "vt") {
                float v[2];
                m_place.Floats(line.tail, v, 2, "a texture coordinate");
                m_uvs.emplace_back(v[0], v[1]);
            } else if (t == "vn") {
                float v[3];
                m_place.Floats(line.tail, v, 3, "a normal");
                m_normals.emplace_back(v[0], v[1], v[2]);
            } else if (t[0] == 'g' || t == "o") {
                Name(t, line.tail);
            } else if (t == "usemtl") {
                UseMaterial(line.tail);
            } else if (t == "mtllib") {
                Library(line.tail);
            }
        }
        m_nextLine = reader.Number() + 1;
    }

    // Closes the last mesh first so that it gets a material like the others. Materials are matched
    // last, when every library has been read, so a "mtllib" line may follow the "usemtl" that
    // needs it. The result is moved out, which ends the parser's use.
    ModelLoader::Result End()
    {
        if (!m_current.vertices.Vector().empty() && !m_current.indices.Vector().empty()) Close(m_currentName);
        GatherModel();
        AssignMaterials();
        return std::move(m_result);
    }

private:
    void Name(std::string_view token, std::string_view tail)
    {
        const IString name = (token == "o" || token == "g") ? ToIString(tail) : IString("unnamed");
        // Faces read before the first name line are not closed here but join the first named mesh:
        // faces, then "o a", then more faces give a single mesh "a", unless a "usemtl" comes
        // between them.
        if (m_listening && !m_current.vertices.Vector().empty() && !m_current.indices.Vector().empty())
            Close(m_currentName);
        m_listening = true;
        m_currentName = name;
    }

    // A change of material splits the mesh. If object "box" has faces, then "usemtl blue", then
    // more faces, the first part is named "box_2" and the last keeps "box". Further changes give
    // more parts called "box_2", so mesh names need not be unique.
    void UseMaterial(std::string_view tail)
    {
        // The faces read so far keep the material that was in use for them.
        if (!m_current.vertices.Vector().empty() && !m_current.indices.Vector().empty())
            Close(m_currentName + "_2");
        // Set only after Close, which records the material of the faces before this line.
        m_material = ToIString(tail);
        m_materialLine = m_place.GetLine();
    }

    void Close(const IString& name)
    {
        m_current.name = name;
        // The mesh was given room for every corner still to come; it keeps only what it holds.
        m_current.vertices.Vector().shrink_to_fit();
        m_current.indices.Vector().shrink_to_fit();
        m_result.meshes.Add(std::move(m_current));
        m_current = ModelLoader::Mesh();
        // Added together with the mesh: entry i belongs to mesh i, which AssignMaterials depends
        // on.
        m_meshMaterials.push_back({m_material, m_materialLine});
        StartMesh();
    }

    // Reserves for the case that all remaining faces land in this mesh, so it need not grow while
    // it is filled. Close gives back what was not used.
    void StartMesh()
    {
        Reserve(m_current.vertices.Vector(), m_remainingCorners);
        Reserve(m_current.indices.Vector(), m_remainingTriangleIndices);
    }

    // Big lists are filled once front to back: huge pages spare one page fault per 4 KB.
    template <class T>
    static void Reserve(std::vector<T>& list, size_t count)
    {
        list.reserve(count);
        // Has to follow the reserve, which settles the address of the memory, and come before the
        // list is filled.
        Platform::AdviseHugePages(list.data(), list.capacity() * sizeof(T));
    }

    // The whole tail is one name, so it may contain blanks. It is checked before it is joined to
    // the model's folder: "models/car.obj" with "car.mtl" reads "models/car.mtl". Several
    // libraries add to the same material list.
    void Library(std::string_view tail)
    {
        const IString name = ToIString(tail);
        if (!Path::IsSafeRelativePath(name)) m_place.Fail("material library path refused \"%s\"", name.c_str());
        const size_t slash = m_path.Str().rfind('/');
        const IString libraryPath =
            slash == std::string::npos ? name : IString(m_path.Str().substr(0, slash + 1)) + name;
        if (!EndsWith(libraryPath, ".mtl")) m_place.Fail("material library is not a .mtl file: %s", libraryPath.c_str());
        Bytes data;
        if (!m_readLibrary || !m_readLibrary(libraryPath, data))
            m_place.Fail("cannot read material library %s", libraryPath.c_str());
        ModelLoader::ParseMtl(data.Data(), static_cast<size_t>(data.Count()), libraryPath, m_result.materials);
    }

    // The element a reference names: r > 0 counts from the first, r < 0 back from the last.
    size_t Resolve(std::string_view text, size_t count, const char* what) const
    {
        // count is what has been read so far, so a face cannot refer to later elements. With 8
        // positions, 1 gives index 0, 8 and -1 give 7, -8 gives 0, and 0, 9 and -9 are refused.
        // The sum is made in long long so that it cannot overflow.
        const int r = m_place.Int(text);
        long long index = r > 0 ? static_cast<long long>(r) - 1 : static_cast<long long>(count) + r;
        if (r == 0 || index < 0 || index >= static_cast<long long>(count))
            m_place.Fail("face refers to %s %d of %zu", what, r, count);
        return static_cast<size_t>(index);
    }

    // Adds one face to the open mesh. Every corner becomes a new vertex, even if another face has
    // the same one, and the indices count from the start of the mesh. A face of one or two corners
    // adds vertices but no indices.
    void Face(std::string_view tail)
    {
        // The corners go straight into the mesh; the whole model's lists are made when parsing ends.
        std::vector<VertexPositionNormalTexture>& meshVertices = m_current.vertices.Vector();
        const size_t meshBase = meshVertices.size();
        bool missingNormal = false;
        unsigned int count = 0;
        Values elements(tail);
        std::string_view element;
        while (elements.Next(element)) {
            if (count == ModelLoader::MAX_FACE_CORNERS)
                m_place.Fail("a face has more than %u corners", ModelLoader::MAX_FACE_CORNERS);
            // The accepted forms are "p", "p/t", "p//n" and "p/t/n"; a missing field is an empty
            // view and a third slash is an error. An empty position fails in Resolve as an invalid
            // number.
            const size_t slash1 = element.find('/');
            const std::string_view p = element.substr(0, slash1);
            std::string_view t, n;
            if (slash1 != std::string_view::npos) {
                const std::string_view rest = element.substr(slash1 + 1);
                const size_t slash2 = rest.find('/');
                t = rest.substr(0, slash2);
                if (slash2 != std::string_view::npos) n = rest.substr(slash2 + 1);
                if (n.find('/') != std::string_view::npos)
                    m_place.Fail("invalid face element \"%.*s\"", Place::Len(element), element.data());
            }
            VertexPositionNormalTexture v;
            v.position = m_positions[Resolve(p, m_positions.size(), "position")];
            if (!t.empty()) v.textureCoordinate = m_uvs[Resolve(t, m_uvs.size(), "texture coordinate")];
            if (!n.empty()) v.normal = m_normals[Resolve(n, m_normals.size(), "normal")];
            else missingNormal = true;
            meshVertices.push_back(v);
            ++count;
        }
        // Taken only after the loop, since push_back may move the vertices.
        VertexPositionNormalTexture* face = meshVertices.data() + meshBase;
        // Limited so that the counter cannot wrap below zero if more corners arrive than were
        // counted; a file on disk is read separately for each pass.
        m_remainingCorners -= std::min<size_t>(m_remainingCorners, count);
        if (count >= 3) m_remainingTriangleIndices -= std::min<size_t>(m_remainingTriangleIndices, 3 * (count - 2));
        if (missingNormal && count >= 3) {
            // A single corner without a normal is enough for all corners of the face to get this
            // one, including those that named their own. It is taken from the first three corners
            // and not scaled to length 1.
            const Vec3 normal = Cross(Sub(face[0].position, face[1].position), Sub(face[2].position, face[1].position));
            for (unsigned int i = 0; i < count; ++i) face[i].normal = normal;
        }
        m_vertexTotal += count;
        // Keeps vertex numbers within int range, so the narrowing of the base below and the moved
        // indices in GatherModel lose nothing.
        if (m_vertexTotal > static_cast<size_t>(INT_MAX)) m_place.Fail("the model is too large");
        std::vector<unsigned int>& meshIndices = m_current.indices.Vector();
        const unsigned int base = static_cast<unsigned int>(meshBase);
        if (count == 3) {
            meshIndices.insert(meshIndices.end(), {base, base + 1, base + 2});
            return;
        }
        m_triangulator.Run(face, count, m_triangle);
        // For a quad that starts at vertex 10, the corners 0 1 3 1 2 3 become 10 11 13 11 12 13.
        for (unsigned int k : m_triangle) meshIndices.push_back(base + k);
    }

    // The model's own lists: every mesh's vertices in file order (the faces after the last
    // closed mesh too), and its indices moved by where the mesh's vertices start.
    void GatherModel()
    {
        std::vector<VertexPositionNormalTexture>& vertices = m_result.vertices.Vector();
        std::vector<unsigned int>& indices = m_result.indices.Vector();
        Reserve(vertices, m_vertexTotal);
        auto add = [&](const ModelLoader::Mesh& mesh) {
            // Read before the insert, it is the place of the mesh's first vertex: if 8 vertices
            // are already there, the mesh's index 2 becomes 10.
            const unsigned int base = static_cast<unsigned int>(vertices.size());
            const std::vector<VertexPositionNormalTexture>& v = mesh.vertices.Vector();
            vertices.insert(vertices.end(), v.begin(), v.end());
            const std::vector<unsigned int>& i = mesh.indices.Vector();
            for (const unsigned int index : i) indices.push_back(index + base);
        };
        for (const ModelLoader::Mesh& mesh : m_result.meshes) add(mesh);
        // Still holds something only if its faces had no triangles; after a Close it is empty and
        // adds nothing.
        add(m_current);
    }

    void AssignMaterials()
    {
        for (size_t i = 0; i < m_meshMaterials.size(); ++i) {
            const IString& name = m_meshMaterials[i].first;
            // No material was in use; the mesh keeps its default one.
            if (name.Empty()) continue;
            const ModelLoader::Material* found = nullptr;
            for (const ModelLoader::Material& m : m_result.materials)
                if (m.name == name) {
                    // The first material of that name wins if several libraries define it.
                    found = &m;
                    break;
                }
            if (found == nullptr) {
                // The parser is past the end of the text by now, so the error is set back to the
                // "usemtl" line.
                m_place.SetLine(m_meshMaterials[i].second);
                m_place.Fail("material \"%s\" is not defined", name.c_str());
            }
            m_result.meshes[static_cast<int>(i)].material = *found;
        }
    }

    // A reference, like m_readLibrary below: both must outlive the parser.
    const IString& m_path;
    Place m_place;
    const ModelLoader::LibraryReader& m_readLibrary;
    ModelLoader::Result m_result;
    std::vector<Vec3> m_positions;
    std::vector<Vec2> m_uvs;
    std::vector<Vec3> m_normals;
    ModelLoader::Mesh m_current;
    IString m_currentName;
    // Set by the first name line and not reset.
    bool m_listening = false;
    IString m_material;
    unsigned int m_materialLine = 0;
    // The material in use when each closed mesh was closed, with the line that chose it.
    std::vector<std::pair<IString, unsigned int>> m_meshMaterials;
    // Vertices of all meshes together, counted face by face.
    size_t m_vertexTotal = 0;
    // Scratch list for the triangulator, kept between faces to reuse its memory.
    std::vector<unsigned int> m_triangle;
    size_t m_positionCount = 0;
    size_t m_uvCount = 0;
    size_t m_normalCount = 0;
    // Corners not read yet: Count adds up the total and Face takes off each face. It sets the room
    // given to the next mesh.
    size_t m_remainingCorners = 0;
    size_t m_triangleIndices = 0;
    size_t m_remainingTriangleIndices = 0;
    unsigned int m_nextLine = 1;
    Triangulator m_triangulator;
};

} // namespace

// Appends the materials of one library to the list. A material is added when the next "newmtl"
// begins or the text ends, so its statements may come in any order. Values before the first
// "newmtl" go to that first material, and a text without one still adds a single unnamed material.
void ModelLoader::ParseMtl(const char* text, size_t size, const IString& path, ArrayList<Material>& materials)
{
    Place place(path);
    LineReader reader(text, size);
    Line line;
    Material current;
    bool listening = false;
    // The whole tail is the name, blanks included, and an empty tail clears the map. The path is
    // checked here because the name is later joined to the model's folder to open the file.
    auto map = [&](IString& target, std::string_view tail) {
        const IString name = ToIString(tail);
        if (!name.Empty() && !Path::IsSafeRelativePath(name)) place.Fail("texture path refused \"%s\"", name.c_str());
        target = name;
    };
    while (reader.Next(line)) {
        place.SetLine(line.number);
        const std::string_view t = line.token;
        if (t == "newmtl") {
            if (listening) {
                materials.Add(std::move(current));
                current = Material();
            }
            listening = true;
            current.name = line.tail.empty() ? IString("none") : ToIString(line.tail);
            // Path and line of the definition, which ModelManager uses to say where a texture that
            // fails to load was asked for.
            current.source = place.Where();
        } else if (t == "Ka" || t == "Kd" || t == "Ks") {
            // Other forms (spectral files, CIE XYZ) are not understood and leave the colour alone.
            if (Values(line.tail).Count() != 3) continue;
            float* target = t == "Ka" ? current.Ka : t == "Kd" ? current.Kd : current.Ks;
            place.Floats(line.tail, target, 3, "a colour");
        } else if (t == "Ns") {
            // The tail itself must be the number, so a second value on the line is an error here,
            // while Floats ignores extra ones.
            current.Ns = place.Float(line.tail);
        } else if (t == "Ni") {
            current.Ni = place.Float(line.tail);
        } else if (t == "d") {
            current.d = place.Float(line.tail);
        } else if (t == "illum") {
            current.illum = place.Int(line.tail);
        } else if (t == "map_Ka") {
            map(current.map_Ka, line.tail);
        } else if (t == "map_Kd") {
            map(current.map_Kd, line.tail);
        } else if (t == "map_Ks") {
            map(current.map_Ks, line.tail);
        } else if (t == "map_Ns") {
            map(current.map_Ns, line.tail);
        } else if (t == "map_d") {
            map(current.map_d, line.tail);
        } else if (t == "map_Bump" || t == "map_bump" || t == "bump") {
            map(current.map_bump, line.tail);
        }
    }
    if (!listening) current.source = IString("%s:1", path.c_str());
    materials.Add(std::move(current));
}

// For text that is wholly in memory: both passes run over the same characters, so the counts match
// what is parsed.
ModelLoader::Result ModelLoader::ParseObj(const char* text, size_t size, const IString& path,
                                          const LibraryReader& readLibrary)
{
    ObjParser parser(path, readLibrary);
    parser.Count(text, size);
    parser.Begin();
    parser.Lines(text, size);
    return parser.End();
}

ModelLoader::Result ModelLoader::LoadObj(const FileWrapper& files, const IString& path)
{
    // Throws, so the code after each call runs only when the step succeeded.
    const auto cannotOpen = [&path] { ReportAndThrow(IString("Cannot open .obj file: %s", path.c_str())); };
    if (!EndsWith(path, ".obj")) cannotOpen();
    // Libraries come from the same place as the model, disk or bundle. It needs a name of its own
    // because the parser keeps only a reference to it.
    const LibraryReader readLibrary = [&files](const IString& library, Bytes& out) { return files.Open(library, out); };
    Result result;
    if (files.IsAssetBundle()) {
        Bytes data;
        if (!files.Open(path, data)) cannotOpen();
        result = ParseObj(data.Data(), static_cast<size_t>(data.Count()), path, readLibrary);
    } else {
        // A file on disk is read twice in pieces (counted, then parsed) rather than held whole.
        constexpr size_t kPiece = 256 * 1024;
        ObjParser parser(path, readLibrary);
        // Each pass has its own LineBlocks, and each needs its Finish: the first before Begin, so
        // that a last line without a line end is counted, the second before End, so that it is
        // parsed.
        LineBlocks counted;
        const auto count = [&parser](const char* text, size_t size) { parser.Count(text, size); };
        if (!File::ReadInPieces(path, kPiece, [&](const char* p, size_t n) { counted.Add(p, n, count); })) cannotOpen();
        counted.Finish(count);
        parser.Begin();
        LineBlocks parsed;
        const auto lines = [&parser](const char* text, size_t size) { parser.Lines(text, size); };
        if (!File::ReadInPieces(path, kPiece, [&](const char* p, size_t n) { parsed.Add(p, n, lines); })) cannotOpen();
        parsed.Finish(lines);
        result = parser.End();
    }
    // A text that yields no face corners, such as one with positions alone, is reported like a
    // file that cannot be opened.
    if (result.meshes.Count() == 0 && result.vertices.Count() == 0 && result.indices.Count() == 0) cannotOpen();
    return result;
}

ModelLoader::Result ModelLoader::LoadObjFromFileSystem(const IString& path) { return LoadObj(FileWrapper(), path); }

ModelLoader::Result ModelLoader::LoadObjFromAssetBundle(const AssetBundle& bundle, const IString& path)
{
    return LoadObj(FileWrapper(&bundle), path);
}

// Writes all meshes as readable text. Each formatted line goes through a buffer of 256 characters
// and is cut at 255, while material and map names are appended directly and keep their full
// length.
IString ModelLoader::Result::GetDebugMessage() const
{
    std::string out;
    char buffer[256];
    auto add = [&](const char* format, auto... args) {
        snprintf(buffer, sizeof(buffer), format, args...);
        out += buffer;
    };
    for (int m = 0; m < meshes.Count(); ++m) {
        const Mesh& mesh = meshes[m];
        add("Mesh %d: %s\n", m, mesh.name.c_str());
        out += "Vertices:\n";
        for (int i = 0; i < mesh.vertices.Count(); ++i) {
            const VertexPositionNormalTexture& v = mesh.vertices[i];
            add("  %d: position (%f, %f, %f) normal (%f, %f, %f) texture (%f, %f)\n", i, v.position.x, v.position.y,
                v.position.z, v.normal.x, v.normal.y, v.normal.z, v.textureCoordinate.x, v.textureCoordinate.y);
        }
        out += "Indices:\n";
        // Takes whole triangles only; i / 3 is the number of the triangle, so the indices from 6
        // on are printed as triangle 2.
        for (int i = 0; i + 2 < mesh.indices.Count(); i += 3)
            add("  %d: %u, %u, %u\n", i / 3, mesh.indices[i], mesh.indices[i + 1], mesh.indices[i + 2]);
        const Material& mat = mesh.material;
        out += "Material: ";
        out += mat.name.Str();
        out += "\n";
        add("Ambient Color: %f, %f, %f\n", mat.Ka[0], mat.Ka[1], mat.Ka[2]);
        add("Diffuse Color: %f, %f, %f\n", mat.Kd[0], mat.Kd[1], mat.Kd[2]);
        add("Specular Color: %f, %f, %f\n", mat.Ks[0], mat.Ks[1], mat.Ks[2]);
        add("Specular Exponent: %f\n", mat.Ns);
        add("Optical Density: %f\n", mat.Ni);
        add("Dissolve: %f\n", mat.d);
        add("Illumination: %d\n", mat.illum);
        out += "Ambient Texture Map: " + mat.map_Ka.Str() + "\n";
        out += "Diffuse Texture Map: " + mat.map_Kd.Str() + "\n";
        out += "Specular Texture Map: " + mat.map_Ks.Str() + "\n";
        out += "Alpha Texture Map: " + mat.map_d.Str() + "\n";
        out += "Bump Map: " + mat.map_bump.Str() + "\n";
        out += "\n";
    }
    return IString(std::move(out));
}

} // namespace Kelvane
