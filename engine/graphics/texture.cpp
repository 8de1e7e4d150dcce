/*
 * Turns decoded pixels into GL textures and moves textures through their loading states. Awake
 * decodes a PNG in a task and hands the result to the render thread's operations, while the
 * CreateTextureHandle overloads and SetData lead straight to CreateHandle, which builds the GL
 * texture and marks it Loaded. Creating, updating and resizing bind on whatever unit is active, so
 * they end by marking the device's texture collection dirty and advancing the content version. The
 * visible box and the opaque flag are exact only after a texture is made from RGBA pixels; other
 * changes reset them to the cautious answer.
 */
#include "graphics/texture.h"

#include <algorithm>
#include <exception>
#include <memory>
#include <stdexcept>
#include <vector>

#include <epoxy/gl.h>

#include "graphics/graphicsdevice.h"
#include "graphics/image.h"
#include "graphics/openglhelp.h"
#include "graphics/renderthread.h"
#include "graphics/texturecollection.h"
#include "core/kvscriptnotify.h"
#include "utils/kvassetmanager.h"
#include "utils/kvlog.h"

namespace Kelvane {

// Atomic because textures may be constructed on several threads; the constructor increments before
// reading, so the first key is 1.
std::atomic<unsigned int> ITexture::sSortKey{0};

// ---- ITexture -----------------------------------------------------------------------------------

ITexture::ITexture(GraphicsDevice* device, SurfaceFormat format, unsigned int levelCount)
    : GraphicsResource(device), m_format(format), m_levelCount(levelCount), m_sortKey(++sSortKey)
{
}

// Written out by hand because std::atomic cannot be copied, so a new field must be added here and
// in operator= as well. The copy keeps the source's sort key instead of drawing a new one.
ITexture::ITexture(const ITexture& o)
    : GraphicsResource(o), m_format(o.m_format), m_levelCount(o.m_levelCount), m_targetGL(o.m_targetGL),
      m_minFilter(o.m_minFilter), m_magFilter(o.m_magFilter), m_gcEnabled(o.m_gcEnabled), m_alive(o.m_alive),
      m_idleCount(o.m_idleCount), m_assetSource(o.m_assetSource), m_loadingState(o.m_loadingState.load()),
      m_contentVersion(o.m_contentVersion), m_sortKey(o.m_sortKey)
{
}

ITexture& ITexture::operator=(const ITexture& o)
{
    GraphicsResource::operator=(o);
    m_format = o.m_format;
    m_levelCount = o.m_levelCount;
    m_targetGL = o.m_targetGL;
    m_minFilter = o.m_minFilter;
    m_magFilter = o.m_magFilter;
    m_gcEnabled = o.m_gcEnabled;
    m_alive = o.m_alive;
    m_idleCount = o.m_idleCount;
    m_assetSource = o.m_assetSource;
    m_loadingState.store(o.m_loadingState.load());
    m_contentVersion = o.m_contentVersion;
    m_sortKey = o.m_sortKey;
    return *this;
}

void ITexture::KeepAlive()
{
    if (!Available()) return;
    m_alive = true;
    m_idleCount = 0;
}

// Asking changes the answer: the first call after a use clears the mark and returns -1, and the
// following calls return 1, 2, 3 and so on until KeepAlive resets the count. Call it once per
// collector pass.
int ITexture::CheckAliveForUnload()
{
    if (!Available()) return -1;
    if (m_alive) {
        m_alive = false;
        return -1;
    }
    return ++m_idleCount;
}

// For 100 x 60 the largest side goes 100, 50, 25, 12, 6, 3, 1: six halvings, so 7 levels. Zeros
// are harmless, and three zeros give 1.
unsigned int ITexture::CalculateMipLevels(unsigned int a, unsigned int b, unsigned int c)
{
    unsigned int m = std::max(a, std::max(b, c));
    unsigned int levels = 1;
    while (m > 1) {
        m >>= 1;
        ++levels;
    }
    return levels;
}

// ---- Texture ------------------------------------------------------------------------------------

namespace {
// Must run before SetSizeFields, which divides by both sides.
void CheckTextureSize(unsigned int width, unsigned int height)
{
    if (width == 0 || height == 0 || width > Image::MAX_SIDE || height > Image::MAX_SIDE)
        ReportAndThrow("Invalid texture size: %u x %u (sides from 1 to %u)", width, height, Image::MAX_SIDE);
}

// Creating or resizing a texture binds it on the active unit, behind the collection's back.
void ForgetUnitBindings(GraphicsDevice* device)
{
    // With all slots dirty, the next SetTextures binds them again and so restores the unit that
    // was disturbed.
    if (device != nullptr && device->GetTextureCollection() != nullptr) device->GetTextureCollection()->SetAllDirty();
}
} // namespace

Texture::Texture(GraphicsDevice* device, unsigned int width, unsigned int height) : ITexture(device, 0, 1)
{
    CheckTextureSize(width, height);
    m_targetGL = GL_TEXTURE_2D;
    SetSizeFields(width, height);
}

Texture::Texture(GraphicsDevice* device, unsigned int width, unsigned int height, bool mipmap, SurfaceFormat format,
                 SurfaceType surfaceType)
    : ITexture(device, format, mipmap ? CalculateMipLevels(width, height, 0) : 1), m_surfaceType(surfaceType)
{
    CheckTextureSize(width, height);
    m_targetGL = GL_TEXTURE_2D;
    SetSizeFields(width, height);
}

// Assumes nothing about the content: all texels may be visible and none is known to be opaque. A
// caller that has pixels must therefore scan them after this call, not before.
void Texture::SetSizeFields(unsigned int width, unsigned int height)
{
    m_width = width;
    m_height = height;
    m_visible = TexelBox{0, 0, width, height};
    m_opaque = false;
    m_texelWidth = 1.0f / static_cast<float>(width);
    m_texelHeight = 1.0f / static_cast<float>(height);
}

namespace {
// The box of texels whose alpha is not 0 in width x height RGBA pixels.
Texture::TexelBox VisibleTexels(unsigned int width, unsigned int height, const unsigned char* pixels)
{
    // Starts inside out so that the first visible row sets the left and top edges through min. In
    // a 4 x 4 image whose only visible texels are (1, 2) and (2, 2), the result is x0 = 1, y0 = 2,
    // x1 = 3, y1 = 3.
    Texture::TexelBox box{width, height, 0, 0};
    for (unsigned int y = 0; y < height; ++y) {
        const unsigned char* row = pixels + size_t(y) * width * 4;
        unsigned int first = 0;
        while (first < width && row[size_t(first) * 4 + 3] == 0) ++first;
        if (first == width) continue;
        // Needs no lower bound, because the texel at first is known to have alpha and stops the
        // scan.
        unsigned int last = width - 1;
        while (row[size_t(last) * 4 + 3] == 0) --last;
        box.x0 = std::min(box.x0, first);
        box.x1 = std::max(box.x1, last + 1);
        box.y0 = std::min(box.y0, y);
        // Rows are visited from top to bottom, so the last visible one simply wins.
        box.y1 = y + 1;
    }
    // A visible row makes x1 at least 1, so 0 means none was found; the inside-out box is then
    // replaced by the empty one.
    if (box.x1 == 0) box = Texture::TexelBox{};
    return box;
}

// Whether every texel of width x height RGBA pixels has alpha 255 (none: false).
bool AllOpaque(unsigned int width, unsigned int height, const unsigned char* pixels)
{
    const size_t count = size_t(width) * height;
    for (size_t i = 0; i < count; ++i)
        if (pixels[i * 4 + 3] != 255) return false;
    return count > 0;
}

// A rectangle of RGBA pixels (rows rowLength pixels apart) as packed pixels in the window's byte
// order: blue, green, red, alpha.
std::vector<unsigned char> InWindowOrder(const unsigned char* pixels, unsigned int width, unsigned int height,
                                         unsigned int rowLength)
{
    std::vector<unsigned char> out(size_t(width) * height * 4);
    unsigned char* to = out.data();
    for (unsigned int y = 0; y < height; ++y) {
        // Source rows may be longer than the rectangle. With width 2 and rowLength 5, row 1 starts
        // at byte 20, while the output stays packed at 8 bytes a row.
        const unsigned char* from = pixels + size_t(y) * rowLength * 4;
        for (unsigned int x = 0; x < width; ++x, from += 4, to += 4) {
            to[0] = from[2];
            to[1] = from[1];
            to[2] = from[0];
            to[3] = from[3];
        }
    }
    return out;
}

// Level 0 of the bound texture, as RGBA8 or as a coverage texture (one byte a texel). Colour
// textures are laid out in the window's byte order (blue, green, red, alpha) whatever their source:
// a software renderer then samples them without turning each texel's bytes around, and copies
// between a texture drawn into and the window as memory instead of drawing.
void SpecifyLevel0(bool coverage, unsigned int width, unsigned int height, const unsigned char* pixels)
{
    if (!coverage) {
        // Declared outside the inner condition so that the bytes live until glTexImage2D has
        // copied them. Null pixels allocate storage with undefined content.
        std::vector<unsigned char> ordered;
        if (pixels != nullptr) ordered = InWindowOrder(pixels, width, height, width);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_BGRA,
                     GL_UNSIGNED_BYTE, pixels != nullptr ? ordered.data() : nullptr);
        return;
    }
    glTexImage2D(GL_TEXTURE_2D, 0, GL_R8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RED,
                 GL_UNSIGNED_BYTE, nullptr);
    // Red, green and blue read as 1 and alpha reads the stored byte: 128 samples as (1, 1, 1, 0.5)
    // or so.
    const GLint white[4] = {GL_ONE, GL_ONE, GL_ONE, GL_RED};
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, white);
}
} // namespace

