/*
 * Wraps one texture load in the shared load context, set to "assets" for that call, and turns a
 * std::exception into a logged warning and a false result.
 */
#include "content/assetstexture.h"

#include <exception>

#include "content/textureloadcontext.h"
#include "graphics/graphicsdevice.h"
#include "utils/kvlog.h"

bool LoadAssetsTexture(Kelvane::TextureLocation& location, const char* name, const char* what)
{
    if (Kelvane::g_pGraphicsDevice == nullptr) return false;
    try {
        g_textureLoadContext.Set("assets", "");
        g_textureLoadContext.Load(location, name, 1);
        g_textureLoadContext.Set("", "");
        return true;
    } catch (const std::exception& e) {
        // The throw skipped the clearing above, so it is repeated here.
        g_textureLoadContext.Set("", "");
        Kelvane::Log::Warn("%s %s cannot be loaded: %s", what, name, e.what());
        return false;
    }
}
