// Loading a Wavefront model of 100,000 triangles (a 250 x 200 grid of quads with texture
// coordinates and normals, as an exporter writes it) from disk: the engine's reader against
// tinyobjloader in the same binary, both triangulating. The peer is compiled in when its headers
// were found (Debian's libtinyobjloader-dev; bench/text/run.sh installs it).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "graphics/modelloader.h"

#ifdef KV_HAVE_TINYOBJLOADER
#include <tiny_obj_loader.h>
#endif

namespace {

// Generates the grid model once and has each loader read that same file repeatedly. The first call
// writes the model and its material library into the temporary folder, and later calls only return
// the path; the benchmarks make that call before their timed loops. Each reports a triangle count,
// expected to be 250 * 200 * 2 = 100,000, which shows whether both sides did the same work.
const std::string& ModelPath()
{
    static const std::string path = [] {
        const std::filesystem::path file = std::filesystem::temp_directory_path() / "kvbench_grid.obj";
        // Closed when the lambda returns, so the text is fully written before any loader gets the
        // path.
        std::ofstream out(file);
        const int w = 250, h = 200;
        char line[128];
        out << "mtllib grid.mtl\no Grid\n";
        // Inclusive bounds: 250 quads need 251 points a row, giving 251 * 201 = 50,451 vertices.
        for (int y = 0; y <= h; ++y)
            for (int x = 0; x <= w; ++x) {
                snprintf(line, sizeof(line), "v %.6f %.6f %.6f\n", x * 0.1, (x * 7 + y * 3) % 11 * 0.01, y * 0.1);
                out << line;
            }
        // Same order as the vertices, so one number serves as both position and texture index in a
        // face.
        for (int y = 0; y <= h; ++y)
            for (int x = 0; x <= w; ++x) {
                snprintf(line, sizeof(line), "vt %.6f %.6f\n", double(x) / w, double(y) / h);
                out << line;
            }
        out << "vn 0.000000 1.000000 0.000000\n";
        out << "usemtl grass\ns off\n";
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // Indices count from 1 and run around the quad's edge. For x = 0, y = 0 they are
                // 1, 2, 253, 252, since a row holds 251 points.
                const int a = y * (w + 1) + x + 1, b = a + 1, c = a + w + 2, d = a + w + 1;
                snprintf(line, sizeof(line), "f %d/%d/1 %d/%d/1 %d/%d/1 %d/%d/1\n", a, a, b, b, c, c, d, d);
                out << line;
            }
        // Must lie beside the model, whose mtllib line gives a bare file name.
        std::ofstream(file.parent_path() / "grid.mtl") << "newmtl grass\nKd 0.2 0.8 0.2\nmap_Kd grass.png\n";
        return file.string();
    }();
    return path;
}

void BM_ObjKelvane(benchmark::State& state)
{
    const Kelvane::IString path(ModelPath().c_str());
    size_t triangles = 0;
    for (auto _ : state) {
        const Kelvane::ModelLoader::Result r = Kelvane::ModelLoader::LoadObjFromFileSystem(path);
        triangles = static_cast<size_t>(r.indices.Count()) / 3;
        benchmark::DoNotOptimize(r.meshes.Data());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ObjKelvane)->Unit(benchmark::kMillisecond);

#ifdef KV_HAVE_TINYOBJLOADER
void BM_ObjTinyObjLoader(benchmark::State& state)
{
    const std::string& path = ModelPath();
    const std::string folder = std::filesystem::path(path).parent_path().string() + "/";
    size_t triangles = 0;
    for (auto _ : state) {
        tinyobj::attrib_t attrib;
        std::vector<tinyobj::shape_t> shapes;
        std::vector<tinyobj::material_t> materials;
        std::string warn, err;
        // The last argument asks for triangulation; without it the quads would stay whole and
        // dividing by 3 would miscount.
        if (!tinyobj::LoadObj(&attrib, &shapes, &materials, &warn, &err, path.c_str(), folder.c_str(), true))
            state.SkipWithError(err.c_str());
        // The file names a single object, so the first shape holds every face.
        triangles = shapes.empty() ? 0 : shapes[0].mesh.indices.size() / 3;
        benchmark::DoNotOptimize(shapes.data());
    }
    state.counters["triangles"] = static_cast<double>(triangles);
}
BENCHMARK(BM_ObjTinyObjLoader)->Unit(benchmark::kMillisecond);
#endif

} // namespace
