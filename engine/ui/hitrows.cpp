/*
 * Keeps the rectangles and flags of a node's children in parallel columns and searches them
 * backwards for the next row a touch must examine. Row i is spread over the same index of each
 * column, so every change touches all six. The columns are created by the first Reserve or
 * PushBack and dropped whole by Clear.
 */
#include "ui/hitrows.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace Kelvane {
namespace UI {

HitRows::Columns& HitRows::Made()
{
    if (!m_columns) m_columns = std::make_unique<Columns>();
    return *m_columns;
}

void HitRows::Reserve(size_t count)
{
    Columns& c = Made();
    c.left.reserve(count);
    c.top.reserve(count);
    c.right.reserve(count);
    c.bottom.reserve(count);
    c.enter.reserve(count);
    c.flags.reserve(count);
}

// The smallest column decides, since a push grows all six and is free of allocation only while
// each has room.
size_t HitRows::Capacity() const
{
    if (!m_columns) return 0;
    const Columns& c = *m_columns;
    size_t least = c.left.capacity();
    for (size_t other : {c.top.capacity(), c.right.capacity(), c.bottom.capacity(), c.enter.capacity(), c.flags.capacity()})
        if (other < least) least = other;
    return least;
}

void HitRows::PushBack(const Entry& e)
{
    Columns& c = Made();
    c.left.push_back(e.left);
    c.top.push_back(e.top);
    c.right.push_back(e.right);
    c.bottom.push_back(e.bottom);
    c.enter.push_back((e.flags & Entry::HasChildren) ? -1 : 0);
    c.flags.push_back(e.flags);
}

// Needs an existing row: neither the columns nor the index is checked here or in Erase.
void HitRows::Set(size_t i, const Entry& e)
{
    Columns& c = *m_columns;
    c.left[i] = e.left;
    c.top[i] = e.top;
    c.right[i] = e.right;
    c.bottom[i] = e.bottom;
    c.enter[i] = (e.flags & Entry::HasChildren) ? -1 : 0;
    c.flags[i] = e.flags;
}

void HitRows::Erase(size_t i)
{
    Columns& c = *m_columns;
    const auto at = [i](auto& column) { column.erase(column.begin() + static_cast<std::ptrdiff_t>(i)); };
    at(c.left);
    at(c.top);
    at(c.right);
    at(c.bottom);
    at(c.enter);
    at(c.flags);
}

// Frees the storage too, so room reserved earlier is gone.
void HitRows::Clear() { m_columns.reset(); }

size_t HitRows::LastCandidate(size_t end, const Vector2T<float>& point) const
{
    if (!m_columns) return NONE;
    const Columns& c = *m_columns;
    size_t i = end;
#if defined(__SSE2__)
    // The rows above the last whole group of four one by one, then four at a time.
    while (i % 4 != 0) {
        --i;
        if (c.Candidate(i, point)) return i;
    }
    const __m128 px = _mm_set1_ps(point.x);
    const __m128 py = _mm_set1_ps(point.y);
    while (i >= 4) {
        i -= 4;
        // Ordered comparisons: a NaN edge or point holds nothing, as the scalar test gives.
        const __m128 inX = _mm_and_ps(_mm_cmpge_ps(px, _mm_loadu_ps(&c.left[i])), _mm_cmplt_ps(px, _mm_loadu_ps(&c.right[i])));
        const __m128 inY = _mm_and_ps(_mm_cmpge_ps(py, _mm_loadu_ps(&c.top[i])), _mm_cmplt_ps(py, _mm_loadu_ps(&c.bottom[i])));
        // The integers are reinterpreted, not converted: -1 is all bits set and passes the OR
        // below as a true lane.
        const __m128 enter = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(&c.enter[i])));
        const int mask = _mm_movemask_ps(_mm_or_ps(_mm_and_ps(inX, inY), enter));
        // The highest set bit is the last matching row: mask 0101 has 29 leading zeros, so the
        // answer is i + 2.
        if (mask != 0) return i + static_cast<size_t>(31 - __builtin_clz(static_cast<unsigned>(mask)));
    }
    return NONE;
#else
    while (i-- > 0)
        if (c.Candidate(i, point)) return i;
    return NONE;
#endif
}

} // namespace UI
} // namespace Kelvane
