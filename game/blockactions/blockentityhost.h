#pragma once
// BlockNS::BlockEntityHost: what the block actions ask of the server's block entities, which live
// beside them. The server world installs its block-entity map through this interface; while none
// is installed, blocks that would carry an entity stand without one and their clicks reach only
// their native behaviour.
//
// Main thread only, inside the server tick. Any call may throw: the block actions report the
// error and carry on as if the call had done nothing.
#include <cstdint>

namespace PlayerNS {
class Entity;
}

namespace BlockNS {

struct PlaceParameter;
struct DestroyParameter;
struct ClickParameter;

class BlockEntityHost {
public:
    virtual ~BlockEntityHost() = default;

    // Creates the entity of the kind (and the scripted entity's id, 0 for none) at the block's
    // origin unit and hands it the placement; false when none could be made.
    virtual bool PlaceEntity(int x, int y, int32_t kind, int32_t id, const PlaceParameter& p) = 0;
    // Removes the entity at the origin unit when one of the kind stands there (kind 0: any kind).
    // What becomes of its contents is the entity's: the destruction parameter says how it broke.
    virtual void RemoveEntity(int x, int y, int32_t kind, const DestroyParameter& p) = 0;
    // A shooter's facing (0 left, 1 right, 2 up, 3 down).
    virtual void SetShooterDirection(int x, int y, int32_t direction) = 0;
    // A scripted entity's click: the window id it opens, 0 or less for none.
    virtual int32_t ClickEntity(int x, int y, PlayerNS::Entity& player, const ClickParameter& p) = 0;
    // A wire signal reached the block at the origin unit: a scripted entity's "OnActivated" hears
    // it. Hosts without scripted entities ignore it.
    virtual void ActivateEntity(int, int, bool) {}
};

} // namespace BlockNS
