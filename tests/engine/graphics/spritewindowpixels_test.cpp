// The same scene of overlapping sprites drawn by the batcher into a window with depth and stencil
// buffers and into one without them: a software renderer fills the second by other paths (upright
// quads as rectangles), and the pixels read back must not differ by a bit.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include <epoxy/gl.h>

#include "graphics/shader.h"
#include "support/kvgraphicstest.h"

using namespace Kelvane;
using GraphicsTest::MakeImage;

namespace {

class SpriteWindowPixelsTest : public GraphicsTest::DeviceTest {
protected:
    void TearDown() override
    {
        GraphicsTest::DeviceTest::TearDown();
        g_gameWindow.SetDepthStencilBits(24, 8);
    }

    // A fresh window with the given buffers, cleared to opaque black.
    void OpenWindow(int depthBits, int stencilBits)
    {
        EndDevice();
        g_gameWindow.SetDepthStencilBits(depthBits, stencilBits);
        GraphicsTest::DeviceTest::SetUp();
    }

    // What the window's depth or stencil attachment is: GL_NONE when it has none.
    static GLint AttachmentType(GLenum attachment)
    {
        GLint type = -1;
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, attachment, GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        return type;
    }

    // The scenes' three pictures: a soft-edged ball, an opaque checker, a fade in colour and alpha.
    struct SceneTextures {
        TextureLocation ball, checker, fade;
    };
    SceneTextures UploadSceneTextures()
    {
        SceneTextures t;
        t.ball = Upload(MakeImage(16, 16, [](unsigned x, unsigned y) {
            const double d = std::sqrt((x - 7.5) * (x - 7.5) + (y - 7.5) * (y - 7.5));
            const double a = std::min(1.0, std::max(0.0, (7.5 - d) / 2.0));
            return Color(255, 220 - int(x) * 5, 40 + int(y) * 10, int(a * 255.0 + 0.5));
        }));
        t.checker = Upload(MakeImage(8, 8, [](unsigned x, unsigned y) {
            return ((x / 2 + y / 2) % 2) ? Color(230, 230, 230, 255) : Color(40, 60, 90, 255);
        }));
        t.fade = Upload(MakeImage(8, 8, [](unsigned x, unsigned y) {
            return Color(int(x) * 30, 255 - int(y) * 30, 128, int(x + y) * 17);
        }));
        return t;
    }

    // Overlapping sprites of every kind: opaque and soft-edged, tinted, half transparent, turned,
    // scaled, flipped, at whole and fractional positions; more than one draw call's worth. Inside
    // the window, or also across its edges (then only at places and scales where no pixel centre
    // falls on a texel's edge, see the test below).
    std::vector<Color> DrawScene(bool acrossEdges, bool ties)
    {
        const SceneTextures scene = UploadSceneTextures();
        const TextureLocation &ball = scene.ball, &checker = scene.checker, &fade = scene.fade;
        const Rect<int, unsigned> whole;
        Sprite& sprite = *device->GetSprite();
        sprite.Begin();
        uint32_t seed = 12345;
        auto next = [&seed](uint32_t range) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % range;
        };
        for (int i = 0; i < 900; ++i) {
            const TextureLocation& texture = i % 7 == 3 ? checker : i % 11 == 5 ? fade : ball;
            const bool tie = ties;
            const float fx = tie && i % 5 == 0 ? 0.5f : i % 5 == 1 ? 0.25f : 0.0f;
            const float fy = tie && i % 6 == 0 ? 0.5f : 0.0f;
            // The largest quad (16 texels at twice, from 8 pixels left of and above its place, not
            // turned) stays within 24 pixels of its place.
            const float x = acrossEdges ? float(next(kWidth + 16)) - 16.0f : float(next(kWidth - 48)) + 24.0f;
            const float y = acrossEdges ? float(next(kHeight + 16)) - 16.0f : float(next(kHeight - 48)) + 24.0f;
            const Color tint = i % 4 == 0   ? Color(255, 255, 255, 255)
                               : i % 4 == 1 ? Color(int(next(256)), int(next(256)), int(next(256)), 255)
                               : i % 4 == 2 ? Color(255, 255, 255, 90 + int(next(160)))
                                            : Color(int(next(256)), 200, int(next(256)), int(next(256)));
            const float angle = i % 9 == 4 && i % 8 != 2 ? 0.3f * float(next(20)) : 0.0f;
            const float scale = i % 8 == 2 ? 2.0f : tie && i % 8 == 6 ? 1.5f : 1.0f;
            sprite.Draw(texture, Vector2T<float>(x + fx, y + fy), whole, tint, angle, Vector2T<float>(4, 4),
                        Vector2T<float>(scale, tie && i % 10 == 7 ? 0.75f : scale), i % 3 == 1, i % 13 == 2, 0.0f);
        }
        sprite.End();
        return Read(0, 0, int(kWidth), int(kHeight));
    }

