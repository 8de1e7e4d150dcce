// The Wavefront reader on arbitrary text: the input up to its first zero byte is the OBJ file, the
// rest the material library every "mtllib" line reads. A load either fails with the engine's
// exception or gives meshes whose indices all name vertices of their own mesh, in triangles.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "graphics/modelloader.h"
#include "utils/kvexception.h"

using namespace Kelvane;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    const char* text = reinterpret_cast<const char*>(data);
    const void* zero = std::memchr(text, 0, size);
    const size_t objSize = zero ? static_cast<size_t>(static_cast<const char*>(zero) - text) : size;
    const char* mtl = zero ? text + objSize + 1 : text + size;
    const size_t mtlSize = size - (mtl - text);
    try {
        const ModelLoader::Result r =
            ModelLoader::ParseObj(text, objSize, "m/model.obj", [mtl, mtlSize](const IString&, Bytes& out) {
                out.Clear();
                for (size_t i = 0; i < mtlSize; ++i) out.Add(mtl[i]);
                return true;
            });
        size_t vertices = 0;
        for (const ModelLoader::Mesh& mesh : r.meshes) {
            if (mesh.indices.Count() % 3 != 0) abort();
            for (unsigned int index : mesh.indices)
                if (index >= static_cast<unsigned int>(mesh.vertices.Count())) abort();
            vertices += static_cast<size_t>(mesh.vertices.Count());
        }
        if (vertices > static_cast<size_t>(r.vertices.Count())) abort();
        for (unsigned int index : r.indices)
            if (index >= static_cast<unsigned int>(r.vertices.Count())) abort();
        r.GetDebugMessage();
    } catch (const Exception&) {
    }
    return 0;
}
