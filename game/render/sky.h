#pragma once
// The sky behind the world and behind the menus: a vertical gradient for the hour and the biome,
// stars at night, the sun by day and the moon by night, drifting clouds, the parallax layers of
// the biome and the band of cave wall seen below the surface. Two skies exist: the menu sky (over
// the menu's own clock, always the forest on the surface) and the game sky (over the client
// world's clock and the environment's biome, fading 16 ticks between biomes).
//
// Update once per client tick of the screen that shows the sky; Draw before the rest of the
// scene with the blend functions SourceAlpha / InverseSourceAlpha. Main thread.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "graphics/sprite.h"

namespace Kelvane {
class GraphicsDevice;
class RenderTarget;
struct ImageInfo;
}
#include "net/envirmentclient.h"

struct BiomeData;

namespace BgpNS {

struct PictureRows;

// What the sky reads from the environment and the world data each tick.
struct SkyEnvironment {
    // Seconds 0..86400 (0 is 06:00).
    int32_t dayTime = 0;
    double windSpeed = 0.0;
    bool isOnWeather = false;
    double weatherRate = 0.0;
    // The ambient light 0.2..1.
    double light = 1.0;
    // Lightning flash 0..0.9375.
    double flash = 0.0;
    // Layer (biome type) ids: "Surface", "Underground", "Nether" and the biomes; prev* the ones
    // faded from while skyFade counts 16 down to 0.
    int32_t background = 0;
    int32_t biome = 0;
    int32_t prevBackground = 0;
    int32_t prevBiome = 0;
    int32_t skyFade = 0;
};

// The camera: top-left pixel and view size in pixels.
struct SkyCamera {
    double x = 0.0;
    double y = 0.0;
    int32_t width = 0;
    int32_t height = 0;
};

// The sky's colours are the client environment's.
using Rgb = EnvirmentNS::SkyRgb;

// The ambient light of the hour (dayTime) for a biome's "dayLight", before weather: 0.2..1.
double AmbientLight(int32_t dayTime, double dayLight);
// The sky gradient of a biome at the hour; menu: no weather darkening.
void SkyColors(const BiomeData& biome, int32_t dayTime, bool isOnWeather, double weatherRate, double flash,
               bool menu, Rgb& top, Rgb& bottom);
// The menu's environment at its clock: the forest on the surface, its light by the hour.
SkyEnvironment MenuSkyEnvironment(int32_t dayTime);

struct Cloud {
    int32_t textureIndex = 0;
    double x = 0.0;
    double y = 0.0;
    int32_t width = 0;
    int32_t height = 0;
    double speed = 0.0;
    bool large = false;
};

struct Star {
    int32_t textureIndex = 0;
    double x = 0.0;
    double y = 0.0;
    double angle = 0.0;
    double spin = 0.0;
    double phase = 0.0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t ticks = 0;
    float scale = 0.5f;
};

class Sky {
public:
    static constexpr int32_t MAX_CLOUDS = 50;
    static constexpr int32_t MAX_STARS = 40;

    explicit Sky(bool menu);
    // Gives the kept gradient's target back to the device.
    ~Sky();
    Sky(const Sky&) = delete;
    Sky& operator=(const Sky&) = delete;

    // Removes every cloud and star; the next update fills the sky again.
    void Reset();
    // One tick: clouds drift and come every 40 ticks, stars turn and twinkle.
    void Update(const SkyEnvironment& environment, const SkyCamera& camera);
    // The whole sky over the view; with limits, only over the view rows limitTop..limitBottom
    // (exclusive) where the caller's later drawing paints the rest opaquely (the sky may still
    // draw more).
    void Draw(int32_t limitTop = 0, int32_t limitBottom = INT32_MAX);
    // The whole sky, then over it what over draws: into the sky's own target with it when the sky
    // is drawn apart, so that one copy puts both into the window, else straight after it.
    void Draw(const std::function<void()>& over);

