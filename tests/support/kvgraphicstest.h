#pragma once
// Graphics tests: a game window with its OpenGL 3.3 core context and a started device whose
// built-in shaders come from the source tree through the asset system; pixels read back from the
// window or from a render target; PNG fixtures and extra shader configurations written below the
// test's asset folder.
#include <gtest/gtest.h>

#include <epoxy/gl.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/renderthread.h"
#include "graphics/sprite.h"
#include "graphics/texturemanager.h"
#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "support/kvtestfiles.h"
#include "support/kvtestpaths.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"

namespace GraphicsTest {

// Opaque colours the drawing tests paint and read back.
inline const Kelvane::Color kBlack(0, 0, 0, 255), kWhite(255, 255, 255, 255), kRed(255, 0, 0, 255),
    kGreen(0, 255, 0, 255), kBlue(0, 0, 255, 255);

// The folder whose files the asset system serves by their relative path.
inline std::filesystem::path AssetFolder() { return KvTest::TempRoot() / "assets"; }

// Serves "Builtin/Shaders" from the source tree and every other path from AssetFolder().
inline void UseShaderAssets()
{
    std::filesystem::create_directories(AssetFolder());
    Kelvane::g_debugConfig.SetDevMode(true);
    Kelvane::AssetManager::ClearSourceMappings();
    const std::string shaders = std::string(KV_TEST_DATA_DIR) + "/../../assets_src/Builtin/Shaders";
    Kelvane::AssetManager::AddSourceMapping("Builtin/Shaders",
                                            Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(shaders)});
    // The engine's default font, where the build takes it from.
    const std::string fonts = std::filesystem::path(KV_DEFAULT_FONT_FILE).parent_path().string();
    Kelvane::AssetManager::AddSourceMapping("Builtin/Fonts", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(fonts)});
    Kelvane::AssetManager::AddSourceMapping("", Kelvane::ArrayList<Kelvane::IString>{Kelvane::IString(AssetFolder().string())});
}

// Writes bytes at an asset path (below AssetFolder()).
inline void WriteAsset(const std::string& assetPath, const std::string& bytes)
{
    KvTest::WriteAll(AssetFolder() / assetPath, bytes);
}

// An RGBA image whose pixel (x, y) is colour(x, y).
template <class F>
Kelvane::ImageInfo MakeImage(unsigned width, unsigned height, F colour)
{
    Kelvane::ImageInfo image(width, height, 4);
    for (unsigned y = 0; y < height; ++y)
        for (unsigned x = 0; x < width; ++x) {
            const Kelvane::Color c = colour(x, y);
            char* p = image.data.Data() + (size_t(y) * width + x) * 4;
            p[0] = static_cast<char>(c.red);
            p[1] = static_cast<char>(c.green);
            p[2] = static_cast<char>(c.blue);
            p[3] = static_cast<char>(c.alpha);
        }
    return image;
}

inline std::string PngBytes(const Kelvane::ImageInfo& image)
{
    Kelvane::Bytes png;
    Kelvane::Image::SaveAsPNGToMemory(image, png);
    return std::string(png.Data(), static_cast<size_t>(png.Count()));
}

inline Kelvane::Color PixelOf(const Kelvane::ImageInfo& image, unsigned x, unsigned y)
{
    const unsigned char* p = reinterpret_cast<const unsigned char*>(image.data.Data()) + (size_t(y) * image.width + x) * 4;
    return Kelvane::Color(p[0], p[1], p[2], p[3]);
}

// Channel by channel within tolerance (alpha too unless ignored).
inline ::testing::AssertionResult Near(const Kelvane::Color& actual, const Kelvane::Color& expected, int tolerance,
                                       bool withAlpha = true)
{
    const int d[4] = {actual.red - expected.red, actual.green - expected.green, actual.blue - expected.blue,
                      withAlpha ? actual.alpha - expected.alpha : 0};
    for (int v : d)
        if (std::abs(v) > tolerance)
            return ::testing::AssertionFailure() << actual.ToString().c_str() << " is not within " << tolerance << " of "
                                                 << expected.ToString().c_str();
    return ::testing::AssertionSuccess();
}

// A window of kWidth x kHeight and a started device, ended and deleted after the test.
class DeviceTest : public ::testing::Test {
protected:
    static constexpr unsigned kWidth = 160;
    static constexpr unsigned kHeight = 128;

    void SetUp() override
    {
        UseShaderAssets();
        Kelvane::g_gameWindow.InitWindow(&m_queue, "graphics test", kWidth, kHeight, false,
                                         Kelvane::Size<unsigned int>(kWidth, kHeight), kHeight);
        device = new Kelvane::GraphicsDevice();
        Kelvane::g_pGraphicsDevice = device;
        device->Start();
        // Sprites blend by their alpha unless a test says otherwise; no depth test.
        device->GetBlendState()->SetBlend(Kelvane::Blend::SourceAlpha, Kelvane::Blend::InverseSourceAlpha);
        device->GetDepthStencilState()->SetDepthBufferEnabled(false);
        device->Clear(Kelvane::Color(0, 0, 0, 255));
    }

    void TearDown() override { EndDevice(); }

    void EndDevice()
    {
        if (device == nullptr) return;
        device->OnEnd();
        delete device;
        device = nullptr;
        Kelvane::g_pGraphicsDevice = nullptr;
    }

    // Pixels of what is being drawn into, rows from the top.
    std::vector<Kelvane::Color> Read(int x, int y, int w, int h)
    {
        const Kelvane::ImageInfo image = device->ReadPixels(x, y, unsigned(w), unsigned(h));
        std::vector<Kelvane::Color> out(size_t(w) * h);
        for (int row = 0; row < h; ++row)
            for (int col = 0; col < w; ++col) out[size_t(row) * w + col] = PixelOf(image, unsigned(col), unsigned(row));
        return out;
    }
    Kelvane::Color Pixel(int x, int y) { return Read(x, y, 1, 1)[0]; }

    // A texture of the image, nearest filtering.
    Kelvane::TextureLocation Upload(const Kelvane::ImageInfo& image)
    {
        const unsigned id = device->GetTextureManager()->LoadTextureFromImageInfo(
            image, Kelvane::TextureMagFilter::Nearest, Kelvane::TextureMinFilter::Nearest);
        return Kelvane::TextureLocation(id, false, 1);
    }

    Kelvane::EventQueue m_queue;
    Kelvane::GraphicsDevice* device = nullptr;
};

} // namespace GraphicsTest