void Texture::CreateTextureHandle(unsigned int width, unsigned int height, const unsigned char* pixels)
{
    // Set before CreateHandle, which reads it to choose the storage format and whether to scan the
    // pixels.
    m_coverage = false;
    CreateHandle(width, height, pixels);
}

void Texture::CreateCoverageTextureHandle(unsigned int width, unsigned int height)
{
    m_coverage = true;
    CreateHandle(width, height, nullptr);
}

// Builds the new GL texture completely before touching the old one, so a failure deletes just the
// new name and leaves the handle, size and loading state as they were.
void Texture::CreateHandle(unsigned int width, unsigned int height, const unsigned char* pixels)
{
    GLuint name = 0;
    try {
        // Checked inside the try block so that a bad size is reported with the same "Failed to
        // create texture" prefix as other causes.
        CheckTextureSize(width, height);
        glGenTextures(1, &name);
        if (name == 0) throw std::runtime_error("Failed to create texture handle");
        glBindTexture(GL_TEXTURE_2D, name);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, OpenGLHelp::GetTextureMagFilterOpenGL(m_magFilter));
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, OpenGLHelp::GetTextureMinFilterOpenGL(m_minFilter));
        SpecifyLevel0(m_coverage, width, height, pixels);
    } catch (const std::exception& e) {
        if (name != 0) glDeleteTextures(1, &name);
        // Needed on failure too: the new texture may have replaced the unit's binding, and
        // deleting a bound texture leaves the unit with none.
        ForgetUnitBindings(m_pDevice);
        ReportAndThrow("Failed to create texture: \n%s", e.what());
    }
    ForgetUnitBindings(m_pDevice);
    if (m_handle != 0 && m_pDevice != nullptr) m_pDevice->DisposeTexture(m_handle, false);
    // The collection compares object and version, so this is how it sees that the same Texture now
    // has another GL name.
    ++m_contentVersion;
    m_handle = name;
    SetSizeFields(width, height);
    if (pixels != nullptr && !m_coverage) {
        m_visible = VisibleTexels(width, height, pixels);
        m_opaque = AllOpaque(width, height, pixels);
    }
    // Comes last, so that Available turns true only once the handle, size and visible box are in
    // place.
    SetLoadingState(LoadingState::Loaded);
}