    bool IsMenu() const { return m_menu; }
    const std::vector<Cloud>& Clouds() const { return m_clouds; }
    const std::vector<Star>& Stars() const { return m_stars; }
    // The gradient colours of the last Draw (or of ComputeGradient).
    Rgb TopColor() const { return m_top; }
    Rgb BottomColor() const { return m_bottom; }
    // The gradient for the current environment, faded between biomes; stored as the colours.
    void ComputeGradient();
    // The stars' alpha and the clouds' colour for an ambient light: stars vanish in full daylight,
    // clouds grey at night.
    static int StarAlpha(double light);
    static Kelvane::Color CloudColor(double light);
    // The centre of the sun (day) or moon (night) for a view width and day time, in pixels.
    static void SunCentre(int32_t viewWidth, int32_t dayTime, double& x, double& y, bool& isSun);
    // Whether Draw paints every pixel of a surface of this size opaquely (its gradient spans the
    // view): a clear before it would only be painted over.
    bool CoversSurface(int32_t width, int32_t height) const;
    // Layers and bands skip their pictures' clear rows and draw their opaque rows unblended (on
    // by default); off, every row is blended. The pixels are the same either way.
    void SetRowSplitting(bool on) { m_splitRows = on; }
    // The menu sky keeps its gradient in a render target while its colours and the view's size
    // hold, and puts it back by copying (on by default): drawn, the gradient costs a window-wide
    // paint every frame. The pixels are the same either way.
    void SetGradientKept(bool on) { m_keepGradient = on; }
    // The menu sky drawn over the whole window goes into a target of its own with no depth or
    // stencil buffer and is copied into the window (on by default): the renderer draws into such
    // a target on its faster paths, and the copy is one of memory. The pixels are the same
    // either way.
    void SetDrawnApart(bool on) { m_drawApart = on; }
    // Frames drawn into the sky's own target (for tests and benchmarks).
    uint64_t FramesDrawnApart() const { return m_framesApart; }
    // Gives the kept gradient's target and the sky's own target back (the next frame makes them
    // again).
    void ForgetKeptGradient();
    // Frames whose gradient was put back from the kept one (for tests and benchmarks).
    uint64_t GradientRestores() const { return m_gradientRestores; }
    // Clouds drawn so far, over all frames (for tests and benchmarks).
    uint64_t CloudsDrawn() const { return m_cloudsDrawn; }
    // Layers drawn from a copy of their picture tinted ahead, over all frames (for tests and
    // benchmarks).
    uint64_t LayersTintedAhead() const { return m_layersTintedAhead; }

    // One tile of a picture: its source rows sy..ey and columns sx..ex drawn at (x, y), twice
    // their size.
    struct Tile {
        float x = 0;
        float y = 0;
        int32_t sx = 0;
        int32_t sy = 0;
        int32_t ex = 0;
        int32_t ey = 0;
    };

    // The band's main tiles as the next draw lays them out.
    struct BandPlan {
        const Kelvane::TextureLocation* main = nullptr;
        int32_t mainId = 0;
        int32_t edgeId = 0;
        int32_t h = 0;
        Kelvane::Color colour;
        std::vector<Tile> tiles;
        int32_t ox = 0;
        int32_t columns = 0;
        // The view rows top..bottom the tiles fill.
        int32_t top = 0;
        int32_t bottom = 0;
        bool drawn = false;
        // The tiles paint every pixel of their rows opaquely.
        bool opaque = false;
    };

    // A parallax layer as the next draw lays it out.
    struct LayerPlan {
        const Kelvane::TextureLocation* picture = nullptr;
        const PictureRows* rows = nullptr;
        // The picture's pixels when the registry keeps them, else null.
        std::shared_ptr<const Kelvane::ImageInfo> pixels;
        int32_t h = 0;
        Kelvane::Color colour;
        std::vector<Tile> tiles;
        // The view rows top..bottom (exclusive) its opaque rows paint across the whole view;
        // none when top >= bottom.
        int32_t opaqueTop = 0;
        int32_t opaqueBottom = 0;
        // The view rows its tiles reach, top..bottom (exclusive).
        int32_t drawnTop = 0;
        int32_t drawnBottom = 0;
    };

