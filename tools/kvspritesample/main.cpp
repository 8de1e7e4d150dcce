// A small program that shows the graphics layer at work: it opens a window, draws a scene of
// sprites (tinted, rotated, blended, through a render target, with debug shapes) and writes the
// frame to a PNG file. With --fps it instead draws the same 10,000 sprites every frame for a
// while and prints the frames per second.
//
//   kvspritesample <out.png>
//   kvspritesample --fps <sprites> <seconds>
//
// It runs from the folder that holds the asset store ("assets"), like the game.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <exception>
#include <string>

#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/rendertarget.h"
#include "graphics/renderthread.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "integrate/app/kvgame.h"

using namespace Kelvane;

namespace {

template <class F>
ImageInfo MakeImage(unsigned width, unsigned height, F colour)
{
    ImageInfo image(width, height, 4);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const Color c = colour(x, y);
            unsigned char* p = reinterpret_cast<unsigned char*>(image.data.Data()) + (size_t(y) * width + x) * 4;
            p[0] = c.red;
            p[1] = c.green;
            p[2] = c.blue;
            p[3] = c.alpha;
        }
    return image;
}

// A white disc whose edge fades out over two pixels.
ImageInfo Ball()
{
    return MakeImage(32, 32, [](unsigned x, unsigned y) {
        const double d = std::sqrt((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5));
        const double a = std::min(1.0, std::max(0.0, (15.0 - d) / 2.0));
        return Color(255, 255, 255, static_cast<int>(a * 255.0 + 0.5));
    });
}

TextureLocation Upload(GraphicsDevice& device, const ImageInfo& image)
{
    return TextureLocation(device.GetTextureManager()->LoadTextureFromImageInfo(image, TextureMagFilter::Nearest,
                                                                                TextureMinFilter::Nearest),
                           false, 1);
}

struct Window {
    Window(unsigned width, unsigned height)
    {
        // Nothing here tests depth or stencil: the window has neither buffer.
        g_gameWindow.SetDepthStencilBits(0, 0);
        g_gameWindow.InitWindow(&queue, "Kelvane sprite sample", width, height, false, Size<unsigned int>(width, height),
                                height);
        g_pGraphicsDevice = new GraphicsDevice();
        g_pGraphicsDevice->Start();
        // Sprites blend by their alpha, in call order, without a depth test.
        g_pGraphicsDevice->GetBlendState()->SetBlend(Blend::SourceAlpha, Blend::InverseSourceAlpha);
        g_pGraphicsDevice->GetDepthStencilState()->SetDepthBufferEnabled(false);
    }
    ~Window()
    {
        g_pGraphicsDevice->OnEnd();
        delete g_pGraphicsDevice;
        g_pGraphicsDevice = nullptr;
    }
    EventQueue queue;
};

void DrawScene(GraphicsDevice& device, Sprite& sprite, RenderTarget& target, const TextureLocation& ball,
               const TextureLocation& checker, const TextureLocation& bar)
{
    const Vector2T<float> noOrigin(0, 0);
    const Vector2T<float> one(1, 1);
    const Rect<int, unsigned> whole;

    // Into the render target: a large checker and a ball, on transparent black.
    target.Bind();
    device.Clear(Color(0, 0, 0, 0));
    sprite.Begin();
    sprite.Draw(checker, Vector2T<float>(0, 0), whole, Color(255, 255, 255, 255), 0.0f, noOrigin, Vector2T<float>(3, 3),
                false, false, 0.0f);
    sprite.Draw(ball, Vector2T<float>(24, 24), whole, Color(255, 200, 40, 255), 0.0f);
    sprite.End();
    target.UnBind();

    device.Clear(Color(20, 24, 40, 255));
    sprite.Begin(Sprite::ByTexture);
    // A grid of tinted balls.
    for (int j = 0; j < 4; ++j)
        for (int i = 0; i < 6; ++i)
            sprite.Draw(ball, Vector2T<float>(12.0f + i * 34.0f, 10.0f + j * 34.0f), whole,
                        Color(80 + i * 30, 255 - j * 50, 120 + (i * j * 7) % 130, 255), 0.0f);
    // Checkers turned about their centres.
    for (int k = 0; k < 5; ++k)
        sprite.Draw(checker, Vector2T<float>(30.0f + k * 50.0f, 190.0f), whole, Color(255, 255, 255, 255),
                    0.35f * float(k), Vector2T<float>(8, 8), Vector2T<float>(2, 2), false, false, 0.0f);
    sprite.End();

    sprite.Begin();
    // The render target's picture, flipped, and a half-transparent bar across everything.
    sprite.Draw(target.GetTexture()->GetTextureLocation(), Vector2T<float>(226, 20), whole, Color(255, 255, 255, 255),
                0.0f, noOrigin, Vector2T<float>(1.25f, 1.25f), true, false, 0.0f);
    sprite.Draw(bar, Vector2T<float>(0, 150), whole, Color(255, 255, 255, 140), 0.0f, noOrigin, Vector2T<float>(5, 2),
                false, false, 0.0f);
    sprite.End();

    device.DrawRectHollow2D(Rect<float, unsigned>(225.5f, 19.5f, 81, 81), Color(255, 255, 0, 255), 0.0f);
    device.DrawLine2D(Vector2T<float>(0.5f, 235.5f), Vector2T<float>(319.5f, 170.5f), Color(0, 255, 200, 255), 0.0f);
    (void)one;
}

