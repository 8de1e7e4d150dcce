#pragma once
// GraphicsResource: an engine object that stands for one OpenGL object (its name is the handle)
// or belongs to the graphics device. Destroying one never deletes the OpenGL object: managers
// hand the name to the device's deferred disposal. GraphicsResourceManager<T> is the base of
// every manager the device owns.
#include "utils/kvresourcemanager.h"

namespace Kelvane {

class GraphicsDevice;

class GraphicsResource : public ResourceElement {
public:
    GraphicsResource() = default;
    explicit GraphicsResource(GraphicsDevice* device) : m_pDevice(device) {}
    explicit GraphicsResource(unsigned int handle) : m_handle(handle) {}
    // A copy names the same OpenGL object.
    GraphicsResource(const GraphicsResource&) = default;
    GraphicsResource& operator=(const GraphicsResource&) = default;
    virtual ~GraphicsResource() = default;

    unsigned int GetHandle() const { return m_handle; }
    void SetHandle(unsigned int handle) { m_handle = handle; }
    GraphicsDevice* GetDevice() const { return m_pDevice; }

protected:
    GraphicsDevice* m_pDevice = nullptr;
    unsigned int m_handle = 0;
};

template <class T>
class GraphicsResourceManager : public GraphicsResource, public ResourceManager<T> {
public:
    explicit GraphicsResourceManager(GraphicsDevice* device) : GraphicsResource(device) {}
};

} // namespace Kelvane
