// Constant buffers reach their uniforms: uploaded when changed, when the program changed or when
// another buffer went up in between, and refused by name when the program lacks the uniform.
#include <gtest/gtest.h>

#include "graphics/constantbuffer.h"
#include "graphics/shader.h"
#include "support/kvgraphicstest.h"
#include "support/kvtestutil.h"

using namespace Kelvane;

namespace {

// The position uses every uniform, since a linker may drop an unused one, which would then have no
// location to upload to.
const char* kVertex = "#version 330 core\nuniform float u_x;\nuniform float u_y;\nuniform vec3 u_v[2];\n"
                      "void main() { gl_Position = vec4(u_x + u_y + u_v[0].x + u_v[1].y, 0.0, 0.0, 1.0); }\n";
const char* kPixel = "#version 330 core\nout vec4 f;\nvoid main() { f = vec4(1.0); }\n";

class ConstantBufferTest : public GraphicsTest::DeviceTest {
protected:
    ShaderProgram* NewProgram()
    {
        ShaderProgramManager* programs = device->GetShaderProgramManager();
        return programs->Get(programs->Load(kVertex, kPixel)).get();
    }
    static float Value(ShaderProgram* program, const char* name, int element = 0)
    {
        // Room for three floats, because reading a vec3 writes all three even when one is wanted.
        GLfloat v[3] = {};
        glGetUniformfv(program->GetHandle(), program->GetUniformLocation(name) + element, v);
        return v[element == 0 ? 0 : 1];
    }
    // Writes the uniform through OpenGL directly, so the buffer does not learn of it. Whether the
    // value survives the next Apply shows whether that call uploaded.
    static void SetBehind(ShaderProgram* program, const char* name, float value)
    {
        glUseProgram(program->GetHandle());
        glUniform1f(program->GetUniformLocation(name), value);
    }
    static void Apply(ConstantBuffer& buffer, ShaderProgram* program)
    {
        // Uniform uploads go to the program in use, so it has to be made current first.
        glUseProgram(program->GetHandle());
        buffer.ApplyFromProgram(program);
    }
};

TEST_F(ConstantBufferTest, UploadsOnlyWhenSomethingMayHaveChanged)
{
    ShaderProgram* a = NewProgram();
    ShaderProgram* b = NewProgram();
    ConstantBuffer x(device, "u_x", ConstantBufferFormat::Float, 1, {}, {});
    ConstantBuffer y(device, "u_y", ConstantBufferFormat::Float, 1, {}, {});
    x.SetFloat(1.5f);
    Apply(x, a);
    Apply(x, b);
    EXPECT_EQ(Value(b, "u_x"), 1.5f);
    SetBehind(a, "u_x", 9.0f);
    // The buffer's value is unchanged, but it was last applied to b, so it is sent again and
    // replaces the 9.
    Apply(x, a);
    EXPECT_EQ(Value(a, "u_x"), 1.5f) << "another program came in between";

    SetBehind(a, "u_x", 9.0f);
    // Same program, same value and no other buffer in between: the 9 stays.
    Apply(x, a);
    EXPECT_EQ(Value(a, "u_x"), 9.0f) << "nothing changed: nothing sent";
    x.SetFloat(2.5f);
    Apply(x, a);
    EXPECT_EQ(Value(a, "u_x"), 2.5f);

    SetBehind(a, "u_x", 9.0f);
    y.SetFloat(4.0f);
    // Applying y to the same program is enough to make x go up again, although x itself did not
    // change.
    Apply(y, a);
    Apply(x, a);
    EXPECT_EQ(Value(a, "u_x"), 2.5f) << "another buffer went up in between";
    EXPECT_EQ(Value(a, "u_y"), 4.0f);
}

TEST_F(ConstantBufferTest, ArraysAndMissingUniforms)
{
    ShaderProgram* a = NewProgram();
    ConstantBuffer v(device, "u_v", ConstantBufferFormat::Float3, 2, {}, {});
    // Two elements of three floats of 4 bytes make 24, with no padding between them.
    EXPECT_EQ(v.GetBuffer().Count(), 24);
    v.SetVector3(Vector3T<float>(1, 2, 3));
    const float* data = reinterpret_cast<const float*>(v.GetBuffer().Data());
    EXPECT_EQ(data[2], 3.0f);
    // Setting one vector fills the first element only, and the second stays zero.
    EXPECT_EQ(data[3], 0.0f);
    Apply(v, a);
    EXPECT_EQ(Value(a, "u_v"), 1.0f);

    ConstantBuffer missing(device, "u_missing", ConstantBufferFormat::Float, 1, {}, {});
    EXPECT_EQ(KvTest::ThrownText([&] { Apply(missing, a); }), "Cannot apply uniform: u_missing");
    // The second attempt must fail like the first: a refused upload may not be remembered as done.
    EXPECT_EQ(KvTest::ThrownText([&] { Apply(missing, a); }), "Cannot apply uniform: u_missing");
}

TEST_F(ConstantBufferTest, CollectionsTrackTheirFilledSlots)
{
    ConstantBufferCollection slots(device, ShaderStage::Vertex, 16);
    ConstantBuffer b(device, "u_x", ConstantBufferFormat::Float, 1, {}, {});
    slots.SetConstantBuffer(3, &b);
    slots.SetConstantBuffer(3, &b);
    // Slot 3 is bit 3, which is 8. Setting the same buffer twice leaves the mask as it was.
    EXPECT_EQ(slots.GetMask(), 8u);
    slots.SetConstantBuffer(3, nullptr);
    EXPECT_EQ(slots.GetMask(), 0u);
    // With 16 slots the last valid index is 15.
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { slots.SetConstantBuffer(16, &b); }), "invalid vector<T> subscript");
    EXPECT_EQ(KvTest::ThrownText<std::out_of_range>([&] { slots.GetConstantBuffer(0xFFFFFFFFu); }), "invalid vector<T> subscript");
}

} // namespace
