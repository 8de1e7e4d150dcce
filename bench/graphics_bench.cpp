// The graphics layer against plain OpenGL, in one process on the same context (Mesa's llvmpipe
// under Xvfb: run as `xvfb-run -a -s "-screen 0 1280x1024x24" build/bench/bench_graphics`).
//
// - SpriteBatch_* vs MappedLoop_*: the batcher's cost per sprite (queue, sort by texture, fill
//   and send the vertices, one draw per run) against a plain loop that writes the same vertices
//   into a mapped buffer and issues one draw per texture. Both run with the rasteriser
//   discarding, so what is timed is the processor's work: the sprite code, and on both sides the
//   driver's handling of the draws. Args: sprites, textures.
// - Frame_SpriteBatch vs Frame_HandWrittenGL: a frame of 10,000 32 x 32 sprites (clear, draw,
//   swap) through the batcher, rebuilt every frame, against one draw of the same quads from a
//   buffer filled once.
// - TextureUpload_Engine vs TextureUpload_StbAndTexImage: a 2048 x 2048 PNG decoded and made a
//   texture through the texture manager, against stb's decode and one glTexImage2D.
#include <benchmark/benchmark.h>

#include <epoxy/gl.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "kvbenchgraphics.h"
#include "kvprivatedatafolder.h"
#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/sprite.h"
#include "graphics/texturecollection.h"
#include "graphics/texturemanager.h"
#include "input/kveventqueue.h"
#include "input/kvgamewindow.h"
#include "utils/kvassetmanager.h"
#include "utils/kvdebugconfig.h"

using namespace Kelvane;

namespace {

// The same size goes to the peer's u_size. FramePlaces has the limits 768 and 568 written out,
// which are this size less a 32-pixel sprite (800 - 32, 600 - 32), so a change here must be
// carried over there.
constexpr unsigned kWidth = 800;
constexpr unsigned kHeight = 600;

// One window and device for the whole run.
struct Context {
    Context()
    {
        BenchGraphics::ServeSources();
        device = BenchGraphics::OpenWindowAndDevice(queue, "graphics bench", kWidth, kHeight);
        // Read straight after the device is made and before a Peer can bind its own vertex array,
        // as whatever is bound at this moment is what GiveBackToDevice binds again.
        GLint vao = 0;
        glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        deviceVertexArray = static_cast<GLuint>(vao);
    }
    static Context& Get()
    {
        // Built at the first call, so the window opens when a benchmark first asks for it. Later
        // calls share the same window and device.
        static Context context;
        return context;
    }
    // After plain GL code: the device's vertex array, program and texture units again.
    void GiveBackToDevice()
    {
        // Raw GL calls change these bindings without the device knowing. Code that uses a Peer or
        // binds textures itself has to come through here before the engine draws again.
        glBindVertexArray(deviceVertexArray);
        device->RestoreCurrentProgram();
        device->GetTextureCollection()->SetAllDirty();
    }
    TextureLocation Upload(const ImageInfo& image)
    {
        // The texture stays loaded until the caller passes the location's _id to UnloadByID;
        // Context keeps no list of what it uploaded.
        return TextureLocation(device->GetTextureManager()->LoadTextureFromImageInfo(image, TextureMagFilter::Nearest,
                                                                                     TextureMinFilter::Nearest),
                               false, 1);
    }

