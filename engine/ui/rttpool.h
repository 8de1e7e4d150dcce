#pragma once
// UIRttPool: the render targets of the nodes that cache their subtree (enableRenderTarget), one
// process-wide pool. Targets are made through the graphics device and reused, resized to the node
// that takes them; the pool forgets them all when the device releases its resources, and counts
// a new generation, so that ids kept by nodes from an ended device are never used again.
// Main thread only (the thread that renders).
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace Kelvane {
namespace UI {

class UIRttPool {
public:
    struct Element {
        uint32_t renderTargetId = 0;
        bool inUse = false;
    };

    static UIRttPool& Instance();

    // A free target resized to (width, height), or a new one.
    uint32_t Acquire(unsigned int width, unsigned int height);
    // Gives a target back; ids the pool does not hold are ignored.
    void Release(uint32_t renderTargetId);
    uint32_t GetGeneration() const { return m_generation; }
    size_t GetCount() const { return m_elements.size(); }
    size_t GetFreeCount() const { return m_free.size(); }
    // Forgets every target (their device is ending) and starts a new generation.
    void Drop();

private:
    UIRttPool() = default;

    std::vector<Element> m_elements;
    std::unordered_map<uint32_t, size_t> m_positions;
    std::vector<size_t> m_free;
    uint32_t m_generation = 1;
};

// Hooks the UI's pools (render targets, texture names) to the device's release; once.
void ListenForDeviceRelease();

} // namespace UI
} // namespace Kelvane
