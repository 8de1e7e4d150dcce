/*
 * Caches which texture belongs in which unit and sends GL just the differences. SetTexture, Forget
 * and Clear change the slots and set dirty bits; SetTextures then binds the dirty slots and clears
 * the mask. Slots hold raw pointers, so a texture must be forgotten before it is destroyed.
 */
#include "graphics/texturecollection.h"

#include <epoxy/gl.h>

#include "graphics/texture.h"
#include "utils/kvassert.h"

namespace Kelvane {

TextureCollection::TextureCollection(GraphicsDevice* device, unsigned int slotCount, bool) : GraphicsResource(device)
{
    m_textures.Resize(static_cast<int>(slotCount));
    m_boundTargets.Resize(static_cast<int>(slotCount));
    m_versions.Resize(static_cast<int>(slotCount));
    Clear();
}

const ITexture* TextureCollection::GetTexture(unsigned int slot) const { return m_textures[Slot(slot)]; }

bool TextureCollection::HasTexture(const ITexture* texture) const
{
    for (unsigned int i = 0; i < m_usedCount; ++i)
        if (m_textures[static_cast<int>(i)] == texture) return true;
    return false;
}

void TextureCollection::SetTexture(unsigned int slot, ITexture* texture)
{
    KV_ASSERT(texture != nullptr, "graphics/texturecollection");
    const int i = Slot(slot);
    ITexture*& current = m_textures[i];
    if (current == texture && m_versions[i] == texture->GetContentVersion()) return;
    current = texture;
    m_versions[i] = texture->GetContentVersion();
    m_dirtyMask |= 1u << (slot % 32);
    // Grows until Clear; Forget leaves it alone, so slots below it may be null.
    if (m_usedCount < slot + 1) m_usedCount = slot + 1;
}

void TextureCollection::Forget(const ITexture* texture)
{
    for (int i = 0; i < m_textures.Count(); ++i) {
        if (m_textures[i] != texture) continue;
        m_textures[i] = nullptr;
        m_versions[i] = 0;
        m_dirtyMask |= 1u << (i % 32);
    }
}

void TextureCollection::Clear()
{
    for (int i = 0; i < m_textures.Count(); ++i) {
        m_textures[i] = nullptr;
        m_boundTargets[i] = 0;
        m_versions[i] = 0;
    }
    m_usedCount = 0;
    m_dirtyMask = 0xFFFFFFFFu;
}

void TextureCollection::SetTextures()
{
    // Runs before the early return, since a texture that stays bound unchanged would otherwise
    // look idle to the collector.
    for (unsigned int i = 0; i < m_usedCount; ++i)
        if (ITexture* texture = m_textures[static_cast<int>(i)]) texture->KeepAlive();
    if (m_dirtyMask == 0) return;
    for (int i = 0; i < m_textures.Count() && m_dirtyMask != 0; ++i) {
        const unsigned int bit = 1u << (i % 32);
        if ((m_dirtyMask & bit) == 0) continue;
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
        // The old target is emptied first: a slot going from a 2D to a cube texture would
        // otherwise keep both bound.
        if (m_boundTargets[i] != 0) {
            glBindTexture(m_boundTargets[i], 0);
            m_boundTargets[i] = 0;
        }
        if (ITexture* texture = m_textures[i]) {
            m_boundTargets[i] = texture->GetTargetGL();
            glBindTexture(texture->GetTargetGL(), texture->GetHandle());
        }
        m_dirtyMask &= ~bit;
    }
    // Drops bits beyond the slot count: with 16 slots, SetAllDirty also sets bits 16 to 31, which
    // the loop never reaches.
    m_dirtyMask = 0;
}

} // namespace Kelvane