    EventQueue queue;
    GraphicsDevice* device = nullptr;
    GLuint deviceVertexArray = 0;
};

// Makes an opaque image of one colour, four bytes a pixel in the order red, green, blue, alpha.
// Pixel i starts at byte i * 4, so a 4 x 4 image ends with bytes 60 to 63.
ImageInfo Solid(unsigned w, unsigned h, unsigned char r, unsigned char g, unsigned char b)
{
    ImageInfo image(w, h, 4);
    for (size_t i = 0; i < size_t(w) * h; ++i) {
        image.data[int(i * 4)] = static_cast<char>(r);
        image.data[int(i * 4 + 1)] = static_cast<char>(g);
        image.data[int(i * 4 + 2)] = static_cast<char>(b);
        image.data[int(i * 4 + 3)] = static_cast<char>(255);
    }
    return image;
}

// A white disc whose edge fades out, as the sample program and the LOVE comparison draw.
ImageInfo Ball()
{
    ImageInfo image(32, 32, 4);
    for (unsigned y = 0; y < 32; ++y)
        for (unsigned x = 0; x < 32; ++x) {
            // Distance from the middle of the image: the pixels run from 0 to 31, so the centre
            // lies between 15 and 16.
            const double d = std::sqrt((x - 15.5) * (x - 15.5) + (y - 15.5) * (y - 15.5));
            // Full opacity up to a distance of 13, none from 15 on, and a straight fade between.
            // At a distance of 14 it is (15 - 14) / 2 = 0.5, stored below as 0.5 * 255 + 0.5 =
            // 128.
            const double a = std::min(1.0, std::max(0.0, (15.0 - d) / 2.0));
            unsigned char* p = reinterpret_cast<unsigned char*>(image.data.Data()) + (size_t(y) * 32 + x) * 4;
            p[0] = p[1] = p[2] = 255;
            p[3] = static_cast<unsigned char>(a * 255.0 + 0.5);
        }
    return image;
}

// ---- plain OpenGL peers -------------------------------------------------------------------------

const char* kPeerVertex = R"(#version 330 core
layout(location = 0) in vec3 a_position;
layout(location = 1) in vec4 a_color;
layout(location = 2) in vec2 a_texcoord;
uniform vec2 u_size;
out vec4 v_color;
out vec2 v_texcoord;
void main()
{
    gl_Position = vec4(a_position.x * 2.0 / u_size.x - 1.0, 1.0 - a_position.y * 2.0 / u_size.y, a_position.z, 1.0);
    v_color = a_color;
    v_texcoord = a_texcoord;
})";
// The texel is multiplied by the vertex colour, so the white the benchmarks pass leaves the
// texture as it is.
const char* kPeerPixel = R"(#version 330 core
in vec4 v_color;
in vec2 v_texcoord;
uniform sampler2D u_texture;
out vec4 fragColor;
void main() { fragColor = texture(u_texture, v_texcoord) * v_color; })";

// The caller owns the returned shader; Peer deletes both of its shaders once the program is
// linked.
GLuint Compile(GLenum stage, const char* source)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    return shader;
}

