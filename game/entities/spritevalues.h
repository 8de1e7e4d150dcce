#pragma once
// The drawing values that entities carry and scripts read and change: a sprite's scale, rotation
// origin, angle and flips, and an integer source rectangle.
#include <cstdint>

#include "graphics/sprite.h"

// A sprite's scale, rotation origin, angle and flips as scripts set them.
struct SpriteEx {
    float scaleRateX = 1.0f;
    float scaleRateY = 1.0f;
    float rotateX = 0.0f;
    float rotateY = 0.0f;
    float angle = 0.0f;
    bool flipHorizontal = false;
    bool flipVertical = false;

    Kelvane::SpriteExData ToData() const
    {
        Kelvane::SpriteExData data;
        data.scaleRate = Kelvane::Vector2T<float>(scaleRateX, scaleRateY);
        data.origin = Kelvane::Vector2T<float>(rotateX, rotateY);
        data.angle = angle;
        data.flipHorizontal = flipHorizontal;
        data.flipVertical = flipVertical;
        return data;
    }
};

// An integer rectangle: the part of a texture to draw.
struct CutRect {
    int32_t x = 0;
    int32_t y = 0;
    uint32_t width = 0;
    uint32_t height = 0;
};
