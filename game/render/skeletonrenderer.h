#pragma once
// SkeletonRenderer: draws skeletons' bones through the sprite batcher, each bone's texture cell
// turned about its pivot and mirrored with the bone, its further layers over it. In world mode the
// camera's corner is subtracted; in screen mode a skeleton is drawn at a given screen position
// (the account page's previews, the equipment window) and left placed as it was.
//
// While a player pass runs, its renderer is the active one: scripts that draw a skeleton draw
// through it. Main thread; the caller has begun the sprite batch.
#include "entities/skeleton.h"
#include "graphics/sprite.h"

struct BoneSprite;

class SkeletonRenderer : public SkeletonNS::BoneDrawer {
public:
    // World mode with the camera's top-left corner in world pixels.
    double cameraX = 0.0, cameraY = 0.0;
    bool screenMode = false;

    // Bone drawing: nothing for a hidden bone or one whose layer 0 has no texture.
    // A bone naming an item (itemId) draws that item's icon instead of its layers.
    void DrawBone(const SkeletonNS::Bone& bone) override;
    // Draws the skeleton; in screen mode placed at (x, y) for the drawing and placed back where
    // it was afterwards. In world mode x and y are unused: the caller updates it beforehand.
    void DrawAt(SkeletonNS::Entity& skeleton, bool inScreenMode, double x, double y);

    // The renderer of the running player pass, or null outside one.
    static SkeletonRenderer* Active();

private:
    void DrawBoneItemIcon(const SkeletonNS::Bone& bone, const BoneSprite& sprite, Kelvane::SpriteExData ex);

public:
    // Makes a renderer the active one for its lifetime (the previous one comes back after).
    class ActiveScope {
    public:
        explicit ActiveScope(SkeletonRenderer& renderer);
        ~ActiveScope();
        ActiveScope(const ActiveScope&) = delete;
        ActiveScope& operator=(const ActiveScope&) = delete;

    private:
        SkeletonRenderer* m_previous;
    };
};

// Where a bone's sprite goes: what DrawBone hands the sprite batcher for each layer.
struct BoneSprite {
    int32_t sourceX = 0, sourceY = 0, sourceWidth = 0, sourceHeight = 0;
    float x = 0.0f, y = 0.0f;
    float originX = 0.0f, originY = 0.0f;
    float angle = 0.0f;
    float scale = 1.0f;
    bool flip = false;
};
BoneSprite PlaceBoneSprite(const SkeletonNS::Bone& bone, double cameraX, double cameraY);