// A program, a vertex array with the vertex layout, and buffers for the quads.
struct Peer {
    // Needs the context's window to be open already. The vertex buffer gets room for the given
    // number of quads but no contents, while the indices are complete, so a user has only to write
    // vertices, four to a quad.
    explicit Peer(size_t quads)
    {
        program = glCreateProgram();
        const GLuint v = Compile(GL_VERTEX_SHADER, kPeerVertex), p = Compile(GL_FRAGMENT_SHADER, kPeerPixel);
        glAttachShader(program, v);
        glAttachShader(program, p);
        glLinkProgram(program);
        // A shader still attached is only marked for deletion, and goes when the program does.
        glDeleteShader(v);
        glDeleteShader(p);
        glUseProgram(program);
        // glUniform2f sets the value in the current program, so glUseProgram has to come first.
        // The size stays stored in the program, and Use need not set it again.
        glUniform2f(glGetUniformLocation(program, "u_size"), float(kWidth), float(kHeight));
        glGenVertexArrays(1, &vertexArray);
        glBindVertexArray(vertexArray);
        glGenBuffers(1, &vertices);
        glBindBuffer(GL_ARRAY_BUFFER, vertices);
        glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(quads * 4 * sizeof(VertexPositionColorTexture)), nullptr, GL_STREAM_DRAW);
        glEnableVertexAttribArray(0);
        glEnableVertexAttribArray(1);
        glEnableVertexAttribArray(2);
        // These calls record the buffer now bound to GL_ARRAY_BUFFER in the vertex array. The 24
        // bytes are three floats of position (0 to 11), four colour bytes (12 to 15) and two
        // floats of texture coordinates (16 to 23), and must match VertexPositionColorTexture.
        glVertexAttribPointer(0, 3, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(0));
        // GL_TRUE scales the colour bytes to the range 0 to 1, so 255 reaches the shader as 1.0.
        glVertexAttribPointer(1, 4, GL_UNSIGNED_BYTE, GL_TRUE, 24, reinterpret_cast<void*>(12));
        glVertexAttribPointer(2, 2, GL_FLOAT, GL_FALSE, 24, reinterpret_cast<void*>(16));
        std::vector<uint32_t> index(quads * 6);
        for (size_t q = 0; q < quads; ++q) {
            const uint32_t b = uint32_t(q * 4);
            // Two triangles share the diagonal from top-right to bottom-left, in the corner order
            // WriteQuad uses. Quad 1 has b = 4 and gives 4, 5, 6 and 5, 7, 6.
            const uint32_t pattern[6] = {b, b + 1, b + 2, b + 1, b + 3, b + 2};
            std::memcpy(&index[q * 6], pattern, sizeof pattern);
        }
        glGenBuffers(1, &indices);
        // The element buffer binding belongs to the vertex array, so this must happen while
        // vertexArray is bound. Binding the array in Use then brings the indices back with it.
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indices);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, GLsizeiptr(index.size() * 4), index.data(), GL_STATIC_DRAW);
        Context::Get().GiveBackToDevice();
    }
    ~Peer()
    {
        // Deleting the bound vertex array leaves none bound, hence the hand-back to the device at
        // the end.
        glDeleteBuffers(1, &vertices);
        glDeleteBuffers(1, &indices);
        glDeleteVertexArrays(1, &vertexArray);
        glDeleteProgram(program);
        Context::Get().GiveBackToDevice();
    }
    void Use()
    {
        glUseProgram(program);
        glBindVertexArray(vertexArray);
        // u_texture is never set and so keeps its default of 0, which is this unit. Callers bind
        // their texture after Use, so that it lands here. GL_ARRAY_BUFFER is not part of the
        // vertex array, and whoever writes vertices must bind it separately.
        glActiveTexture(GL_TEXTURE0);
    }
    GLuint program = 0, vertexArray = 0, vertices = 0, indices = 0;
};

// The same quad the batcher makes for a plain draw: top-left, top-right, bottom-left, bottom-right.
inline void WriteQuad(VertexPositionColorTexture* v, float x, float y, float w, float h, Color c)
{
    // Positions are in pixels with y pointing down; the peer's vertex shader turns them into clip
    // space. In the 800 x 600 window (0, 0) becomes (-1, 1) and (400, 300) becomes (0, 0).
    v[0].Set(x, y, 0, c, 0, 0);
    v[1].Set(x + w, y, 0, c, 1, 0);
    v[2].Set(x, y + h, 0, c, 0, 1);
    v[3].Set(x + w, y + h, 0, c, 1, 1);
}

// ---- sprites: CPU cost per sprite ---------------------------------------------------------------

struct SpriteSet {
    // Makes the textures and a random but repeatable scatter of sprites. Positions and texture
    // choices are parallel lists indexed by sprite.
    SpriteSet(int count, int textureCount)
    {
        Context& c = Context::Get();
        for (int t = 0; t < textureCount; ++t)
            textures.push_back(c.Upload(Solid(4, 4, static_cast<unsigned char>(t * 3), 128, 200)));
        // The fixed seed gives both benchmarks the same sprites for the same arguments, without
        // which their times could not be compared.
        std::mt19937 random(7);
        for (int i = 0; i < count; ++i) {
            // Leaves 8 pixels at the right and bottom: x runs from 0 to 791 and y from 0 to 591.
            positions.emplace_back(float(random() % (kWidth - 8)), float(random() % (kHeight - 8)));
            which.push_back(int(random() % unsigned(textureCount)));
        }
        // The peer knows the order by texture up front.
        for (int i = 0; i < count; ++i) order.push_back(i);
        // Sorts sprite numbers, not the sprites. With which = {1, 0, 1} the order becomes {1, 0,
        // 2}: texture 0 first, then the two sprites of texture 1 in their original sequence.
        std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return which[size_t(a)] < which[size_t(b)]; });
    }
    ~SpriteSet()
    {
        for (const TextureLocation& t : textures) Context::Get().device->GetTextureManager()->UnloadByID(t._id);
    }
    std::vector<TextureLocation> textures;
    std::vector<Vector2T<float>> positions;
    // For each sprite, its index into textures.
    std::vector<int> which;
    std::vector<int> order;
};