int WritePicture(const char* path)
{
    Window window(320, 240);
    GraphicsDevice& device = *g_pGraphicsDevice;
    const TextureLocation ball = Upload(device, Ball());
    const TextureLocation checker = Upload(device, MakeImage(16, 16, [](unsigned x, unsigned y) {
        return ((x / 4 + y / 4) % 2) ? Color(230, 230, 230, 255) : Color(40, 40, 40, 255);
    }));
    const TextureLocation bar = Upload(device, MakeImage(64, 8, [](unsigned x, unsigned) {
        return Color(255 - int(x) * 4, 60, int(x) * 4, 255);
    }));
    RenderTargetManager& targets = *device.GetRenderTargetManager();
    RenderTarget& target = *targets.Get(
        targets.LoadRenderTarget(64, 64, false, 0, DepthFormat::Depth24Stencil8, 0, RenderTargetUsage::DiscardContents));

    device.RenderStart();
    DrawScene(device, *device.GetSprite(), target, ball, checker, bar);
    const ImageInfo frame = device.ReadPixels(0, 0, 320, 240);
    device.Present();
    device.RenderEnd();
    Image::SaveAsPNGToFile(frame, path);
    std::printf("wrote %s (%u draw calls)\n", path, device.GetDrawCalls());
    return 0;
}

// The scene of the frame-rate comparison: count balls at fixed pseudo-random places in an
// 800 x 600 window, drawn again every frame.
int MeasureFrames(int count, double seconds)
{
    Window window(800, 600);
    GraphicsDevice& device = *g_pGraphicsDevice;
    Sprite& sprite = *device.GetSprite();
    const TextureLocation ball = Upload(device, Ball());
    std::vector<Vector2T<float>> places;
    double seed = 12345; // Park-Miller, exact in doubles, as the Lua side computes it
    for (int i = 0; i < count; ++i) {
        seed = std::fmod(seed * 16807.0, 2147483647.0);
        const float x = float(std::fmod(seed, 768.0));
        seed = std::fmod(seed * 16807.0, 2147483647.0);
        places.emplace_back(x, float(std::fmod(seed, 568.0)));
    }
    const Rect<int, unsigned> whole;
    const Color white(255, 255, 255, 255);
    auto frame = [&] {
        device.RenderStart();
        device.Clear(Color(0, 0, 0, 255));
        sprite.Begin();
        for (const Vector2T<float>& p : places) sprite.Draw(ball, p, whole, white, 0.0f);
        sprite.End();
        device.Present();
        device.RenderEnd();
        g_renderThread.ProcessOpQueue();
    };
    using Clock = std::chrono::steady_clock;
    for (int i = 0; i < 10; ++i) frame();
    const Clock::time_point start = Clock::now();
    const std::clock_t startProcessor = std::clock();
    int frames = 0;
    while (std::chrono::duration<double>(Clock::now() - start).count() < seconds) {
        frame();
        ++frames;
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    // Processor time of every thread (the software renderer's too): less moved by other load than
    // the frame rate.
    const double processor = double(std::clock() - startProcessor) / CLOCKS_PER_SEC;
    std::printf("kelvane %d sprites: %.2f ms processor time a frame\n", count, 1000.0 * processor / frames);
    std::printf("kelvane %d sprites: %.1f fps\n", count, frames / elapsed);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    try {
        Game::Start("KvSpriteSample", "Kelvane", true);
        int rc = 2;
        if (argc == 4 && std::strcmp(argv[1], "--fps") == 0) rc = MeasureFrames(std::atoi(argv[2]), std::atof(argv[3]));
        else if (argc == 2) rc = WritePicture(argv[1]);
        else std::fprintf(stderr, "usage: kvspritesample <out.png> | --fps <sprites> <seconds>\n");
        Game::Exit();
        return rc;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvspritesample: %s\n", e.what());
        return 1;
    }
}
