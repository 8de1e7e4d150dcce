#pragma once
// PlayerNS::ClientBlockLinks: what the local player's dig and place requests need of the client
// world, which stands above the players: its world map, its block actions' checks, its dig list
// and the server-bound packet writer. The client world implements it; tests implement it over a
// bare map.
#include <cstdint>

namespace WorldNS {
class WorldMap;
}

namespace PlayerNS {

class ClientBlockLinks {
public:
    virtual ~ClientBlockLinks() = default;

    virtual WorldNS::WorldMap& Map() = 0;
    // The client block actions' checks.
    virtual bool HasWall(int32_t x, int32_t y) = 0;
    virtual bool CanDigFront(int32_t x, int32_t y) = 0;
    virtual bool CanPlaceFront(int32_t x, int32_t y, int32_t blockId) = 0;
    // The local prediction of a placement, shown at once.
    virtual void PlaceFrontLocally(int32_t x, int32_t y, int32_t blockId) = 0;
    virtual bool CanSetWall(int32_t x, int32_t y, int32_t blockId) = 0;
    virtual void SetWallLocally(int32_t x, int32_t y, int32_t blockId) = 0;
    // ClientDigList::Update.
    virtual void UpdateDig(int32_t cell, int32_t x, int32_t y, bool front, float speed, int32_t silkTouch,
                           int32_t fortune) = 0;
    // Server-bound 43.
    virtual void SendPlaceBlock(int32_t x, int32_t y, int32_t cell, bool front, int32_t blockId, int32_t facing) = 0;
    // Server-bound 31: the held tool (an axe, a bucket) used on the unit.
    virtual void SendUseAxe(int32_t x, int32_t y, int32_t cell) = 0;
    // The local prediction of a wire (colour 1-4), shown at once, and server-bound 14 for it.
    // Links that do not talk to a server send nothing.
    virtual void PlaceWireLocally(int32_t x, int32_t y, int32_t wireId);
    virtual void SendPlaceWire(int32_t x, int32_t y, int32_t cell, int32_t wireId)
    {
        (void)x;
        (void)y;
        (void)cell;
        (void)wireId;
    }
    // The local prediction of a wire cut (every wire of the unit goes), shown at once, and
    // server-bound 15 for it with the cutter's cell. Links that do not talk to a server send
    // nothing.
    virtual void CutWiresLocally(int32_t x, int32_t y);
    virtual void SendCutWire(int32_t x, int32_t y, int32_t cell)
    {
        (void)x;
        (void)y;
        (void)cell;
    }
    // Server-bound 21: a click on the block whose origin is the unit. Links that do not talk to a
    // server send nothing.
    virtual void SendClickBlock(int32_t x, int32_t y)
    {
        (void)x;
        (void)y;
    }
};

} // namespace PlayerNS