void BM_SpriteBatch(benchmark::State& state)
{
    Context& c = Context::Get();
    SpriteSet set(int(state.range(0)), int(state.range(1)));
    Sprite& sprite = *c.device->GetSprite();
    const Rect<int, unsigned> pixel(0, 0, 1, 1);
    const Color white(255, 255, 255, 255);
    // Primitives are dropped before rasterisation, so no pixel work is timed. It is global state
    // and has to be switched off after the loop, or later benchmarks would draw nothing.
    glEnable(GL_RASTERIZER_DISCARD);
    for (auto _ : state) {
        c.device->RenderStart();
        // The sprites are handed over in their random texture order, so the grouping is left to
        // the batcher and its cost falls inside the timing.
        sprite.Begin(Sprite::ByTexture);
        for (size_t i = 0; i < set.positions.size(); ++i)
            sprite.Draw(set.textures[size_t(set.which[i])], set.positions[i], pixel, white, 0.0f);
        sprite.End();
        // Waits until GL has carried out the commands, so an iteration pays for its own draws and
        // leaves none to the next.
        glFinish();
    }
    glDisable(GL_RASTERIZER_DISCARD);
    state.counters["draws"] = c.device->GetDrawCalls();
    // Inverting the rate gives time per sprite, held in seconds: 10,000 sprites in 1 ms come to
    // 1e-7, which the console prints as 100n.
    state.counters["ns_per_sprite"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                                     benchmark::Counter::kInvert);
}

void BM_MappedLoop(benchmark::State& state)
{
    Context& c = Context::Get();
    SpriteSet set(int(state.range(0)), int(state.range(1)));
    const size_t count = set.positions.size();
    Peer peer(count);
    std::vector<GLuint> names;
    // GL names in the same order as set.textures, so that the values in which index both. Looked
    // up before the loop to keep the engine's look-up out of the peer's time.
    for (const TextureLocation& t : set.textures) names.push_back(c.device->GetTexture(t)->GetHandle());
    const Color white(255, 255, 255, 255);
    int draws = 0;
    glEnable(GL_RASTERIZER_DISCARD);
    for (auto _ : state) {
        peer.Use();
        glBindBuffer(GL_ARRAY_BUFFER, peer.vertices);
        // Invalidating the buffer lets the driver supply fresh storage instead of waiting for
        // earlier draws. The old contents are lost, which is fine because the loop below rewrites
        // every vertex.
        auto* v = static_cast<VertexPositionColorTexture*>(glMapBufferRange(
            GL_ARRAY_BUFFER, 0, GLsizeiptr(count * 4 * sizeof(VertexPositionColorTexture)),
            GL_MAP_WRITE_BIT | GL_MAP_INVALIDATE_BUFFER_BIT));
        for (size_t k = 0; k < count; ++k) {
            // Going through order puts the quads of one texture next to each other in the buffer,
            // which lets a single draw cover them.
            const Vector2T<float>& p = set.positions[size_t(set.order[k])];
            WriteQuad(v + k * 4, p.x, p.y, 1, 1, white);
        }
        // The buffer must be unmapped before the draws below may read from it.
        glUnmapBuffer(GL_ARRAY_BUFFER);
        draws = 0;
        // Each pass draws one run of equal textures. For sorted textures 0, 0, 1 the first run is
        // 0 to 2 with 12 indices at offset 0, the second 2 to 3 with 6 indices at byte 2 * 6 * 4 =
        // 48. The first comparison is of a sprite with itself, so end always moves on and the loop
        // finishes.
        for (size_t start = 0; start < count;) {
            size_t end = start;
            const int t = set.which[size_t(set.order[start])];
            while (end < count && set.which[size_t(set.order[end])] == t) ++end;
            glBindTexture(GL_TEXTURE_2D, names[size_t(t)]);
            glDrawElements(GL_TRIANGLES, GLsizei((end - start) * 6), GL_UNSIGNED_INT,
                           reinterpret_cast<void*>(start * 6 * sizeof(uint32_t)));
            ++draws;
            start = end;
        }
        glFinish();
    }
    glDisable(GL_RASTERIZER_DISCARD);
    c.GiveBackToDevice();
    state.counters["draws"] = draws;
    state.counters["ns_per_sprite"] = benchmark::Counter(double(state.range(0)), benchmark::Counter::kIsIterationInvariantRate |
                                                                                     benchmark::Counter::kInvert);
}

