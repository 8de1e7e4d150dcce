// The Wavefront reader: faces and their references, triangulation, generated normals, meshes
// closed by objects, groups and material changes, material libraries, and the errors that name
// the file and line of bad input.
#include <gtest/gtest.h>

#include <string>

#include "graphics/modelloader.h"
#include "support/kvtestfiles.h"
#include "support/kvtestutil.h"
#include "utils/kvassetbundle.h"
#include "utils/kvexception.h"

using namespace Kelvane;

namespace {

// Parses OBJ text whose libraries come from a map of path to text.
ModelLoader::Result Parse(const std::string& obj, std::map<std::string, std::string> libraries = {},
                          const char* path = "models/m.obj")
{
    return ModelLoader::ParseObj(obj.data(), obj.size(), path, [libraries](const IString& p, Bytes& out) {
        auto it = libraries.find(p.Str());
        if (it == libraries.end()) return false;
        out.Clear();
        for (char c : it->second) out.Add(c);
        return true;
    });
}

std::vector<unsigned> Indices(const ModelLoader::Mesh& mesh) { return mesh.indices.Vector(); }

const char* kSquare = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\n";

TEST(ModelLoader, QuadBecomesTwoTrianglesWithGeneratedNormal)
{
    const ModelLoader::Result r = Parse(std::string(kSquare) + "o Quad\nf 1 2 3 4\n");
    ASSERT_EQ(r.meshes.Count(), 1);
    EXPECT_EQ(r.meshes[0].name, "Quad");
    EXPECT_EQ(Indices(r.meshes[0]), (std::vector<unsigned>{0, 1, 3, 1, 2, 3}));
    ASSERT_EQ(r.meshes[0].vertices.Count(), 4);
    // (first - second) x (third - second) = (-1,0,0) x (0,1,0) = (0,0,-1).
    for (const auto& v : r.meshes[0].vertices.Vector()) EXPECT_EQ(v.normal, Vector3T<float>(0, 0, -1));
    EXPECT_EQ(r.vertices.Count(), 4);
    EXPECT_EQ(r.indices.Vector(), Indices(r.meshes[0]));
}

TEST(ModelLoader, ReferenceFormsAndRelativeIndexes)
{
    const std::string obj = std::string(kSquare) +
                            "vt 0.25 0.5\nvt 0.75 1\nvn 0 0 1\n"
                            "f 1/1/1 2/2/1 3//1\n"
                            "f -4/-2 -3/-1 -2\n";
    const ModelLoader::Result r = Parse(obj);
    ASSERT_EQ(r.meshes.Count(), 1);
    const auto& v = r.meshes[0].vertices;
    ASSERT_EQ(v.Count(), 6);
    EXPECT_EQ(v[0].textureCoordinate, Vector2T<float>(0.25f, 0.5f));
    EXPECT_EQ(v[1].textureCoordinate, Vector2T<float>(0.75f, 1));
    EXPECT_EQ(v[2].textureCoordinate, Vector2T<float>(0, 0));
    EXPECT_EQ(v[2].normal, Vector3T<float>(0, 0, 1));
    // The second face has no normals: every corner gets the generated one.
    EXPECT_EQ(v[3].position, Vector3T<float>(0, 0, 0));
    EXPECT_EQ(v[4].textureCoordinate, Vector2T<float>(0.75f, 1));
    EXPECT_EQ(v[5].position, Vector3T<float>(1, 1, 0));
    EXPECT_EQ(v[5].normal, Vector3T<float>(0, 0, -1));
    EXPECT_EQ(Indices(r.meshes[0]), (std::vector<unsigned>{0, 1, 2, 3, 4, 5}));
}

TEST(ModelLoader, ConcaveFaceIsCutInsideItsOutline)
{
    // An L: the corner at (1,1) points inwards. Every triangle must lie inside the L, so its
    // area sum equals the L's (3) and no triangle takes the missing top-right square.
    const std::string obj = "v 0 0 0\nv 2 0 0\nv 2 1 0\nv 1 1 0\nv 1 2 0\nv 0 2 0\nf 1 2 3 4 5 6\n";
    const ModelLoader::Result r = Parse(obj);
    ASSERT_EQ(r.meshes.Count(), 1);
    const auto& v = r.meshes[0].vertices;
    const auto idx = Indices(r.meshes[0]);
    ASSERT_EQ(idx.size(), 12u);
    double area = 0;
    for (size_t i = 0; i < idx.size(); i += 3) {
        const auto& a = v[int(idx[i])].position;
        const auto& b = v[int(idx[i + 1])].position;
        const auto& c = v[int(idx[i + 2])].position;
        area += std::abs((b.x - a.x) * (c.y - a.y) - (c.x - a.x) * (b.y - a.y)) / 2;
        const double cx = (a.x + b.x + c.x) / 3, cy = (a.y + b.y + c.y) / 3;
        EXPECT_FALSE(cx > 1 && cy > 1) << "triangle outside the L";
    }
    EXPECT_DOUBLE_EQ(area, 3.0);
}

TEST(ModelLoader, MeshesCloseAtObjectsGroupsAndMaterialChanges)
{
    const std::string mtl = "newmtl red\nKd 1 0 0\nmap_Kd red.png\nnewmtl blue\nKd 0 0 1\nNs 10\nillum 2\n";
    const std::string obj = std::string("mtllib lib.mtl\n") + kSquare +
                            "o Body\nf 1 2 3\nusemtl red\nf 1 3 4\nusemtl blue\nf 2 3 4\n"
                            "g Empty\ng Head\nf 1 2 4\n";
    const ModelLoader::Result r = Parse(obj, {{"models/lib.mtl", mtl}});
    ASSERT_EQ(r.meshes.Count(), 4);
    // Faces before the first material keep the default one; a material stays in use across
    // objects until the next change.
    const char* names[] = {"Body_2", "Body_2", "Body", "Head"};
    const char* materials[] = {"", "red", "blue", "blue"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(r.meshes[i].name, names[i]) << i;
        EXPECT_EQ(r.meshes[i].material.name, materials[i]) << i;
        EXPECT_EQ(r.meshes[i].vertices.Count(), 3) << i;
        EXPECT_EQ(Indices(r.meshes[i]), (std::vector<unsigned>{0, 1, 2})) << i;
    }
    EXPECT_EQ(r.meshes[1].material.map_Kd, "red.png");
    EXPECT_EQ(r.meshes[2].material.Kd[2], 1.0f);
    EXPECT_EQ(r.meshes[2].material.Ns, 10.0f);
    EXPECT_EQ(r.meshes[2].material.illum, 2);
    EXPECT_EQ(r.indices.Vector(), (std::vector<unsigned>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
}

TEST(ModelLoader, MaterialLibraryForms)
{
    const std::string mtl = "# comment\r\nnewmtl\r\nKa 0.5 0.25 1\r\nKd 1 2\r\nd 0.5\r\nNi 1.5\r\n"
                            "map_Ks spec.png\r\nmap_Bump b.png\r\nnewmtl two\rbump c.png";
    ArrayList<ModelLoader::Material> materials;
    ModelLoader::ParseMtl(mtl.data(), mtl.size(), "lib.mtl", materials);
    ASSERT_EQ(materials.Count(), 2);
    EXPECT_EQ(materials[0].name, "none");
    EXPECT_EQ(materials[0].Ka[1], 0.25f);
    // A colour of another form than three values is left alone.
    EXPECT_EQ(materials[0].Kd[0], 0.0f);
    EXPECT_EQ(materials[0].d, 0.5f);
    EXPECT_EQ(materials[0].Ni, 1.5f);
    EXPECT_EQ(materials[0].map_Ks, "spec.png");
    EXPECT_EQ(materials[0].map_bump, "b.png");
    EXPECT_EQ(materials[1].name, "two");
    EXPECT_EQ(materials[1].map_bump, "c.png");
    EXPECT_EQ(materials[1].source, "lib.mtl:9");
}

TEST(ModelLoader, BadInputNamesFileAndLine)
{
    const std::string v = "v 0 0 0\nv 1 0 0\nv 1 1 0\n";
    struct Case {
        std::string obj;
        const char* expected;
    } cases[] = {
        {v + "f 1 2 4\n", "models/m.obj:4: face refers to position 4 of 3"},
        {v + "f 1 2 0\n", "models/m.obj:4: face refers to position 0 of 3"},
        {v + "f 1 2 -4\n", "models/m.obj:4: face refers to position -4 of 3"},
        {v + "f 1/1 2 3\n", "models/m.obj:4: face refers to texture coordinate 1 of 0"},
        {v + "f 1//2 2 3\n", "models/m.obj:4: face refers to normal 2 of 0"},
        {v + "f 1/1/1/1 2 3\n", "models/m.obj:4: invalid face element \"1/1/1/1\""},
        {"v 1 2\n", "models/m.obj:1: a position needs 3 values"},
        {"vt 1\n", "models/m.obj:1: a texture coordinate needs 2 values"},
        {"v 1 x 2\n", "models/m.obj:1: invalid number \"x\""},
        {"v 1 2 1e99\n", "models/m.obj:1: number out of range \"1e99\""},
        {"v 1 2 nan\n", "models/m.obj:1: invalid number \"nan\""},
        {v + "f 1 2 3x\n", "models/m.obj:4: invalid number \"3x\""},
        {v + "f 1 2 99999999999\n", "models/m.obj:4: number out of range \"99999999999\""},
        {"mtllib missing.mtl\n", "models/m.obj:1: cannot read material library models/missing.mtl"},
        {"mtllib ../up.mtl\n", "models/m.obj:1: material library path refused \"../up.mtl\""},
        {"mtllib lib.txt\n", "models/m.obj:1: material library is not a .mtl file: models/lib.txt"},
        {v + "usemtl nothing\nf 1 2 3\n", "models/m.obj:4: material \"nothing\" is not defined"},
        {"mtllib bad.mtl\n", "models/bad.mtl:2: invalid number \"high\""},
        {"mtllib evil.mtl\n", "models/evil.mtl:1: texture path refused \"/etc/passwd\""},
    };
    for (const Case& c : cases) {
        const std::string text = KvTest::ThrownText<Exception>([&] {
            Parse(c.obj, {{"models/bad.mtl", "newmtl a\nNs high\n"}, {"models/evil.mtl", "map_Kd /etc/passwd\n"}});
        });
        EXPECT_EQ(text, c.expected) << c.obj;
    }
}

TEST(ModelLoader, FaceWithTooManyCornersIsRefused)
{
    std::string obj = "v 0 0 0\nf";
    for (unsigned i = 0; i <= ModelLoader::MAX_FACE_CORNERS; ++i) obj += " 1";
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { Parse(obj + "\n"); }),
              "models/m.obj:2: a face has more than 1024 corners");
}

class ModelLoaderFiles : public KvTest::FolderTest {
protected:
    ModelLoaderFiles() : FolderTest("modelloader") {}
};

TEST_F(ModelLoaderFiles, LoadsFromDiskAndBundleAndRefusesWhatHoldsNothing)
{
    const std::string obj = std::string("mtllib crate.mtl\n") + kSquare + "usemtl wood\nf 1 2 3 4\n";
    const std::string mtl = "newmtl wood\nmap_Kd wood.png\n";
    Write("models/crate.obj", obj);
    Write("models/crate.mtl", mtl);
    const ModelLoader::Result disk = ModelLoader::LoadObjFromFileSystem(P("models/crate.obj"));
    ASSERT_EQ(disk.meshes.Count(), 1);
    EXPECT_EQ(disk.meshes[0].material.map_Kd, "wood.png");

    AssetBundle bundle;
    bundle.AddFileData("models/crate.obj", IString(obj));
    bundle.AddFileData("models/crate.mtl", IString(mtl));
    const ModelLoader::Result packed = ModelLoader::LoadObjFromAssetBundle(bundle, "models/crate.obj");
    ASSERT_EQ(packed.meshes.Count(), 1);
    EXPECT_EQ(packed.meshes[0].material.name, "wood");

    Write("empty.obj", "# nothing\n");
    for (const std::string name : {"empty.obj", "absent.obj", "models/crate.mtl"})
        EXPECT_EQ(KvTest::ThrownText<Exception>([&] { ModelLoader::LoadObjFromFileSystem(P(name)); }),
                  "Cannot open .obj file: " + P(name).Str());
}

// A file on disk is read in pieces: lines that straddle two pieces, a line longer than a whole
// piece, a "\r\n" split between them, a lone "\r" ending a piece and a last line without an end
// load as the same text parsed whole.
TEST_F(ModelLoaderFiles, LargeFilesReadInPiecesLoadAsTheirTextParsedWhole)
{
    const size_t piece = 256 * 1024;
    std::string obj = "mtllib crate.mtl\n";
    const char* ends[] = {"\n", "\r\n", "\r"};
    int n = 0;
    auto add = [&](const std::string& line) { obj += line + ends[n++ % 3]; };
    // Pads with a comment so that the text reaches the offset with the end still to come.
    auto padTo = [&](size_t offset, const std::string& end) {
        ASSERT_LT(obj.size() + 2, offset);
        obj += "#" + std::string(offset - obj.size() - 1, 'x') + end;
    };
    for (int i = 0; i < 9000; ++i) add("v " + std::to_string(i % 97) + " " + std::to_string(i * 0.5) + " -1.25e-1");
    padTo(piece - 1, "\r\n");
    ASSERT_EQ(obj.substr(piece - 1, 2), "\r\n");
    add("vt 0.5 0.25");
    add("vn 0 0 1");
    add("usemtl wood");
    for (int i = 1; i + 3 < 9000; i += 2) {
        if (i % 1001 == 0) add("o part" + std::to_string(i));
        add("f " + std::to_string(i) + "/1/1 " + std::to_string(i + 1) + "/1 " + std::to_string(i + 2) + " -" +
            std::to_string(9000 - i - 3));
    }
    // This comment starts within the second piece and runs through the whole third into the fourth.
    ASSERT_LT(obj.size(), piece * 2);
    padTo(4 * piece - 1, "\r");
    ASSERT_EQ(obj[4 * piece - 1], '\r');
    add("o tail");
    add("f 1 2 3");
    // A face too short to make a triangle: its corners belong to no mesh but stay in the model.
    obj += "o last\nf 4 5";
    ASSERT_GT(obj.size(), 4 * piece + 10);
    Write("models/big.obj", obj);
    Write("models/crate.mtl", "newmtl wood\nKd 0.5 0.5 0.5\n");

    const ModelLoader::Result disk = ModelLoader::LoadObjFromFileSystem(P("models/big.obj"));
    const ModelLoader::Result whole = Parse(obj, {{"models/big.mtl", ""}, {"models/crate.mtl", "newmtl wood\nKd 0.5 0.5 0.5\n"}},
                                            "models/big.obj");
    ASSERT_EQ(disk.meshes.Count(), whole.meshes.Count());
    // part1001 (with the faces before it), part3003, part5005, part7007 and tail.
    EXPECT_EQ(disk.meshes.Count(), 5);
    for (int m = 0; m < disk.meshes.Count(); ++m) {
        EXPECT_EQ(disk.meshes[m].name, whole.meshes[m].name) << m;
        EXPECT_EQ(disk.meshes[m].material.name, "wood") << m;
        EXPECT_EQ(Indices(disk.meshes[m]), Indices(whole.meshes[m])) << m;
        ASSERT_EQ(disk.meshes[m].vertices.Count(), whole.meshes[m].vertices.Count()) << m;
    }
    ASSERT_EQ(disk.vertices.Count(), whole.vertices.Count());
    EXPECT_EQ(disk.indices.Vector(), whole.indices.Vector());
    int mismatched = 0;
    for (int i = 0; i < disk.vertices.Count(); ++i) mismatched += disk.vertices[i] == whole.vertices[i] ? 0 : 1;
    EXPECT_EQ(mismatched, 0);
    // The model's lists hold every mesh's vertices in order, its indices moved to match, then the
    // two stray corners.
    int base = 0, at = 0;
    for (const ModelLoader::Mesh& mesh : disk.meshes) {
        for (int i = 0; i < mesh.vertices.Count(); ++i) ASSERT_TRUE(mesh.vertices[i] == disk.vertices[base + i]);
        for (unsigned index : mesh.indices) ASSERT_EQ(index + unsigned(base), disk.indices[at++]);
        base += mesh.vertices.Count();
    }
    EXPECT_EQ(disk.vertices.Count(), base + 2);

    // An error past the pieces' edges names its line.
    obj += "\nf 1 2 9001\n";
    unsigned line = 1;
    for (size_t i = 0; i + 1 < obj.size(); ++i)
        if (obj[i] == '\n' || (obj[i] == '\r' && obj[i + 1] != '\n')) ++line;
    Write("models/bad.obj", obj);
    EXPECT_EQ(KvTest::ThrownText<Exception>([&] { ModelLoader::LoadObjFromFileSystem(P("models/bad.obj")); }),
              P("models/bad.obj").Str() + ":" + std::to_string(line) + ": face refers to position 9001 of 9000");
}

TEST(ModelLoader, DebugMessageListsMeshesAndMaterials)
{
    const ModelLoader::Result r = Parse("v 0 0 0\nv 1 0 0\nv 0 1 0\no Tri\nf 1 2 3\n");
    const std::string text = r.GetDebugMessage().Str();
    EXPECT_NE(text.find("Mesh 0: Tri\n"), std::string::npos);
    EXPECT_NE(text.find("  0: 0, 1, 2\n"), std::string::npos);
    EXPECT_NE(text.find("Illumination: 0\n"), std::string::npos);
}

} // namespace
