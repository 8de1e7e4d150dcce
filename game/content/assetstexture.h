#pragma once
// One of the game's own pictures (below the "assets" folder), loaded with the texture load
// context set for it and cleared after.
#include "graphics/texture.h"

// False (the reason logged as a warning naming what the picture is for) when there is no device
// or the picture cannot be loaded.
bool LoadAssetsTexture(Kelvane::TextureLocation& location, const char* name, const char* what);