    // The scene drawn into a window with depth and stencil buffers and into one without.
    void ExpectSamePixels(bool acrossEdges)
    {
        OpenWindow(24, 8);
        EXPECT_NE(AttachmentType(GL_DEPTH), GL_NONE);
        const std::vector<Color> withBuffers = DrawScene(acrossEdges, !acrossEdges);

        OpenWindow(0, 0);
        // The window really has neither buffer, or the faster paths are never taken.
        EXPECT_EQ(AttachmentType(GL_DEPTH), GL_NONE);
        EXPECT_EQ(AttachmentType(GL_STENCIL), GL_NONE);
        const std::vector<Color> withoutBuffers = DrawScene(acrossEdges, !acrossEdges);
        ExpectEqual(withBuffers, withoutBuffers, acrossEdges ? 9 : 5);
    }

    // The scene drawn by the batcher, then recorded as a snapshot and drawn from it: a snapshot
    // neither narrows quads nor lets a renderer take them for rectangles, as all drawing was before.
    void ExpectBatchLikeSnapshot(int depthStencilBits, bool acrossEdges, bool ties)
    {
        OpenWindow(depthStencilBits ? 24 : 0, depthStencilBits ? 8 : 0);
        const std::vector<Color> batched = DrawScene(acrossEdges, ties);
        Sprite& sprite = *device->GetSprite();
        device->Clear(Color(0, 0, 0, 255));
        const unsigned int id = sprite.SnapShotBegin(0);
        DrawScene(acrossEdges, ties);
        sprite.SnapShotEnd();
        device->Clear(Color(0, 0, 0, 255));
        sprite.DrawBySnapShot(id);
        ExpectEqual(batched, Read(0, 0, int(kWidth), int(kHeight)), acrossEdges ? 9 : 5);
    }

    // Opaque white sprites, soft-edged and opaque, turned, scaled, flipped and at fractional
    // places, in three runs of one texture each; the last quad of the first run in the odd colour.
    // Drawn in call order with the pass applied at the flush (Unsorted) or once at Begin, which
    // keeps the pass's own shaders. The pixels, and the program the last draw of the first run
    // used.
    std::vector<Color> DrawWhiteScene(Sprite::SortMode mode, const Color& odd, GLint& firstRunProgram)
    {
        const SceneTextures scene = UploadSceneTextures();
        const TextureLocation &ball = scene.ball, &checker = scene.checker, &fade = scene.fade;
        const Rect<int, unsigned> whole;
        const Color white(255, 255, 255, 255);
        Sprite& sprite = *device->GetSprite();
        device->Clear(Color(0, 0, 0, 255));
        uint32_t seed = 777;
        auto next = [&seed](uint32_t range) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 16) % range;
        };
        const TextureLocation* runs[3] = {&ball, &checker, &fade};
        sprite.Begin(mode);
        for (int run = 0; run < 3; ++run) {
            const int count = run == 0 ? 300 : 60;
            for (int i = 0; i < count; ++i) {
                const float x = float(next(kWidth - 48)) + 24.0f + (i % 5 == 1 ? 0.25f : 0.0f);
                const float y = float(next(kHeight - 48)) + 24.0f;
                const float angle = i % 9 == 4 ? 0.3f * float(next(20)) : 0.0f;
                const float scale = i % 8 == 2 ? 2.0f : 1.0f;
                const bool last = run == 0 && i == count - 1;
                sprite.Draw(*runs[run], Vector2T<float>(x, y), whole, last ? odd : white, angle, Vector2T<float>(4, 4),
                            Vector2T<float>(scale, scale), i % 3 == 1, i % 13 == 2, 0.0f);
            }
            // The runs flush one by one, so the first one's program can be seen.
            sprite.Flush();
            if (run == 0) glGetIntegerv(GL_CURRENT_PROGRAM, &firstRunProgram);
        }
        sprite.End();
        return Read(0, 0, int(kWidth), int(kHeight));
    }

    void ExpectEqual(const std::vector<Color>& withBuffers, const std::vector<Color>& withoutBuffers,
                     size_t tenthsCovered)
    {
        ASSERT_EQ(withBuffers.size(), withoutBuffers.size());
        size_t differing = 0, firstDiffering = 0, covered = 0;
        for (size_t i = 0; i < withBuffers.size(); ++i) {
            const Color& a = withBuffers[i];
            const Color& b = withoutBuffers[i];
            if ((a.red != b.red || a.green != b.green || a.blue != b.blue || a.alpha != b.alpha) && differing++ == 0)
                firstDiffering = i;
            if (a.red != 0 || a.green != 0 || a.blue != 0) ++covered;
        }
        EXPECT_EQ(differing, 0u) << "first at " << firstDiffering % kWidth << "," << firstDiffering / kWidth << ": "
                                 << withBuffers[firstDiffering].ToString().c_str() << " against "
                                 << withoutBuffers[firstDiffering].ToString().c_str();
        // The scene covers most of what it spans, so the comparison is not of two black frames.
        EXPECT_GT(covered, withBuffers.size() * tenthsCovered / 10);
    }
};

