#pragma once
// The entity handle, the component kinds and the masks of component kinds.
#include <cstdint>
#include <initializer_list>
#include <stdexcept>

namespace Kelvane {
namespace ECS {

// An entity handle: a slot of its manager's element table and the version the slot had when the
// entity was made. A handle names its entity only while the slot still holds that version, so a
// handle kept past its entity's end never reaches a later entity in the same slot.
struct Entity {
    static constexpr uint32_t kInvalidIndex = 0xFFFFFFFFu;

    uint32_t index = kInvalidIndex;
    uint32_t version = 0;

    Entity() = default;
    Entity(uint32_t index_, uint32_t version_) : index(index_), version(version_) {}

    static Entity Invalid() { return Entity(); }
    bool IsInvalid() const { return index == kInvalidIndex; }
    bool operator==(const Entity& o) const { return index == o.index && version == o.version; }
    bool operator!=(const Entity& o) const { return !(*this == o); }
};

enum class ComponentID : uint32_t {
    Transform = 0,
    Gravity = 1,
    Rigidbody = 2,
    Camera = 3,
    MeshFilter = 4,
    MeshRenderer = 5,
    Canvas = 6,
    Bone2D = 7,
};

constexpr int kComponentKindCount = 8;

// A set of component kinds (bit n = component id n) and the number of kinds in it.
class ArchetypeMask {
public:
    ArchetypeMask() = default;
    ArchetypeMask(std::initializer_list<ComponentID> ids)
    {
        for (ComponentID id : ids) Set(id);
    }
    static ArchetypeMask FromBits(uint8_t bits)
    {
        ArchetypeMask m;
        m.m_bits = bits;
        m.m_count = static_cast<uint32_t>(__builtin_popcount(bits));
        return m;
    }

    // An id above 7 throws std::out_of_range "invalid bitset<N> position".
    void Set(ComponentID id) { Assign(Bit(id), true); }
    void Reset(ComponentID id) { Assign(Bit(id), false); }
    bool Test(ComponentID id) const { return (m_bits & Bit(id)) != 0; }

    uint8_t Bits() const { return m_bits; }
    uint32_t Count() const { return m_count; }
    bool Empty() const { return m_bits == 0; }
    // Every kind of other is in this mask.
    bool Contains(const ArchetypeMask& other) const { return (m_bits & other.m_bits) == other.m_bits; }
    // The kinds of this mask that are not in other.
    ArchetypeMask Less(const ArchetypeMask& other) const { return FromBits(static_cast<uint8_t>(m_bits & ~other.m_bits)); }
    ArchetypeMask Or(const ArchetypeMask& other) const { return FromBits(static_cast<uint8_t>(m_bits | other.m_bits)); }

    // Masks compare by their kinds.
    bool operator==(const ArchetypeMask& o) const { return m_bits == o.m_bits; }
    bool operator!=(const ArchetypeMask& o) const { return m_bits != o.m_bits; }

private:
    static uint8_t Bit(ComponentID id)
    {
        const uint32_t n = static_cast<uint32_t>(id);
        if (n >= static_cast<uint32_t>(kComponentKindCount)) throw std::out_of_range("invalid bitset<N> position");
        return static_cast<uint8_t>(1u << n);
    }
    void Assign(uint8_t bit, bool on)
    {
        m_bits = static_cast<uint8_t>(on ? (m_bits | bit) : (m_bits & ~bit));
        m_count = static_cast<uint32_t>(__builtin_popcount(m_bits));
    }

    uint8_t m_bits = 0;
    uint32_t m_count = 0;
};

// Where an entity's components are.
struct EntityLocation {
    enum class LocationType : int32_t {
        None = 0,          // free or destroyed element
        Archetype = 1,     // all in an archetype record
        CommandBuffer = 2, // all buffered since the last flush
        Mixed = 3,         // an archetype record and buffered components
    };
    static constexpr uint32_t kNone = 0xFFFFFFFFu;

    LocationType locationType = LocationType::None;
    uint32_t archetypeIndex = kNone;
    uint32_t slot = kNone;
    // Destroyed at the next flush.
    bool dead = false;
    // Components removed since the last flush.
    ArchetypeMask deadMask;
};

} // namespace ECS
} // namespace Kelvane
