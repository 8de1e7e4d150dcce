#pragma once
// Bone2D: the payload of the ECS Bone2D component, a shared reference to a skeleton body. A new
// bone holds a new empty body; copies share it; Dispose (and destruction) releases it.
#include <memory>

#include "utils/kvcloneable.h"
#include "utils/kvdisposable.h"

namespace Kelvane {
namespace Skeleton2D {

class Body;
struct BodyWrapper;

class Bone2D : public IDisposable, public ICloneable {
public:
    // A new default body (an empty joint collection, no animator).
    Bone2D();
    // Share the same body; the disposed flag is copied.
    Bone2D(const Bone2D& other);
    Bone2D& operator=(const Bone2D& other);
    // Takes the body over; the source holds none.
    Bone2D(Bone2D&& other) noexcept;
    ~Bone2D() override;

    // Once: releases the body (the bone then holds none).
    void Dispose() override;

    // A handle sharing the body (empty after Dispose).
    BodyWrapper GetBody() const;
    void SetBody(const BodyWrapper& body);
    const std::shared_ptr<Body>& GetBodyPointer() const { return m_body; }

private:
    std::shared_ptr<Body> m_body;
};

} // namespace Skeleton2D
} // namespace Kelvane