// Registers six pairs, read back as range(0) for sprites and range(1) for textures. Both
// benchmarks use this list, so their rows match one to one.
void SpriteArgs(benchmark::internal::Benchmark* b)
{
    for (int n : {10000, 100000})
        for (int t : {1, 8, 64}) b->Args({n, t});
    b->Unit(benchmark::kMillisecond);
}
BENCHMARK(BM_SpriteBatch)->Apply(SpriteArgs);
BENCHMARK(BM_MappedLoop)->Apply(SpriteArgs);

// ---- a frame of 10,000 sprites ------------------------------------------------------------------

constexpr int kFrameSprites = 10000;

std::vector<Vector2T<float>> FramePlaces()
{
    std::vector<Vector2T<float>> places;
    double seed = 12345;
    for (int i = 0; i < kFrameSprites; ++i) {
        // A multiplicative generator worked in doubles: the product stays below 2^46, so it is
        // exact and the places are the same in every run. The first step gives 12345 * 16807 =
        // 207482415, and the remainder by 768 makes the first x 303.
        seed = std::fmod(seed * 16807.0, 2147483647.0);
        const float x = float(std::fmod(seed, 768.0));
        seed = std::fmod(seed * 16807.0, 2147483647.0);
        places.emplace_back(x, float(std::fmod(seed, 568.0)));
    }
    return places;
}

