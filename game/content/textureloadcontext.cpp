/*
 * A texture name becomes a path by putting the prefix before it, normalising the result, testing
 * that it stays inside, and joining it to the folder. Set must come before Load, which uses the
 * folder and prefix as they stand at that moment.
 */
#include "content/textureloadcontext.h"

#include <stdexcept>
#include <string>

#include "graphics/graphicsdevice.h"
#include "content/pathutils.h"
#include "utils/kvpath.h"

TextureLoadContext g_textureLoadContext;

// Since this clears mod and skip, a loader that needs either must assign it after this call.
void TextureLoadContext::Set(const Kelvane::IString& folder_, const Kelvane::IString& prefix_)
{
    folder = folder_;
    prefix = prefix_;
    mod = nullptr;
    skip = false;
}

Kelvane::IString TextureLoadContext::AssetPath(const Kelvane::IString& name) const
{
    const std::string& text = name.Str();
    const Kelvane::IString relative = NormalizePath(prefix + Kelvane::IString(text.substr(0, text.find('\0'))));
    // The test runs on the normalised path, prefix included, so it judges the same text that is
    // joined to the folder.
    if (!Kelvane::Path::IsSafeRelativePath(relative)) return Kelvane::IString();
    return Kelvane::Path::Join(folder, relative);
}

void TextureLoadContext::Load(Kelvane::TextureLocation& location, const Kelvane::IString& name, int scale) const
{
    // Comes before the path test, so a bad name raises no error while skip is set.
    if (skip) return;
    const Kelvane::IString path = AssetPath(name);
    if (path.Empty())
        throw std::runtime_error(Kelvane::IString("The texture \"%s\" is not a path inside \"%s\".\n",
                                                  (prefix + name).c_str(), folder.c_str())
                                     .Str());
    location = Kelvane::g_pGraphicsDevice->LoadTextureFromAsset(path, Kelvane::LoadingStyle::AsynchronousWhenAwake, scale);
}

Kelvane::Rect<int, unsigned int> GetTextureSourceRect(const Kelvane::TextureLocation& location)
{
    return Kelvane::g_pGraphicsDevice->GetTextureLocationSourceRect(location);
}
