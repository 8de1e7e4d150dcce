/*
 * Turns a projectile into at most one sprite: the registry gives its AI and type, GeneralSprite
 * computes the sprite without drawing, and both the list form and the drawing go through it, so a
 * check on the list sees what is drawn.
 */
#include "render/projectilerenderer.h"

#include <cmath>

#include "projectiles/projectileregistry.h"
#include "render/spriterender.h"

namespace ProjectileNS {

Renderer::Renderer(Projectile* manager) : RenderManager(manager) {}

void Renderer::Draw(Entity& entity)
{
    const ProjectileRegistry* registry = m_manager ? m_manager->FindRegistry() : nullptr;
    const ProjectileAIData* ai = registry ? registry->FindAI(entity.aiId) : nullptr;
    // An AI the registry lacks draws nothing; every draw kind other than PET takes the general
    // path.
    if (ai == nullptr || ai->pDraw == DrawKind::PET) return;
    DrawGeneral(entity);
}

bool Renderer::GeneralSprite(const Entity& entity, ProjectileSprite& s) const
{
    const ProjectileRegistry* registry = m_manager ? m_manager->FindRegistry() : nullptr;
    const ProjectileTypeData* type = registry ? registry->FindType(entity.id) : nullptr;
    // A type without a texture has nothing to show (its empty location cannot be drawn).
    if (entity.hidden || type == nullptr || type->texture._id == 0) return false;
    s.texture = type->texture;
    s.source = Kelvane::Rect<int, unsigned int>(entity.cut.x, entity.cut.y, entity.cut.width, entity.cut.height);
    // The whole sum is floored rather than cast, so positions round the same way on both sides of
    // the view's edge: -0.5 goes to -1, where a cast would give 0.
    s.x = static_cast<float>(std::floor(type->gfxOffsetX + entity.x + entity.spriteOffsetX - m_view.x));
    s.y = static_cast<float>(std::floor(type->gfxOffsetY + entity.y + entity.spriteOffsetY - m_view.y));
    s.ex = entity.spriteEx.ToData();
    s.colour = entity.color.ToPacked();
    return true;
}

std::vector<ProjectileSprite> Renderer::GeneralSprites(const Entity& entity) const
{
    ProjectileSprite s;
    if (!GeneralSprite(entity, s)) return {};
    return {s};
}

void Renderer::DrawGeneral(const Entity& entity)
{
    // Every frame for every projectile: no list is made.
    ProjectileSprite s;
    if (GeneralSprite(entity, s)) SpriteRender::DrawEx(s.texture, s.source, s.x, s.y, s.ex, s.colour);
}

} // namespace ProjectileNS