void Texture::CreateTextureHandle(const ImageInfo& image)
{
    // The product is taken in 64 bits, since 32768 x 32768 x 4 would wrap to 0 in 32 bits and
    // pass. Spare bytes after the pixels are accepted.
    if (image.channelCount != 4 ||
        uint64_t(image.width) * image.height * 4 > static_cast<uint64_t>(image.data.Count()))
        ReportAndThrow("Failed to create texture: \nthe image is not %u x %u RGBA pixels", image.width, image.height);
    CreateTextureHandle(image.width, image.height, reinterpret_cast<const unsigned char*>(image.data.Data()));
}

void Texture::UpdateRegion(unsigned int x, unsigned int y, unsigned int width, unsigned int height,
                           const unsigned char* pixels, unsigned int rowLength)
{
    // The sums are widened for the same reason: x = 4294967295 plus width 2 would wrap to 1 and
    // look as if it fitted.
    if (!Available() || m_handle == 0 || pixels == nullptr || uint64_t(x) + width > m_width ||
        uint64_t(y) + height > m_height || rowLength < width)
        ReportAndThrow("Failed to update texture: the rectangle %u, %u, %u x %u is outside the %u x %u texture", x, y,
                       width, height, m_width, m_height);
    if (width == 0 || height == 0) return;
    // The changed texels are not scanned, so the box and the flag found at creation no longer
    // hold.
    m_visible = TexelBox{0, 0, m_width, m_height};
    m_opaque = false;
    glBindTexture(GL_TEXTURE_2D, m_handle);
    // The coverage bytes below are packed without padding. At GL's default alignment of 4, rows 5
    // bytes wide would be read 8 bytes apart, skewing the image and running past the buffer.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (m_coverage) {
        // The rectangle's alpha bytes, row after row.
        std::vector<unsigned char> alpha(size_t(width) * height);
        for (unsigned int row = 0; row < height; ++row) {
            // pixels is the start of the whole image, so the offset includes x and y, and the 3
            // selects alpha. For x = 2, y = 1, rowLength = 8, the first byte read is (8 + 2) * 4 +
            // 3 = 43.
            const unsigned char* from = pixels + ((size_t(y) + row) * rowLength + x) * 4 + 3;
            unsigned char* to = alpha.data() + size_t(row) * width;
            for (unsigned int i = 0; i < width; ++i) to[i] = from[size_t(i) * 4];
        }
        glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
                        static_cast<GLsizei>(height), GL_RED, GL_UNSIGNED_BYTE, alpha.data());
    } else {
        const std::vector<unsigned char> ordered =
            InWindowOrder(pixels + (size_t(y) * rowLength + x) * 4, width, height, rowLength);
        glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(width),
                        static_cast<GLsizei>(height), GL_BGRA, GL_UNSIGNED_BYTE, ordered.data());
    }
    ForgetUnitBindings(m_pDevice);
    ++m_contentVersion;
}

