#pragma once
// ModelLoader: reads Wavefront OBJ models and their MTL material libraries (the subset of
// positions, texture coordinates, normals, faces, objects and groups, material libraries and
// material use) from the file system or an asset bundle. It only parses; the model manager
// turns a result into buffers and textures.
//
// Input is untrusted: every number is checked, every face reference must name an element read
// before it, a library or material that cannot be found and a line that lacks values are
// refused with an error naming the file and line. Nothing is read past the text.
#include <cstddef>
#include <functional>

#include "graphics/vertextypes.h"
#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvbytes.h"

namespace Kelvane {

class AssetBundle;
class FileWrapper;

class ModelLoader {
public:
    // A face may have at most this many corners (triangulation costs grow with its square).
    static constexpr unsigned int MAX_FACE_CORNERS = 1024;

    struct Material {
        IString name;
        float Ka[3] = {0, 0, 0};
        float Kd[3] = {0, 0, 0};
        float Ks[3] = {0, 0, 0};
        float Ns = 0;
        float Ni = 0;
        float d = 0;
        int illum = 0;
        IString map_Ka;
        IString map_Kd;
        IString map_Ks;
        IString map_Ns;
        IString map_d;
        IString map_bump;
        // Where it was defined ("lib.mtl:12"), for messages.
        IString source;
    };

    struct Mesh {
        IString name;
        ArrayList<VertexPositionNormalTexture> vertices;
        // Into this mesh's own vertices.
        ArrayList<unsigned int> indices;
        Material material;
    };

    struct Result {
        // In the order they were closed.
        ArrayList<Mesh> meshes;
        // Every vertex of every mesh, in file order; indices point into it.
        ArrayList<VertexPositionNormalTexture> vertices;
        ArrayList<unsigned int> indices;
        // Every material read from the libraries.
        ArrayList<Material> materials;

        IString GetDebugMessage() const;
    };

    // Opens a library by its path; false when it cannot be read.
    using LibraryReader = std::function<bool(const IString& path, Bytes& data)>;

    // A path that does not end in ".obj", a file that cannot be read or that holds nothing
    // is reported and thrown as "Cannot open .obj file: <path>"; a malformed line is reported
    // and thrown as "<path>:<line>: <what>".
    static Result LoadObjFromFileSystem(const IString& path);
    static Result LoadObjFromAssetBundle(const AssetBundle& bundle, const IString& path);
    static Result LoadObj(const FileWrapper& files, const IString& path);

    // Parses OBJ text; path names it in errors and is the base of its library paths. An empty
    // result is not an error here.
    static Result ParseObj(const char* text, size_t size, const IString& path, const LibraryReader& readLibrary);
    // Parses MTL text and appends its materials.
    static void ParseMtl(const char* text, size_t size, const IString& path, ArrayList<Material>& materials);
};

} // namespace Kelvane
