#pragma once
// A small 2-D bone figure for the menus: BoneObject, a tree of sprite parts (BonePart), each
// turned about a pivot and hung from a point of its parent, drawn back to front; and
// PlayerNS::Bone, the posable human figure the character creation builds from a skin to preview
// it. The in-game players and NPCs use the skeletons of entities/skeleton.h instead.
// Main thread; the caller has begun the sprite batch.
#include <array>
#include <cstdint>
#include <vector>

#include "graphics/texture.h"

struct Skin;

struct BonePart {
    struct Layer {
        Kelvane::TextureLocation texture;
        int32_t colour = -1; // 0xAABBGGRR, -1 white
    };
    struct Point {
        double x = 0, y = 0, rotatedX = 0, rotatedY = 0, placedX = 0, placedY = 0;
    };
    struct Joint {
        int32_t pointIndex = 0, childIndex = 0, childPointIndex = 0;
        uint8_t addParentAngle = 0, useRotatedPoint = 0;
    };

    virtual ~BonePart() = default;

    std::array<Layer, 4> layers;
    std::vector<Point> points;
    std::vector<Joint> joints;
    double x = 0, y = 0;
    double pivotX = 0, pivotY = 0;
    double centreX = 0, centreY = 0;
    int32_t width = 0, height = 0;
    double angle = 0, totalAngle = 0;
    int32_t offsetX = 0, offsetY = 0;
    int32_t cellWidth = 0, cellHeight = 0;
    int32_t cell = 0;
    int32_t cellSpan = 1;
    int32_t pivotPoint = -1;
    uint8_t mirror = 0; // drawn mirrored
    uint8_t hidden = 0; // neither updated nor drawn
};

class BoneObject {
public:
    virtual ~BoneObject() = default;

    // Appends a part with layer 0 the texture (white), no points or joints; returns its index.
    int32_t AddPart(const Kelvane::TextureLocation& texture, int32_t width, int32_t height, int32_t offsetX,
                    int32_t offsetY, int32_t cellWidth, int32_t cellHeight, int32_t cell);
    // Places every part from the root at (x + rootOffsetX, y + rootOffsetY). Joints naming no part
    // or point are skipped.
    void Update();
    // Draws the parts from the last to the first, the camera's corner subtracted.
    void Draw(double cameraX, double cameraY) const;

    std::vector<BonePart> parts;
    int32_t rootIndex = 0;
    double x = 0, y = 0;
    int32_t rootOffsetX = 0, rootOffsetY = 0;
    uint8_t mirror = 0;

private:
    void UpdatePart(int32_t index, int32_t parentPoint, bool addParentAngle, double px, double py, double inherited,
                    int32_t depth);
};

namespace PlayerNS {

// The character creation's figure: eleven parts dressed from a skin (head, body, legs).
class Bone {
public:
    enum Part : int32_t {
        ARM_A_UPPER = 0, ARM_A_LOWER = 1, HEAD = 2, BODY = 3, LEG_A_UPPER = 4, LEG_A_LOWER = 5, LEG_B_UPPER = 6,
        LEG_B_LOWER = 7, ITEM = 8, ARM_B_UPPER = 9, ARM_B_LOWER = 10, PART_COUNT = 11,
    };

    // The figure of a skin id (an id naming no skin takes the default skin).
    explicit Bone(int64_t skinIndex);
    virtual ~Bone() = default;

    void SetPosition(double px, double py);
    // Hides the held item and sets every part's own angle to 0.
    void ResetPose();
    // Head with the hair over it, torso and arms with the cloth, legs with the pants; the head's
    // third layer cleared.
    void Dress(const Skin& skin);

    BoneObject figure;
    double x = 0, y = 0;
};

} // namespace PlayerNS