void Texture::SetData(const ImageInfo& image, unsigned int, unsigned int) { CreateTextureHandle(image); }

// A texture that is not loaded just remembers the size; CreateHandle later sets it again from its
// own arguments.
void Texture::SetSize(unsigned int width, unsigned int height)
{
    CheckTextureSize(width, height);
    SetSizeFields(width, height);
    if (Available()) PlatformUpdateSize();
}

// Gives the existing GL name new storage, so the handle stays valid and nothing goes to disposal.
// Reads the size fields, which SetSize must have stored first.
void Texture::PlatformUpdateSize()
{
    glBindTexture(GL_TEXTURE_2D, m_handle);
    SpecifyLevel0(m_coverage, m_width, m_height, nullptr);
    ForgetUnitBindings(m_pDevice);
    // The pixels are new (undefined until written): no one may take them for the old ones.
    ++m_contentVersion;
}

void Texture::Awake(bool immediately)
{
    if (m_assetSource.Empty()) return;
    LoadingState expected = LoadingState::Disabled;
    // The exchange is one atomic step, so if two threads wake the same texture, one starts the
    // load and the other returns here.
    if (!m_loadingState.compare_exchange_strong(expected, LoadingState::Loading)) return;

    // Keeps the texture alive until the task has run, and requires that a shared_ptr already owns
    // it. The id is captured now too, so the texture has to be registered before it is woken.
    const std::shared_ptr<Texture> self = std::static_pointer_cast<Texture>(shared_from_this());
    const unsigned int id = GetID();
    const IString source = m_assetSource;
    // A texture whose bytes do not decode stays Loading: never drawn, and not retried every frame.
    auto task = [self, id, source, immediately]() {
        ImageInfo image;
        try {
            image = Image::LoadPNG(AssetManager::ReadAsBytes(source), false);
        } catch (const std::exception& e) {
            Log::Error("Cannot load texture %s: %s", source.c_str(), e.what());
            // Lets an immediate load fail in its caller; LoadTextureFromAsset relies on this to
            // unregister the texture. An asynchronous failure ends in the log.
            if (immediately) throw;
            return;
        }
        RenderOpParam op = RenderOpParam::CreateLoadingTextureParam(id, std::move(image));
        op.texture = self;
        if (immediately) g_renderThread.RunOpImmediately(op);
        else g_renderThread.AddOp(std::move(op));
    };
    // With no worker running the decode happens here, and the GL half still waits for the queue.
    g_renderThread.AddTask(task, immediately || !g_renderThread.GetPool().IsRunning());
}

// Deletes at once instead of through the device's disposal, so it needs the GL context's thread.
// Clearing the handle keeps the deleted name from being used again, and the Disabled state is what
// allows Awake to load the texture anew.
void Texture::FreeTextureHandle()
{
    if (m_handle != 0) {
        glDeleteTextures(1, &m_handle);
        m_handle = 0;
        if (!m_assetSource.Empty()) Log::Debug("Free texture: %s", m_assetSource.c_str());
    }
    SetLoadingState(LoadingState::Disabled);
}

// ---- TextureCube --------------------------------------------------------------------------------

TextureCube::TextureCube(GraphicsDevice* device, unsigned int size) : ITexture(device, 0, 1), m_size(size)
{
    m_targetGL = GL_TEXTURE_CUBE_MAP;
}

TextureCube::TextureCube(GraphicsDevice* device, unsigned int size, bool mipmap, SurfaceFormat format)
    : ITexture(device, format, mipmap ? CalculateMipLevels(size, 0, 0) : 1), m_size(size)
{
    m_targetGL = GL_TEXTURE_CUBE_MAP;
}

// The last flag is ignored.
TextureCube::TextureCube(GraphicsDevice* device, unsigned int size, bool mipmap, SurfaceFormat format, bool)
    : TextureCube(device, size, mipmap, format)
{
}

} // namespace Kelvane
