#pragma once
// The graphics values and the client that Lua sees, beside those of luavalues.h: texture
// locations and sprite drawing options are pooled values; the integrated client is the engine's.
#include "graphics/graphicsdevice.h"
#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "integrate/app/kvintegratedclient.h"
#include "script/bindings/luavalues.h"

namespace Kelvane {
namespace LuaBind {

KV_LUA_VALUE_CLASS(TextureLocation, "TextureLocation");
KV_LUA_VALUE_CLASS(SpriteExData, "SpriteExData");
KV_LUA_REFERENCE_CLASS(IntegratedClient, "IntegratedClient");

// A script's vector as the engine's drawing takes it: single precision.
inline Vector2T<float> Single(const Vector2T<double>& v) { return Vector2T<float>(ToFloat(v.x), ToFloat(v.y)); }

// The graphics device for drawing from a script: throws while no device is started and on any
// thread but the client's, where OpenGL is not current (lua_graphicsdevice.cpp).
GraphicsDevice& DrawingDevice();
// Throws "<what> can only be used on the client's main thread" on any other thread.
void RequireClientThread(const char* what);

} // namespace LuaBind
} // namespace Kelvane
