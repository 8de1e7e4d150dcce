#pragma once
// Where block behaviours send on/off signals into the block covering a unit (the wire system's
// entry point). The block actions hold one when the server has wires; without one, a trigger
// block's own state still follows (its front tag), but no signal travels.
namespace BlockNS {

class SignalSender {
public:
    virtual ~SignalSender() = default;
    // A signal into the block covering (x, y); setTriggerState: a trigger block's tag becomes 1
    // for on and 0 for off.
    virtual void TriggerSignal(int x, int y, bool on, bool setTriggerState) = 0;
};

} // namespace BlockNS
