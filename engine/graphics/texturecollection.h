#pragma once
// TextureCollection: the textures bound to the texture units. Slots are set freely; before each
// draw SetTextures binds only the slots whose texture (or that texture's GL texture) changed,
// and marks every texture in use as alive for the collector. The dirty mask has 32 bits, so
// slots 0-31 are the usable ones.
#include "graphics/graphicsresource.h"
#include "utils/kvarraylist.h"

namespace Kelvane {

class ITexture;

class TextureCollection : public GraphicsResource {
public:
    TextureCollection(GraphicsDevice* device, unsigned int slotCount, bool);

    // Slots outside the list raise "invalid vector<T> subscript".
    const ITexture* GetTexture(unsigned int slot) const;
    bool HasTexture(const ITexture* texture) const;
    // The texture must not be null. Nothing changes when the slot holds the same texture with
    // the same GL texture.
    void SetTexture(unsigned int slot, ITexture* texture);
    // Empties every slot that holds the texture (an unloaded texture must not stay bound).
    void Forget(const ITexture* texture);
    void Clear();
    void SetAllDirty() { m_dirtyMask = 0xFFFFFFFFu; }
    void SetTextures();

    unsigned int GetUsedCount() const { return m_usedCount; }
    unsigned int GetDirtyMask() const { return m_dirtyMask; }
    int GetSlotCount() const { return m_textures.Count(); }

private:
    static int Slot(unsigned int slot) { return slot > 0x7FFFFFFFu ? -1 : static_cast<int>(slot); }

    ArrayList<ITexture*> m_textures;
    unsigned int m_dirtyMask = 0;
    ArrayList<unsigned int> m_boundTargets;
    ArrayList<unsigned int> m_versions;
    unsigned int m_usedCount = 0;
};

} // namespace Kelvane
