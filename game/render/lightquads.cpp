#include "render/lighting.h"

namespace LightingNS {

void Renderer::BatchQuads(const std::vector<Kelvane::VertexPositionColor>& mesh, int32_t columns, int32_t rows,
                          Drop drop, Keep keep, std::vector<uint32_t>& indices)
{
    indices.clear();
    if (columns < 2 || rows < 2 || mesh.size() < static_cast<size_t>(columns) * rows) return;
    const auto at = [&](int32_t i, int32_t j) { return static_cast<uint32_t>(i * rows + j); };
    const auto colour = [&](int32_t i, int32_t j) { return mesh[at(i, j)].color.ToPacked(); };
    // The one colour of quad (i, j)'s corners, or false when they differ.
    const auto uniform = [&](int32_t i, int32_t j, uint32_t& c) {
        c = colour(i, j);
        return colour(i + 1, j) == c && colour(i + 1, j + 1) == c && colour(i, j + 1) == c;
    };
    const auto every = [&](int32_t i, int32_t j, auto&& test) {
        return test(mesh[at(i, j)].color) && test(mesh[at(i + 1, j)].color) && test(mesh[at(i + 1, j + 1)].color) &&
               test(mesh[at(i, j + 1)].color);
    };
    const auto left = [&](int32_t i, int32_t j) {
        if (drop == Drop::CLEAR && every(i, j, [](const Kelvane::Color& c) { return c.alpha == 0; })) return true;
        if (drop == Drop::BLACK &&
            every(i, j, [](const Kelvane::Color& c) { return c.red == 0 && c.green == 0 && c.blue == 0; }))
            return true;
        if (keep == Keep::ALL) return false;
        const bool opaque = every(i, j, [](const Kelvane::Color& c) { return c.alpha == 255; });
        return opaque != (keep == Keep::OPAQUE);
    };
    // The rectangle of quads i0..i1 - 1 by j0..j1 - 1, its corners in the order of the full mesh's
    // two triangles, so the winding stays.
    const auto rectangle = [&](int32_t i0, int32_t i1, int32_t j0, int32_t j1) {
        const uint32_t a = at(i0, j0), b = at(i1, j0), c = at(i1, j1), d = at(i0, j1);
        indices.insert(indices.end(), {a, b, c, a, c, d});
    };

    // A constant colour interpolates to itself anywhere: a rectangle of quads of one colour
    // covers the same pixels with the same colour. A row's runs of one colour are carried down
    // the rows while the row below has the same run. (Quads that shade alike are not merged: a
    // wider triangle's slope rounds otherwise, and pixels come out one step apart.) Quads one
    // above the other share the corners between them: two of one colour each hold the same one.
    struct Run {
        int32_t i0, i1, j0;
    };
    std::vector<Run> open, next;
    const int32_t quadRows = rows - 1;
    for (int32_t j = 0; j < quadRows; ++j) {
        next.clear();
        // Open runs are in column order, as the row's are.
        size_t o = 0;
        int32_t i = 0;
        while (i + 1 < columns) {
            if (left(i, j)) {
                ++i;
                continue;
            }
            uint32_t c = 0;
            if (!uniform(i, j, c)) {
                rectangle(i, i + 1, j, j + 1);
                ++i;
                continue;
            }
            // Quads of one colour are all left or all kept.
            int32_t end = i + 1;
            uint32_t following = 0;
            while (end + 1 < columns && uniform(end, j, following) && following == c) ++end;
            for (; o < open.size() && open[o].i0 < i; ++o) rectangle(open[o].i0, open[o].i1, open[o].j0, j);
            if (o < open.size() && open[o].i0 == i && open[o].i1 == end)
                next.push_back(open[o++]);
            else
                next.push_back(Run{i, end, j});
            i = end;
        }
        for (; o < open.size(); ++o) rectangle(open[o].i0, open[o].i1, open[o].j0, j);
        open.swap(next);
    }
    for (const Run& r : open) rectangle(r.i0, r.i1, r.j0, quadRows);
}

} // namespace LightingNS