TEST_F(SpriteWindowPixelsTest, SpritesInsideTheWindowDrawTheSamePixels) { ExpectSamePixels(false); }

// Without depth and stencil buffers the renderer no longer clips primitives that cross the
// window's edges (it rasterises them whole): only where a pixel centre falls exactly on a texel's
// edge (half-pixel places, scales of 1.5) could that round differently, and those are left out.
TEST_F(SpriteWindowPixelsTest, SpritesAcrossTheEdgesDrawTheSamePixels) { ExpectSamePixels(true); }

// Rectangles and quads narrowed to their visible texels against whole quads as triangles. With
// depth and stencil buffers (the game's targets) no quad is a rectangle, and all of them, ties
// across the edges too, keep their pixels; without them as far as the test above goes.
TEST_F(SpriteWindowPixelsTest, BatchedSpritesDrawWhatTheirSnapshotDraws)
{
    ExpectBatchLikeSnapshot(1, true, true);
    ExpectBatchLikeSnapshot(0, false, true);
    ExpectBatchLikeSnapshot(0, true, false);
}

// Sprites whose colour is opaque white are drawn by a program without the colour multiply, which
// must change no pixel: against the pass's own program (a batch applied at Begin keeps it), in a
// window with depth and stencil buffers and in one without (the renderer's rectangle paths). A
// run with one quad of any other colour keeps the pass's own program.
TEST_F(SpriteWindowPixelsTest, WhiteSpritesDrawTheSamePixelsWithoutTheColour)
{
    struct WhiteCase {
        const char* name;
        Color odd;
        bool untinted;
    };
    const WhiteCase cases[] = {
        {"all white", Color(255, 255, 255, 255), true},
        {"one quad a shade less red", Color(254, 255, 255, 255), false},
        {"one quad a shade less green", Color(255, 254, 255, 255), false},
        {"one quad a shade less blue", Color(255, 255, 254, 255), false},
        {"one quad a shade less opaque", Color(255, 255, 255, 254), false},
    };
    for (int buffers = 0; buffers < 2; ++buffers) {
        OpenWindow(buffers ? 24 : 0, buffers ? 8 : 0);
        SpritePass& pass = device->GetSprite()->GetSpritePass();
        const GLint own =
            GLint(device->GetShaderProgramManager()->GetByShader(pass.GetVertexShader(), pass.GetPixelShader())->GetHandle());
        const GLint untinted = GLint(device->GetShaderProgramManager()
                                         ->GetByShader(pass.GetUntinted().GetVertexShader(),
                                                       pass.GetUntinted().GetPixelShader())
                                         ->GetHandle());
        ASSERT_NE(own, untinted);
        for (const WhiteCase& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (buffers ? ", with buffers" : ", without buffers"));
            GLint atBegin = 0, atFlush = 0;
            const std::vector<Color> reference = DrawWhiteScene(Sprite::ApplyAtBegin, c.odd, atBegin);
            EXPECT_EQ(atBegin, own);
            const std::vector<Color> drawn = DrawWhiteScene(Sprite::Unsorted, c.odd, atFlush);
            EXPECT_EQ(atFlush, c.untinted ? untinted : own);
            ExpectEqual(reference, drawn, 5);
        }
    }
}

} // namespace
