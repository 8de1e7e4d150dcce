#pragma once
// HitRows: what the hit test needs of a node's children, kept by the parent column by column
// (left, top, right and bottom edges, the flags), so that a touch tests a row of leaves without
// visiting each one, four children at a time.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "type/kvvector.h"

namespace Kelvane {
namespace UI {

class HitRows {
public:
    struct Entry {
        enum : uint8_t { Visible = 1, Touchable = 2, Container = 4, HasChildren = 8 };
        float left = 0;
        float top = 0;
        float right = 0;
        float bottom = 0;
        uint8_t flags = 0;
    };
    static constexpr size_t NONE = static_cast<size_t>(-1);

    size_t Size() const { return m_columns ? m_columns->flags.size() : 0; }
    uint8_t Flags(size_t i) const { return m_columns->flags[i]; }
    // Room for count rows in every column, so that as many pushes cannot fail.
    void Reserve(size_t count);
    size_t Capacity() const;
    void PushBack(const Entry& e);
    void Set(size_t i, const Entry& e);
    void Erase(size_t i);
    void Clear();

    // The last row before end that holds the point or has children of its own (the rows a touch
    // must look at more closely), or NONE. A point with a NaN holds no row.
    size_t LastCandidate(size_t end, const Vector2T<float>& point) const;

private:
    // Made with the first row: a node without children carries one pointer.
    struct Columns {
        std::vector<float> left, top, right, bottom;
        // All bits set for a row with children: it is entered wherever the point is.
        std::vector<int32_t> enter;
        std::vector<uint8_t> flags;

        bool Candidate(size_t i, const Vector2T<float>& point) const
        {
            return enter[i] != 0 || (point.x >= left[i] && point.x < right[i] && point.y >= top[i] && point.y < bottom[i]);
        }
    };
    Columns& Made();

    std::unique_ptr<Columns> m_columns;
};

} // namespace UI
} // namespace Kelvane
