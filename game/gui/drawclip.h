#pragma once
// DrawClip: while it lives, what the forms draw is kept inside a rectangle of the screen (the
// GUI's pixels, which the window may show scaled): a map or a tree drawn under its form's controls
// stops where they begin. What was batched before is drawn first, unclipped, and what is batched
// inside is drawn before the clip ends. Without a graphics device it does nothing. Main thread.
#include <cstdint>

#include "type/kvrect.h"

class DrawClip {
public:
    DrawClip(int32_t x, int32_t y, int32_t width, int32_t height);
    ~DrawClip();
    DrawClip(const DrawClip&) = delete;
    DrawClip& operator=(const DrawClip&) = delete;

    // The window's pixels that show the GUI's rectangle, for a window that shows the GUI scaled by
    // scale (GUI pixels per window pixel): the edges rounded outward, kept within width x height.
    static Kelvane::Rect<int, unsigned int> WindowPixels(int32_t x, int32_t y, int32_t w, int32_t h, float scale,
                                                         unsigned int windowWidth, unsigned int windowHeight);

private:
    bool m_active = false;
    bool m_savedTest = false;
    Kelvane::Rect<int, unsigned int> m_savedRect;
};
