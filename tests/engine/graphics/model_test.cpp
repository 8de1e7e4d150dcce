// Models built from Wavefront files and drawn: a textured cube through an unlit pass and read
// back, textures shared between parts, shader passes listed by their meshes, and a model whose
// texture is missing.
#include <gtest/gtest.h>

#include "graphics/model.h"
#include "graphics/shaderpass.h"
#include "graphics/vertexbuffer.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestutil.h"
#include "utils/kvassetbundle.h"

using namespace Kelvane;
using GraphicsTest::MakeImage;
using GraphicsTest::Near;
using GraphicsTest::kBlack;
using GraphicsTest::kBlue;
using GraphicsTest::kGreen;
using GraphicsTest::kRed;
using GraphicsTest::kWhite;

namespace {

// Differs from the four colours of front.png and from the black background, so a side face drawn
// in the wrong place is recognisable.
const Color kGrey(90, 90, 90, 255);

// A unit cube around the origin. The face at z = -0.5 (the nearest) uses "front", whose corner at
// the top left of the screen takes texture coordinate (0, 0); the other five use "side".
const char* kCube = R"(mtllib cube.mtl
v -0.5 -0.5 -0.5
v 0.5 -0.5 -0.5
v 0.5 0.5 -0.5
v -0.5 0.5 -0.5
v -0.5 -0.5 0.5
v 0.5 -0.5 0.5
v 0.5 0.5 0.5
v -0.5 0.5 0.5
vt 0 1
vt 1 1
vt 1 0
vt 0 0
o Cube
usemtl front
f 1/1 2/2 3/3 4/4
usemtl side
f 5/1 6/2 7/3 8/4
f 1/1 5/2 8/3 4/4
f 2/1 6/2 7/3 3/4
f 4/1 3/2 7/3 8/4
f 1/1 2/2 6/3 5/4
)";
// side.png is named by both materials, as specular map of one and diffuse map of the other, which
// lets a test check that it is shared. "side" has no specular map of its own.
const char* kCubeMaterials = "newmtl front\nmap_Kd front.png\nmap_Ks side.png\nnewmtl side\nmap_Kd side.png\n";

// Gives each test a device, a temporary folder for model files and the "ModelUnlit" shader assets.
// Tests write the models they need themselves, through WriteCube or directly.
class ModelTest : public GraphicsTest::DeviceTest {
protected:
    void SetUp() override
    {
        // The base class sets up first, since the steps below and the tests build on what it
        // provides.
        DeviceTest::SetUp();
        m_dir = KvTest::TestFolder("model");
        // An unlit pass: the diffuse map's colour as it is.
        GraphicsTest::WriteAsset("Builtin/Shaders/ModelUnlit.json", R"({
            "glsl": {"vertexShaderFileName": "ModelUnlit.vert", "pixelShaderFileName": "ModelUnlit.frag"},
            "vertexAttributes": [
              {"name": "a_position", "format": "Vector3", "usage": "Position", "usageIndex": 0},
              {"name": "a_normal", "format": "Vector3", "usage": "Normal", "usageIndex": 0},
              {"name": "a_texcoord", "format": "Vector2", "usage": "TextureCoordinate", "usageIndex": 0}],
            "samplers": [{"name": "u_diffuseMap", "type": "Sampler2D", "textureSlot": 0, "samplerSlot": 0}],
            "constantBuffers": [{"name": "u_matrix", "format": "Matrix", "count": 1}],
            "vertexShaderCBuffers": [0]})");
        // The position is multiplied by u_matrix alone, so a test that sets the identity gets the
        // model's coordinates as clip coordinates. The name u_matrix must match the constant
        // buffer in the JSON above.
        GraphicsTest::WriteAsset("Builtin/Shaders/Glsl/ModelUnlit.vert", R"(#version 330 core
in vec3 a_position;
in vec3 a_normal;
in vec2 a_texcoord;
uniform mat4 u_matrix;
uniform vec2 pos_fix;
out vec2 v_texcoord;
void main()
{
    v_texcoord = a_texcoord;
    vec4 p = u_matrix * vec4(a_position, 1.0);
    gl_Position = vec4(p.x * pos_fix.x, p.y * pos_fix.y, p.z, p.w);
})");
        // No lighting or blending of maps touches the texel, which is why the tests can compare
        // pixels with a tolerance of 0.
        GraphicsTest::WriteAsset("Builtin/Shaders/Glsl/ModelUnlit.frag", R"(#version 330 core
in vec2 v_texcoord;
uniform sampler2D u_diffuseMap;
out vec4 fragColor;
void main() { fragColor = texture(u_diffuseMap, v_texcoord); })");
    }

    // The four files share one folder because the OBJ names its library, and the library its
    // textures, by bare file name.
    void WriteCube()
    {
        KvTest::WriteAll(m_dir / "models/cube.obj", kCube);
        KvTest::WriteAll(m_dir / "models/cube.mtl", kCubeMaterials);
        // Four different texels make a flip or mirroring visible. The screen's top left corner
        // (-0.5, 0.5) takes coordinate (0, 0) and must show red; flipping just the rows would put
        // blue there.
        KvTest::WriteAll(m_dir / "models/front.png", GraphicsTest::PngBytes(MakeImage(2, 2, [](unsigned x, unsigned y) {
                             return y == 0 ? (x == 0 ? kRed : kGreen) : (x == 0 ? kBlue : kWhite);
                         })));
        KvTest::WriteAll(m_dir / "models/side.png",
                         GraphicsTest::PngBytes(MakeImage(1, 1, [](unsigned, unsigned) { return kGrey; })));
    }

    // Error messages quote the path as it was given, so tests build their expected text with this
    // same helper.
    IString Path(const char* rel) const { return IString((m_dir / rel).string()); }

    std::filesystem::path m_dir;
};

