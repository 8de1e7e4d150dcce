/*
 * Checks the mesh render system's built-in cube vertex by vertex, and that the system refuses to
 * be built without a graphics device. The geometry is read as plain data, so no device is needed
 * for either test.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <utility>

#include "ecs/kvgameframework.h"
#include "ecs/kvmeshrendersystem.h"
#include "graphics/graphicsdevice.h"
#include "support/kvtestutil.h"

using namespace Kelvane;

// Each face of the cube: six vertices on one side of the unit cube, with that side's outward
// normal, covering its four corners with the four texture corners, one to one.
TEST(MeshRenderSystem, TheCubeHasSixFullFacesWithOutwardNormals)
{
    const MeshRenderSystemWrapper::CubeVertices& cube = MeshRenderSystemWrapper::CubeData();
    // Holds axis and sign of each face's normal. Six distinct pairs at the end prove that no side
    // is missing or drawn twice.
    std::set<std::pair<int, float>> sides;
    for (int face = 0; face < 6; ++face) {
        SCOPED_TRACE(face);
        const Vector3T<float>& n = cube[face * 6].normal;
        const float p0[3] = {cube[face * 6].position.x, cube[face * 6].position.y, cube[face * 6].position.z};
        const float nn[3] = {n.x, n.y, n.z};
        int axis = -1;
        for (int a = 0; a < 3; ++a)
            if (nn[a] != 0) axis = a;
        ASSERT_NE(axis, -1);
        EXPECT_EQ(std::fabs(nn[axis]), 1.0f);
        // For a normal of (0, 0, -1) the axis is 2 and the face must lie at z = -0.5.
        EXPECT_EQ(p0[axis], 0.5f * nn[axis]) << "the normal points away from the centre";
        sides.insert({axis, nn[axis]});
        std::set<std::pair<float, float>> corners, uvs;
        // Six vertices cover four corners, so two corners repeat. With four corners and four
        // texture corners, exactly four distinct pairs means the mapping is one to one.
        std::set<std::string> pairs;
        for (int i = 0; i < 6; ++i) {
            const VertexPositionNormalTexture& v = cube[face * 6 + i];
            EXPECT_EQ(v.normal, n);
            const float p[3] = {v.position.x, v.position.y, v.position.z};
            EXPECT_EQ(p[axis], p0[axis]);
            float ab[2];
            int k = 0;
            for (int a = 0; a < 3; ++a) {
                if (a == axis) continue;
                EXPECT_EQ(std::fabs(p[a]), 0.5f);
                // Keeps the two coordinates that vary within the face, in axis order.
                ab[k++] = p[a];
            }
            corners.insert({ab[0], ab[1]});
            uvs.insert({v.textureCoordinate.x, v.textureCoordinate.y});
            pairs.insert(std::to_string(ab[0]) + std::to_string(ab[1]) + "/" + std::to_string(v.textureCoordinate.x) +
                         std::to_string(v.textureCoordinate.y));
        }
        EXPECT_EQ(corners.size(), 4u);
        EXPECT_EQ(uvs, (std::set<std::pair<float, float>>{{0, 0}, {0, 1}, {1, 0}, {1, 1}}));
        EXPECT_EQ(pairs.size(), 4u) << "a corner always gets the same texture corner";
    }
    EXPECT_EQ(sides.size(), 6u);
}

TEST(MeshRenderSystem, NeedsAGraphicsDevice)
{
    // The expected exception depends on there being no device, so the test stops here if one has
    // been created.
    ASSERT_EQ(g_pGraphicsDevice, nullptr);
    GameFramework framework;
    EXPECT_EQ(KvTest::ThrownText([&] { MeshRenderSystemWrapper system(&framework); }),
              "Mesh render system needs a graphics device");
    EXPECT_EQ(MeshRenderSystemWrapper::GetLightingPass(), nullptr);
}