void BM_Frame_SpriteBatch(benchmark::State& state)
{
    Context& c = Context::Get();
    const TextureLocation ball = c.Upload(Ball());
    const std::vector<Vector2T<float>> places = FramePlaces();
    Sprite& sprite = *c.device->GetSprite();
    const Rect<int, unsigned> whole;
    const Color white(255, 255, 255, 255);
    for (auto _ : state) {
        c.device->RenderStart();
        c.device->Clear(Color(0, 0, 0, 255));
        sprite.Begin();
        for (const Vector2T<float>& p : places) sprite.Draw(ball, p, whole, white, 0.0f);
        sprite.End();
        c.device->Present();
        c.device->RenderEnd();
    }
    c.device->GetTextureManager()->UnloadByID(ball._id);
    // One frame per iteration, so the rate is frames per second: 10 ms a frame shows as 100.
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Frame_HandWrittenGL(benchmark::State& state)
{
    Context& c = Context::Get();
    const TextureLocation ball = c.Upload(Ball());
    const GLuint texture = c.device->GetTexture(ball)->GetHandle();
    const std::vector<Vector2T<float>> places = FramePlaces();
    Peer peer(places.size());
    std::vector<VertexPositionColorTexture> quads(places.size() * 4);
    // The quads are built and sent once, before the timing. The loop only clears, draws and swaps,
    // a lower bound for the batcher, which refills its vertices each frame.
    for (size_t i = 0; i < places.size(); ++i) WriteQuad(&quads[i * 4], places[i].x, places[i].y, 32, 32, Color(255, 255, 255, 255));
    glBindBuffer(GL_ARRAY_BUFFER, peer.vertices);
    glBufferSubData(GL_ARRAY_BUFFER, 0, GLsizeiptr(quads.size() * sizeof(VertexPositionColorTexture)), quads.data());
    for (auto _ : state) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        peer.Use();
        glBindTexture(GL_TEXTURE_2D, texture);
        glDrawElements(GL_TRIANGLES, GLsizei(places.size() * 6), GL_UNSIGNED_INT, nullptr);
        // Swaps through the window itself, so that none of the device's own end-of-frame work
        // counts against the plain GL side.
        g_gameWindow.SwapBuffers();
    }
    // The device gets its state back before its texture manager is used again.
    c.GiveBackToDevice();
    c.device->GetTextureManager()->UnloadByID(ball._id);
    state.counters["fps"] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

// Wall-clock time, because llvmpipe rasterises on worker threads whose work the main thread's CPU
// time would miss.
BENCHMARK(BM_Frame_SpriteBatch)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();
BENCHMARK(BM_Frame_HandWrittenGL)->Unit(benchmark::kMillisecond)->MinTime(3.0)->UseRealTime();

// ---- texture upload -----------------------------------------------------------------------------

const Bytes& BigPng()
{
    // Encoded once, at the first call. Both upload benchmarks call this before their loops, so
    // making the PNG is never timed and both decode the same bytes.
    static const Bytes png = [] {
        ImageInfo image(2048, 2048, 4);
        unsigned char* p = reinterpret_cast<unsigned char*>(image.data.Data());
        for (unsigned y = 0; y < 2048; ++y)
            for (unsigned x = 0; x < 2048; ++x, p += 4) {
                // The products wrap at 32 bits and the shift keeps the top five, giving 0 to 31; x
                // = 1, y = 0 gives 19. This breaks up the red channel, so the file is not just
                // smooth gradients.
                const unsigned noise = (x * 2654435761u ^ y * 40503u) >> 27;
                // At the right edge x / 8 reaches 255, and adding noise wraps round in the byte:
                // 255 + 31 is stored as 30.
                p[0] = static_cast<unsigned char>(x / 8 + noise);
                p[1] = static_cast<unsigned char>(y / 8);
                p[2] = static_cast<unsigned char>((x + y) / 16);
                p[3] = 255;
            }
        Bytes out;
        Image::SaveAsPNGToMemory(image, out);
        return out;
    }();
    return png;
}

void BM_TextureUpload_Engine(benchmark::State& state)
{
    Context& c = Context::Get();
    const Bytes& png = BigPng();
    TextureManager& textures = *c.device->GetTextureManager();
    for (auto _ : state) {
        const unsigned id = textures.LoadTextureFromMemory(png);
        glFinish();
        // Unloading is timed too, as the peer's glDeleteTextures is.
        textures.UnloadByID(id);
        c.device->RenderEnd(); // the disposed texture goes at the end of the next frame
        c.device->RenderEnd();
    }
    state.counters["png_bytes"] = png.Count();
}

void BM_TextureUpload_StbAndTexImage(benchmark::State& state)
{
    Context& c = Context::Get();
    const Bytes& png = BigPng();
    for (auto _ : state) {
        int w = 0, h = 0, n = 0;
        // The final 4 asks for RGBA whatever the file holds, matching the format given to
        // glTexImage2D; n receives the file's own channel count.
        unsigned char* pixels =
            stbi_load_from_memory(reinterpret_cast<const unsigned char*>(png.Data()), png.Count(), &w, &h, &n, 4);
        GLuint name = 0;
        glGenTextures(1, &name);
        glBindTexture(GL_TEXTURE_2D, name);
        // Fills level 0 only, with no mipmaps. GL copies the pixels during the call, so they can
        // be freed afterwards.
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        glFinish();
        glDeleteTextures(1, &name);
        stbi_image_free(pixels);
    }
    // The loop bound textures behind the device's back, so its texture units have to be set up
    // again.
    c.GiveBackToDevice();
}

BENCHMARK(BM_TextureUpload_Engine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TextureUpload_StbAndTexImage)->Unit(benchmark::kMillisecond);

} // namespace