TEST_F(ModelTest, TexturedCubeDrawsItsNearestFace)
{
    WriteCube();
    ModelManager& models = *device->GetModelManager();
    const unsigned id = models.LoadModelObjFromFile(Path("models/cube.obj"));
    std::shared_ptr<Model> model = models.Get(id);
    // Both materials belong to the one object "Cube", so they become two parts of a single mesh,
    // in the order the file uses them.
    ASSERT_EQ(model->GetMeshes().Count(), 1);
    ArrayList<MeshPart>& parts = model->GetMeshes()[0].GetParts();
    ASSERT_EQ(parts.Count(), 2);
    // Each four-cornered face is cut into two triangles: one face gives 2 for "front", five give
    // 10 for "side".
    EXPECT_EQ(parts[0].GetPrimitiveCount(), 2u);
    EXPECT_EQ(parts[1].GetPrimitiveCount(), 10u);
    // side.png is read once: the front part's specular map and the side part's diffuse map.
    EXPECT_EQ(parts[0].GetSpecularTexture(), parts[1].GetDiffuseTexture());
    EXPECT_NE(parts[0].GetDiffuseTexture(), parts[1].GetDiffuseTexture());
    // Id 0 stands for no texture, as the "side" material names no specular map.
    EXPECT_EQ(parts[1].GetSpecularTexture()._id, 0u);
    // Three map entries name two files, so two textures are alive.
    EXPECT_EQ(device->GetTextureManager()->LiveCount(), 2);

    auto pass = std::make_shared<ShaderPass>(device, "ModelUnlit");
    // Buffer 0 is u_matrix, the only one the JSON declares. With the identity the cube covers -0.5
    // to 0.5 in clip space, the middle half of the window each way.
    pass->GetConstantBuffers()[0]->SetMatrix(MatrixT<float>::Identity());
    for (MeshPart& part : parts) part.SetShaderPass(pass);
    // The grey face at z = 0.5 covers the same pixels as the front one. Without the depth test,
    // the outcome would depend on draw order and culling.
    device->GetDepthStencilState()->SetDepthBufferEnabled(true);
    device->Clear(kBlack);
    model->Draw(MatrixT<float>::Identity(), MatrixT<float>::Identity(), MatrixT<float>::Identity());

    // The front face spans x 40-119 and y 32-95 of the 160 x 128 window, one texel per quarter.
    EXPECT_TRUE(Near(Pixel(60, 48), kRed, 0, false));
    EXPECT_TRUE(Near(Pixel(100, 48), kGreen, 0, false));
    EXPECT_TRUE(Near(Pixel(60, 80), kBlue, 0, false));
    EXPECT_TRUE(Near(Pixel(100, 80), kWhite, 0, false));
    // This point lies left of the face and the next one below it, so both keep the clear colour.
    EXPECT_TRUE(Near(Pixel(20, 64), kBlack, 0, false));
    EXPECT_TRUE(Near(Pixel(80, 110), kBlack, 0, false));
    // One draw call for each part.
    EXPECT_EQ(device->GetDrawCalls(), 2u);
}

