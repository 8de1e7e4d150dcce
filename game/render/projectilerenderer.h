#pragma once
// ProjectileNS::Renderer: the client's projectiles drawn into the world's view, each through the
// draw function its AI names: "Draw_General" draws one frame of the type's texture at the box
// plus the type's offsets, turned and tinted as the entity says (nothing while the prediction
// hid it); "Draw_Pet" draws nothing.
//
// The sprite of a projectile is computed apart from the drawing so that it can be checked without
// a display. Main thread, inside the world's render target.
#include <cstdint>
#include <vector>

#include "entities/rendermanager.h"
#include "graphics/sprite.h"
#include "graphics/texture.h"
#include "projectiles/projectile.h"
#include "type/kvrect.h"

namespace ProjectileNS {

// One sprite as it is handed to the sprite drawer.
struct ProjectileSprite {
    Kelvane::TextureLocation texture;
    Kelvane::Rect<int, unsigned int> source;
    float x = 0, y = 0;
    Kelvane::SpriteExData ex;
    uint32_t colour = 0xFFFFFFFFu;
};

class Renderer : public EntityNS::RenderManager<Entity, Projectile> {
public:
    explicit Renderer(Projectile* manager);

    void Draw(Entity& entity) override;
    // The general drawing's sprite, or none (hidden, no texture, a type the game lacks).
    std::vector<ProjectileSprite> GeneralSprites(const Entity& entity) const;
    // The same sprite into s; false when there is none.
    bool GeneralSprite(const Entity& entity, ProjectileSprite& s) const;
    void DrawGeneral(const Entity& entity);
};

} // namespace ProjectileNS
