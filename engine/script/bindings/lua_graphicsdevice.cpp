// GraphicsDevice, TextureManager and FontManager: the device's names and frame statistics, its
// immediate 2-D drawing, loading and measuring textures, and loading fonts. OpenGL is current on
// the client's main thread only, and the font manager belongs to it: a script on any other thread
// (the loading or the world-generation state) is refused before anything reaches them, as is
// drawing while no device is started.
#include <stdexcept>
#include <string>

#include "graphics/fontmanager.h"
#include "graphics/graphicsdevice.h"
#include "integrate/kvintegratedenv.h"
#include "script/bindings/luacatalogue.h"
#include "script/bindings/luagraphicsvalues.h"
#include "script/bindings/luascriptpaths.h"
#include "utils/kvenums.h"

namespace Kelvane {
namespace LuaBind {

void RequireClientThread(const char* what)
{
    if (IntegratedEnv::GetCurrentNetMode() != NetMode::Client)
        throw std::runtime_error(std::string(what) + " can only be used on the client's main thread");
}

GraphicsDevice& DrawingDevice()
{
    if (g_pGraphicsDevice == nullptr || g_pSprite == nullptr)
        throw std::runtime_error("GraphicsDevice is not started");
    RequireClientThread("GraphicsDevice");
    return *g_pGraphicsDevice;
}

namespace {

// The device's names and statistics read as empty and 0 while there is no device.
IString VendorName() { return g_pGraphicsDevice ? g_pGraphicsDevice->GetVendorName() : IString(); }
IString RendererName() { return g_pGraphicsDevice ? g_pGraphicsDevice->GetRendererName() : IString(); }
unsigned DrawCalls() { return g_pGraphicsDevice ? g_pGraphicsDevice->GetDrawCallsLastFrame() : 0u; }
unsigned PrimitiveCount() { return g_pGraphicsDevice ? g_pGraphicsDevice->GetPrimitiveCountLastFrame() : 0u; }

void DrawLine(const Vector2T<double>& from, const Vector2T<double>& to, const Color& color, Opt<float> depth)
{
    DrawingDevice().DrawLine2D(Single(from), Single(to), color, depth);
}
void DrawPoint(const Vector2T<double>& point, const Color& color, Opt<float> depth)
{
    DrawingDevice().DrawPoint2D(Single(point), color, depth);
}
void DrawRect(const RectFloatValue& rect, const Color& color, Opt<float> depth)
{
    DrawingDevice().DrawRect2D(rect, color, depth);
}
void DrawRectHollow(const RectFloatValue& rect, const Color& color, Opt<float> depth)
{
    DrawingDevice().DrawRectHollow2D(rect, color, depth);
}
void Clear(const Color& color) { DrawingDevice().Clear(color); }

TextureLocation LoadTexture(ScriptAssetPath path)
{
    return DrawingDevice().LoadTextureFromAsset(path, LoadingStyle::AsynchronousWhenAwake, 2);
}
RectValue SourceRect(const TextureLocation& location)
{
    return DrawingDevice().GetTextureLocationSourceRect(location);
}

// The font manager belongs to the main thread; it needs no device.
unsigned LoadFont(ScriptAssetPath path, IString name)
{
    RequireClientThread("FontManager");
    return g_fontManager.LoadFontFromAsset(path, name);
}

} // namespace

const MemberList* GraphicsDeviceMembers()
{
    static const MemberList rows{
        Pure(StaticVar<&VendorName>("vendorName")),
        Pure(StaticVar<&RendererName>("rendererName")),
        Pure(StaticVar<&DrawCalls>("drawCalls")),
        Pure(StaticVar<&PrimitiveCount>("primitiveCount")),
        Static<&DrawLine>("drawLine2D", "DrawLine2D"),
        Static<&DrawPoint>("drawPoint2D", "DrawPoint2D"),
        Static<&DrawRect>("drawRect2D", "DrawRect2D"),
        Static<&DrawRectHollow>("drawRectHollow2D", "DrawRectHollow2D"),
        Static<&Clear>("clear", "Clear"),
    };
    return &rows;
}

const MemberList* TextureManagerMembers()
{
    static const MemberList rows{
        Static<&LoadTexture>("load", "LoadTextureFromAsset"),
        Static<&SourceRect>("getSourceRect", "GetTextureLocationSourceRect"),
    };
    return &rows;
}

const MemberList* FontManagerMembers()
{
    static const MemberList rows{Static<&LoadFont>("load", "LoadFontFromAsset")};
    return &rows;
}

} // namespace LuaBind
} // namespace Kelvane