TEST_F(ModelTest, PassesAreListedOncePerMesh)
{
    WriteCube();
    std::shared_ptr<Model> model =
        device->GetModelManager()->Get(device->GetModelManager()->LoadModelObjFromFile(Path("models/cube.obj")));
    Mesh& mesh = model->GetMeshes()[0];
    ArrayList<MeshPart>& parts = mesh.GetParts();
    auto pass = std::make_shared<ShaderPass>(device, "ModelUnlit");
    // Setting a pass on a part also updates the list kept by the mesh that owns it.
    parts[0].SetShaderPass(pass);
    parts[1].SetShaderPass(pass);
    EXPECT_EQ(mesh.GetShaderPasses().Count(), 1);
    // The pass stays listed because parts[1] still uses it; it goes when the last part lets go of
    // it.
    parts[0].SetShaderPass(nullptr);
    EXPECT_EQ(mesh.GetShaderPasses().Count(), 1);
    parts[1].SetShaderPass(nullptr);
    EXPECT_EQ(mesh.GetShaderPasses().Count(), 0);
    // A copied mesh's parts belong to the copy.
    parts[0].SetShaderPass(pass);
    Mesh copy = mesh;
    // If a copied part still pointed at the old mesh, changing its pass would alter the original's
    // list instead of the copy's.
    EXPECT_EQ(&copy.GetParts()[0].GetParent(), &copy);
    EXPECT_EQ(copy.GetShaderPasses().Count(), 1);
    // Unload keeps the model.
    device->GetModelManager()->Unload(model);
    // The same pointer must come back under the same id, so Get still works for a model after
    // Unload.
    EXPECT_EQ(device->GetModelManager()->Get(model->GetID()), model);
}

TEST_F(ModelTest, MissingTextureAndBadModelRegisterNoModel)
{
    WriteCube();
    // Removed after WriteCube so that the OBJ and its library still parse and the texture is the
    // only thing that fails.
    std::filesystem::remove(m_dir / "models/front.png");
    EXPECT_EQ(KvTest::ThrownText([&] { device->GetModelManager()->LoadModelObjFromFile(Path("models/cube.obj")); }),
              "Failed to load texture: " + Path("models/front.png").Str() + " (material \"front\" at " +
                  Path("models/cube.mtl").Str() + ":1)");
    // One position is defined, so reference 1 is valid and 2 is the first to fail.
    KvTest::WriteAll(m_dir / "models/bad.obj", "v 0 0 0\nf 1 2 3\n");
    EXPECT_EQ(KvTest::ThrownText([&] { device->GetModelManager()->LoadModelObjFromFile(Path("models/bad.obj")); }),
              Path("models/bad.obj").Str() + ":2: face refers to position 2 of 1");
    // Neither failure, one while loading a texture and one while parsing, may leave a partly built
    // model registered.
    EXPECT_EQ(device->GetModelManager()->LiveCount(), 0);
}

TEST_F(ModelTest, ModelFromAssetBundleReadsItsTexturesThere)
{
    AssetBundle bundle;
    // The bare names resolve against the OBJ's folder inside the bundle: t.mtl becomes m/t.mtl and
    // t.png becomes m/t.png.
    bundle.AddFileData("m/tri.obj", IString("mtllib t.mtl\nv 0 0 0\nv 1 0 0\nv 0 1 0\nusemtl t\nf 1 2 3\n"));
    bundle.AddFileData("m/t.mtl", IString("newmtl t\nmap_Kd t.png\n"));
    bundle.AddFileData("m/t.png", IString(GraphicsTest::PngBytes(MakeImage(1, 1, [](unsigned, unsigned) { return kRed; }))));
    std::shared_ptr<Model> model =
        device->GetModelManager()->Get(device->GetModelManager()->LoadModelObjFromAssetBundle(bundle, "m/tri.obj"));
    MeshPart& part = model->GetMeshes()[0].GetParts()[0];
    EXPECT_EQ(part.GetPrimitiveCount(), 1u);
    // An assertion, because the next line uses the id to look the texture up and dereferences the
    // result.
    ASSERT_NE(part.GetDiffuseTexture()._id, 0u);
    EXPECT_EQ(device->GetTexture(part.GetDiffuseTexture())->GetWidth(), 1u);
    EXPECT_EQ(part.GetVertexBuffer()->GetVertexCount(), 3u);
}

} // namespace
