#pragma once
// ICloneable: objects that copy their state into another object of their kind with CloneTo.
namespace Kelvane {

class ICloneable {
public:
    virtual ~ICloneable() = default;
    // Copies the receiver's state into target; the base copies nothing.
    virtual void CloneTo(ICloneable& target) { (void)target; }
};

} // namespace Kelvane
