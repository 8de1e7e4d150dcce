#pragma once
// Models: a Model is a list of Meshes, a Mesh a list of MeshParts, and a part one indexed
// triangle list with its vertex and index buffers, an optional shader pass and up to three
// texture locations. The ModelManager builds models from Wavefront files and addresses them by
// 1-based ids. Main thread only.
#include <memory>

#include "graphics/graphicsresource.h"
#include "graphics/texture.h"
#include "type/kvmatrix.h"
#include "type/kvstring.h"
#include "utils/kvarraylist.h"

namespace Kelvane {

class AssetBundle;
class FileWrapper;
class IndexBuffer;
class Mesh;
class ShaderPass;
class VertexBuffer;

class MeshPart {
public:
    MeshPart() = default;
    // The buffers stay registered with their managers.
    MeshPart(VertexBuffer* vertexBuffer, IndexBuffer* indexBuffer, unsigned int primitiveCount);
    // As above, and the part keeps the buffer objects alive as long as it lives.
    MeshPart(std::shared_ptr<VertexBuffer> vertexBuffer, std::shared_ptr<IndexBuffer> indexBuffer,
             unsigned int primitiveCount);

    VertexBuffer* GetVertexBuffer() { return m_vertexBuffer; }
    const VertexBuffer* GetVertexBuffer() const { return m_vertexBuffer; }
    IndexBuffer* GetIndexBuffer() { return m_indexBuffer; }
    const IndexBuffer* GetIndexBuffer() const { return m_indexBuffer; }
    unsigned int GetPrimitiveCount() const { return m_primitiveCount; }
    std::shared_ptr<ShaderPass> GetShaderPass() const { return m_shaderPass; }
    // The parent mesh lists each pass one of its parts uses, once.
    void SetShaderPass(std::shared_ptr<ShaderPass> pass);
    TextureLocation GetDiffuseTexture() const { return m_diffuse; }
    void SetDiffuseTexture(const TextureLocation& location) { m_diffuse = location; }
    TextureLocation GetSpecularTexture() const { return m_specular; }
    void SetSpecularTexture(const TextureLocation& location) { m_specular = location; }
    TextureLocation GetBumpTexture() const { return m_bump; }
    void SetBumpTexture(const TextureLocation& location) { m_bump = location; }
    Mesh& GetParent() const { return *m_parent; }

private:
    friend class Mesh;

    VertexBuffer* m_vertexBuffer = nullptr;
    IndexBuffer* m_indexBuffer = nullptr;
    unsigned int m_primitiveCount = 0;
    std::shared_ptr<ShaderPass> m_shaderPass;
    TextureLocation m_diffuse;
    TextureLocation m_specular;
    TextureLocation m_bump;
    Mesh* m_parent = nullptr;
    std::shared_ptr<VertexBuffer> m_heldVertexBuffer;
    std::shared_ptr<IndexBuffer> m_heldIndexBuffer;
};

class Mesh : public GraphicsResource {
public:
    Mesh() = default;
    Mesh(GraphicsDevice* device, const ArrayList<MeshPart>& parts);
    Mesh(GraphicsDevice* device, ArrayList<MeshPart>&& parts);
    // Copies and moves bind the parts they hold to themselves.
    Mesh(const Mesh& o);
    Mesh(Mesh&& o) noexcept;
    Mesh& operator=(const Mesh& o);
    Mesh& operator=(Mesh&& o) noexcept;
    ~Mesh() override = default;

    // Each part with triangles: its pass, its diffuse map on slot 0 and specular map on slot 1,
    // then one indexed draw.
    void Draw();
    const IString& GetName() const { return m_name; }
    void SetName(const IString& name) { m_name = name; }
    ArrayList<MeshPart>& GetParts() { return m_parts; }
    const ArrayList<std::shared_ptr<ShaderPass>>& GetShaderPasses() const { return m_passes; }

private:
    friend class MeshPart;
    void BindParts();

    ArrayList<MeshPart> m_parts;
    ArrayList<std::shared_ptr<ShaderPass>> m_passes;
    IString m_name;
};

using MeshCollection = ArrayList<Mesh>;

class Model : public GraphicsResource {
public:
    Model(GraphicsDevice* device, MeshCollection&& meshes);
    // Draws every mesh; the matrices are the passes' business.
    void Draw(const MatrixT<float>& world, const MatrixT<float>& view, const MatrixT<float>& projection);
    ArrayList<Mesh>& GetMeshes() { return m_meshes; }

private:
    ArrayList<Mesh> m_meshes;
};

class ModelManager : public GraphicsResourceManager<Model> {
public:
    explicit ModelManager(GraphicsDevice* device) : GraphicsResourceManager<Model>(device) {}

    // Parses the model (its errors propagate and nothing is registered), makes one part per
    // parsed mesh with its buffers and its diffuse and specular maps (read from the model's
    // folder, each file once per build), and registers the model.
    unsigned int LoadModelObjFromFile(const IString& path);
    unsigned int LoadModelObjFromAssetBundle(const AssetBundle& bundle, const IString& path);
    // Releases nothing: the model stays registered until the manager goes.
    void Unload(std::shared_ptr<Model>) override {}
    // Forgets every model (the device's release).
    void Clear()
    {
        m_elements.Clear();
        m_freeIDs.Clear();
    }

private:
    unsigned int Build(const FileWrapper& files, const IString& path);
};

} // namespace Kelvane
