#pragma once
// The drawing settings that client scripts share (SpriteRender in Lua): one set of sprite
// settings, one source rectangle and one colour for the whole process, read by every scripted
// draw of an atlas area. The block renderer resets them before each scripted block drawing hook.
// Main thread only.
#include <cstdint>

#include "entities/spritevalues.h"
#include "graphics/sprite.h"
#include "type/kvcolor.h"

struct ScriptSpriteSettings {
    SpriteEx ex;
    CutRect source;
    Kelvane::Color colour;

    // What the block renderer sets before each scripted drawing hook: the default settings, an
    // empty rectangle and opaque white.
    void ResetForDrawingHook();
};

// The process's shared settings (at start: default settings, an empty rectangle, colour 0).
ScriptSpriteSettings& SharedScriptSprite();

// Draws the shared source rectangle of the atlas area at (x, y) with the shared colour, and with
// the shared sprite settings when withSettings (placed so that the origin times the scale is the
// offset). Nothing for an area id below 1 or one that names no loaded area, an empty rectangle,
// a position that is not finite, or no graphics device. Throws std::runtime_error off the client's
// main thread or outside a sprite batch (a script drawing outside a render hook).
void DrawScriptSprite(int32_t atlasAreaId, float x, float y, bool withSettings);
