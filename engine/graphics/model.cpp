/*
 * Turns parsed Wavefront data into drawable objects and draws them. ModelManager::Build runs the
 * parser, uploads each parsed mesh into its own vertex and index buffer, resolves its texture maps
 * to ids and registers one Model holding a single Mesh with all the parts. Drawing goes down the
 * same chain, from Model to Mesh to an indexed draw per part. Parts hold the raw address of their
 * mesh, and the mesh lists the shader passes of its parts, so both sides have to be updated
 * together.
 */
#include "graphics/model.h"

#include <algorithm>
#include <string>
#include <unordered_map>

#include "core/kvscriptnotify.h"
#include "graphics/graphicsdevice.h"
#include "graphics/modelloader.h"
#include "graphics/shaderpass.h"
#include "graphics/texturecollection.h"
#include "graphics/texturemanager.h"
#include "graphics/vertexbuffer.h"
#include "utils/kvfile.h"
#include "utils/kvfilewrapper.h"

namespace Kelvane {

// ---- MeshPart ----------------------------------------------------------------------------------

MeshPart::MeshPart(VertexBuffer* vertexBuffer, IndexBuffer* indexBuffer, unsigned int primitiveCount)
    : m_vertexBuffer(vertexBuffer), m_indexBuffer(indexBuffer), m_primitiveCount(primitiveCount)
{
}

// The raw pointers are declared before the held ones in the class, so they are read while the
// parameters still own the buffers and the moves come after. Declaring the held members first
// would leave the raw pointers null.
MeshPart::MeshPart(std::shared_ptr<VertexBuffer> vertexBuffer, std::shared_ptr<IndexBuffer> indexBuffer,
                   unsigned int primitiveCount)
    : m_vertexBuffer(vertexBuffer.get()), m_indexBuffer(indexBuffer.get()), m_primitiveCount(primitiveCount),
      m_heldVertexBuffer(std::move(vertexBuffer)), m_heldIndexBuffer(std::move(indexBuffer))
{
}

// Keeps the parent's pass list in step with its parts. The old pass leaves the list only if no
// sibling still uses it, and a null pass is not listed. Without a parent only the part changes;
// BindParts lists the pass once the part is handed to a mesh.
void MeshPart::SetShaderPass(std::shared_ptr<ShaderPass> pass)
{
    if (pass == m_shaderPass) return;
    if (m_shaderPass && m_parent != nullptr) {
        bool usedElsewhere = false;
        for (const MeshPart& other : m_parent->m_parts)
            if (&other != this && other.m_shaderPass == m_shaderPass) usedElsewhere = true;
        if (!usedElsewhere) {
            auto& passes = m_parent->m_passes.Vector();
            auto it = std::find(passes.begin(), passes.end(), m_shaderPass);
            if (it != passes.end()) passes.erase(it);
        }
    }
    m_shaderPass = std::move(pass);
    if (m_shaderPass && m_parent != nullptr && !m_parent->m_passes.Contains(m_shaderPass))
        m_parent->m_passes.Add(m_shaderPass);
}

// ---- Mesh --------------------------------------------------------------------------------------

Mesh::Mesh(GraphicsDevice* device, const ArrayList<MeshPart>& parts) : GraphicsResource(device), m_parts(parts)
{
    BindParts();
}

Mesh::Mesh(GraphicsDevice* device, ArrayList<MeshPart>&& parts) : GraphicsResource(device), m_parts(std::move(parts))
{
    BindParts();
}

Mesh::Mesh(const Mesh& o) : GraphicsResource(o), m_parts(o.m_parts), m_passes(o.m_passes), m_name(o.m_name)
{
    BindParts();
}

Mesh::Mesh(Mesh&& o) noexcept
    : GraphicsResource(o), m_parts(std::move(o.m_parts)), m_passes(std::move(o.m_passes)), m_name(std::move(o.m_name))
{
    // The moved parts still point at o and need the new address.
    BindParts();
}

Mesh& Mesh::operator=(const Mesh& o)
{
    GraphicsResource::operator=(o);
    m_parts = o.m_parts;
    m_passes = o.m_passes;
    m_name = o.m_name;
    BindParts();
    return *this;
}

Mesh& Mesh::operator=(Mesh&& o) noexcept
{
    GraphicsResource::operator=(o);
    m_parts = std::move(o.m_parts);
    m_passes = std::move(o.m_passes);
    m_name = std::move(o.m_name);
    BindParts();
    return *this;
}

// A part's parent is the plain address of a Mesh object, so each constructor and assignment that
// brings parts in has to end here. Otherwise SetShaderPass on a copied part would edit the pass
// list of the mesh it was copied from.
void Mesh::BindParts()
{
    // Passes the parts bring with them are listed, each once.
    for (MeshPart& part : m_parts) {
        part.m_parent = this;
        if (part.m_shaderPass && !m_passes.Contains(part.m_shaderPass)) m_passes.Add(part.m_shaderPass);
    }
}

void Mesh::Draw()
{
    for (MeshPart& part : m_parts) {
        if (part.m_primitiveCount == 0 || part.m_vertexBuffer == nullptr || part.m_indexBuffer == nullptr) continue;
        if (part.m_shaderPass) part.m_shaderPass->Apply();
        TextureCollection* textures = m_pDevice->GetTextureCollection();
        // Id 0 stands for no map; the slot is then left as it is.
        if (part.m_diffuse._id != 0) textures->SetTexture(0, m_pDevice->GetTexture(part.m_diffuse));
        if (part.m_specular._id != 0) textures->SetTexture(1, m_pDevice->GetTexture(part.m_specular));
        m_pDevice->DrawIndexedPrimitives(PrimitiveType::TriangleList, part.m_vertexBuffer, part.m_indexBuffer,
                                         part.m_primitiveCount);
    }
}

// ---- Model -------------------------------------------------------------------------------------

Model::Model(GraphicsDevice* device, MeshCollection&& meshes) : GraphicsResource(device), m_meshes(std::move(meshes))
{
}

void Model::Draw(const MatrixT<float>&, const MatrixT<float>&, const MatrixT<float>&)
{
    for (Mesh& mesh : m_meshes) mesh.Draw();
}

// ---- ModelManager ------------------------------------------------------------------------------

unsigned int ModelManager::LoadModelObjFromFile(const IString& path) { return Build(FileWrapper(), path); }

unsigned int ModelManager::LoadModelObjFromAssetBundle(const AssetBundle& bundle, const IString& path)
{
    return Build(FileWrapper(&bundle), path);
}

unsigned int ModelManager::Build(const FileWrapper& files, const IString& path)
{
    // Parsing comes first, so an error in the model text throws before any buffer or texture is
    // made.
    const ModelLoader::Result result = ModelLoader::LoadObj(files, path);
    const IString folder = File::GetFolderPath(path);
    // Texture ids by full path: two materials that name the same file share one texture.
    std::unordered_map<std::string, unsigned int> loaded;
    TextureManager* textures = m_pDevice->GetTextureManager();

    auto loadMap = [&](const IString& name, const ModelLoader::Material& material) {
        // No map name gives the same default location a new part starts with.
        if (name.Empty()) return TextureLocation();
        const IString texturePath = folder + name;
        auto found = loaded.find(texturePath.Str());
        if (found != loaded.end()) return TextureLocation(found->second, false, 1);
        Bytes data;
        if (!files.Open(texturePath, data))
            ReportAndThrow(IString("Failed to load texture: %s (material \"%s\" at %s)", texturePath.c_str(),
                                   material.name.c_str(), material.source.c_str()));
        const unsigned int id = textures->LoadTextureFromMemory(data);
        loaded.emplace(texturePath.Str(), id);
        return TextureLocation(id, false, 1);
    };

    ArrayList<MeshPart> parts;
    for (const ModelLoader::Mesh& mesh : result.meshes) {
        const unsigned int vertexCount = static_cast<unsigned int>(mesh.vertices.Count());
        const unsigned int indexCount = static_cast<unsigned int>(mesh.indices.Count());
        std::shared_ptr<VertexBuffer> vertices = m_pDevice->GetVertexBufferManager()->Get(
            m_pDevice->GetVertexBufferManager()->LoadVertexBuffer(&VertexPositionNormalTexture::vertexDeclaration,
                                                                  vertexCount, true));
        // A vertex is 32 bytes: three position, three normal and two texture floats of 4 bytes
        // each. 24 vertices make 768 bytes.
        vertices->PlatformSetDataInBytes(0, reinterpret_cast<const unsigned char*>(mesh.vertices.Data()),
                                         vertexCount * 32u, vertexCount, 32, 32, SetDataOption::None);
        std::shared_ptr<IndexBuffer> indices = m_pDevice->GetIndexBufferManager()->Get(
            m_pDevice->GetIndexBufferManager()->LoadIndexBuffer(IndexBuffer::ThirtyTwoBits, indexCount, true));
        indices->PlatformSetDataInBytes(0, reinterpret_cast<const unsigned char*>(mesh.indices.Data()), indexCount * 4u,
                                        indexCount, 4, SetDataOption::None);
        // Three indices make a triangle, so 36 indices give 12 primitives. Passing shared pointers
        // picks the constructor that keeps the buffers alive with the part.
        MeshPart part(vertices, indices, indexCount / 3);
        part.SetDiffuseTexture(loadMap(mesh.material.map_Kd, mesh.material));
        part.SetSpecularTexture(loadMap(mesh.material.map_Ks, mesh.material));
        parts.Add(std::move(part));
    }
    MeshCollection meshes;
    // All parts go into one mesh; the names of the parsed meshes are not carried over.
    meshes.Add(Mesh(m_pDevice, std::move(parts)));
    return Load(std::make_shared<Model>(m_pDevice, std::move(meshes)));
}

} // namespace Kelvane