    // View rows top..bottom (exclusive).
    struct RowRun {
        int32_t top = 0;
        int32_t bottom = 0;
    };

private:
    // Lays out the band into m_band; false when it draws nothing.
    bool PlanBand(int32_t background, int32_t biome, double alpha);
    // The gradient, stars, sun or moon, clouds and layers: all the sky draws before its band,
    // over the view rows shownTop..shownBottom (exclusive). mayCut: the scissor is the sky's to
    // set, so what a later layer paints over opaquely is not drawn beneath it.
    void DrawBehindBand(Kelvane::GraphicsDevice& device, Kelvane::Sprite& sprite, float z, int32_t shownTop,
                        int32_t shownBottom, bool mayCut);
    // Into m_runs, from the top: the view rows shownTop..shownBottom that layers k.. do not paint
    // opaquely across the view, where what is drawn before layer k shows. Without the scissor, or
    // with row splitting off, all of them.
    void ShownRuns(size_t k, int32_t shownTop, int32_t shownBottom, bool mayCut);
    // The sky's own target for this frame when the whole sky may go there, else none.
    std::shared_ptr<Kelvane::RenderTarget> TargetApart(Kelvane::GraphicsDevice& device, int32_t limitTop,
                                                       int32_t limitBottom);
    // Draw's, over: drawn after the sky, into the same target.
    void DrawWith(int32_t limitTop, int32_t limitBottom, const std::function<void()>* over);
    // Draw's work, into whatever is bound.
    void DrawSky(Kelvane::GraphicsDevice& device, int32_t limitTop, int32_t limitBottom);
    // Whether the gradient may be kept and put back in this frame.
    bool GradientKeepable(Kelvane::GraphicsDevice& device, bool mayCut) const;
    // The kept gradient put back over the runs (m_runs): false, with nothing done, when it was
    // kept for other colours, another size or not over every run. counted: a frame's gradient put
    // back rather than drawn (not so when it was just drawn into the window and kept).
    bool GradientPutBack(Kelvane::GraphicsDevice& device, bool counted = true);
    // Right after the gradient was drawn over the runs: its rows kept.
    void KeepGradient(Kelvane::GraphicsDevice& device);
    // The target the gradient is kept in, made or sized for the view; none when it cannot be made.
    std::shared_ptr<Kelvane::RenderTarget> KeptGradientTarget(Kelvane::GraphicsDevice& device);
    // Drawing into the sky's own target (apart, bound): the gradient over the runs painted into
    // the window in one column, kept, spread across the view inside the kept target and put back
    // into apart. False when that could not be done (apart is bound again either way).
    bool GradientFromColumn(Kelvane::GraphicsDevice& device, Kelvane::RenderTarget& apart, const unsigned int (&corners)[4],
                            float z);
    void DrawTiles(Kelvane::Sprite& sprite, const Kelvane::TextureLocation& picture, const PictureRows& rows,
                   int32_t pictureHeight, const std::vector<Tile>& tiles, const Kelvane::Color& colour, float z);
    // The menu sky's: a layer's picture under its opaque colour as a texture of the sky's own,
    // made or brought up to the colour, to be drawn untinted: the renderer fills untinted texels
    // on faster paths, and each tinted texel is what it computes (the product rounded to the
    // nearest step). False when the layer does not qualify (it keeps its picture and colour).
    bool TintedAhead(const LayerPlan& layer, Kelvane::TextureLocation& picture);
    // Gives the tinted copies' textures back.
    void ForgetTinted();
    void SpawnCloud(bool initial);
    void SpawnStar();
    void DrawStars(Kelvane::Sprite& sprite, float z);
    void DrawSunOrMoon(Kelvane::Sprite& sprite, float z);
    // byRuns: only the texel rows of each cloud that reach the gradient's runs (m_runs).
    void DrawClouds(Kelvane::Sprite& sprite, float z, bool byRuns);
    // Lays out a biome's layers after those planned already.
    void PlanParallaxLayers(int32_t background, int32_t biome, double alpha);
    // Lays out one layer into plan; false when it draws nothing.
    bool PlanParallaxLayer(int32_t background, const BiomeData& biome, size_t layer, double alpha, LayerPlan& plan);
    void DrawBand(Kelvane::Sprite& sprite, int32_t background, int32_t biome, double alpha, float z);

    bool m_menu;
    SkyEnvironment m_env;
    SkyCamera m_camera;
    std::vector<Cloud> m_clouds;
    std::vector<Star> m_stars;
    bool m_initialized = false;
    int32_t m_counter = 0;
    Rgb m_top;
    Rgb m_bottom;
    bool m_splitRows = true;
    // The kept gradient: its target, and the colours and size it was drawn for.
    bool m_keepGradient = true;
    unsigned int m_gradientTarget = 0;
    bool m_gradientValid = false;
    Rgb m_keptTop;
    Rgb m_keptBottom;
    std::vector<RowRun> m_keptRuns;
    uint64_t m_gradientRestores = 0;
    // The sky's own target, its frames drawn there.
    bool m_drawApart = true;
    unsigned int m_apartTarget = 0;
    uint64_t m_framesApart = 0;
    uint64_t m_cloudsDrawn = 0;
    // Tinted copies of the menu's layer pictures: the pixels each was made from (held, so that
    // no other picture takes their place in memory), its colour and its texture.
    struct Tinted {
        std::shared_ptr<const Kelvane::ImageInfo> source;
        Kelvane::Color colour;
        unsigned int texture = 0;
        int scale = 1;
    };
    std::vector<Tinted> m_tinted;
    std::vector<unsigned char> m_tintedPixels;
    uint64_t m_layersTintedAhead = 0;
    BandPlan m_band;
    // The frame's layers in drawing order (the first m_layerCount), kept for their tiles' storage.
    std::vector<LayerPlan> m_layers;
    size_t m_layerCount = 0;
    // The frame's rows left to draw behind a layer, and the rows nearer layers cover; kept for
    // their storage.
    std::vector<RowRun> m_runs;
    std::vector<RowRun> m_covers;
};

} // namespace BgpNS
