#pragma once
// The player's figure: an eleven-bone skeleton in the player's 28 x 46 box (bone ids below; id 2
// and joint 9 are unused), dressed from a skin's textures. Players build it at creation; the
// account page's previews build and re-dress their own.
#include <cstdint>
#include <memory>

#include "entities/skeleton.h"
#include "graphics/texture.h"

struct Skin;

namespace PlayerNS {

// Bone ids of the player skeleton (the numbers scripts pose).
namespace PlayerBone {
enum : int32_t {
    ARM_A_UPPER = 0,
    ARM_A_LOWER = 1,
    HEAD = 3,
    BODY = 4, // the root
    LEG_A_UPPER = 5,
    LEG_A_LOWER = 6,
    LEG_B_UPPER = 7,
    LEG_B_LOWER = 8,
    ITEM = 9, // the held item, hidden until an item is held
    ARM_B_UPPER = 10,
    ARM_B_LOWER = 11,
    ID_COUNT = 12,
};
}
constexpr int32_t PLAYER_JOINT_COUNT = 11;

// The skeleton dressed in the skin of that id (an id naming no skin takes the default skin).
std::shared_ptr<SkeletonNS::Entity> BuildPlayerSkeleton(int64_t skinId);
// Re-dresses a player skeleton in another skin: head (with the hair over it), body and legs.
void ApplySkinTextures(SkeletonNS::Entity& skeleton, int64_t skinId);
// Dresses it from explicit textures: bones 0, 1, 4, 10, 11 the body, bone 3 the head with the
// hair as its second layer, bones 5 to 8 the legs.
void ApplySkeletonTextures(SkeletonNS::Entity& skeleton, const Kelvane::TextureLocation& head,
                           const Kelvane::TextureLocation& body, const Kelvane::TextureLocation& legs,
                           const Kelvane::TextureLocation& hair);
// As ApplySkeletonTextures with the skin's textures, and the cloth over the body and arms and the
// pants over the legs as their second layers (the account page's previews).
void ApplySkinOverlays(SkeletonNS::Entity& skeleton, const Skin& skin);

} // namespace PlayerNS
