#pragma once
// The native behaviours one by one, as the name tables (behaviourtable.cpp) bind them. Internal to
// the block actions; the files holding them are named after their kind of block.
#include <cstdint>

namespace PlayerNS {
class Entity;
}

namespace BlockNS {

class ActionServer;
struct PlaceParameter;
struct DestroyParameter;
struct ClickParameter;

namespace Behaviours {

// containers and machines (containerbehaviours.cpp)
void ChestPlaced(ActionServer& a, int x, int y, const PlaceParameter& p);
void ShooterPlaced(ActionServer& a, int x, int y, const PlaceParameter& p);
void FurnacePlaced(ActionServer& a, int x, int y, const PlaceParameter& p);
void BrewingStandPlaced(ActionServer& a, int x, int y, const PlaceParameter& p);
void ChestDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);
void InsideChestDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);
void FurnaceDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);
void ShooterDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);
void BrewingStandDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);
int32_t ClickStorage(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter& p);

// placed blocks with a facing or a picture, towers (placedbehaviours.cpp)
void DirectionPlaced(ActionServer& a, int x, int y, const PlaceParameter& p);
void PaintingPlaced(ActionServer& a, int x, int y, const PlaceParameter& p);
void TowerPlaced(ActionServer& a, int x, int y, const PlaceParameter& p);
void TowerDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);
void NetherAltarDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);

// plants (plantbehaviours.cpp)
void GrassDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);
void CropDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);
void MelonDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);

// blocks that change by themselves on a random event (randombehaviours.cpp): grass spreading and
// sprouting, hanging vines, drying farmland, ripening crops and melon stems, sugar cane and kelp,
// light sensors following day and night, melting ice
void RandomGrowGrass(ActionServer& a, int x, int y);
void RandomGrowVine(ActionServer& a, int x, int y);
void RandomFarmland(ActionServer& a, int x, int y);
void RandomGrowCrop(ActionServer& a, int x, int y);
void RandomGrowMelon(ActionServer& a, int x, int y);
void RandomGrowSugarCane(ActionServer& a, int x, int y);
void RandomGrowKelp(ActionServer& a, int x, int y);
void RandomDayLightTrigger(ActionServer& a, int x, int y);
void RandomMoonLightTrigger(ActionServer& a, int x, int y);
void RandomSmeltIce(ActionServer& a, int x, int y);

// pots (potbehaviour.cpp)
void PotDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);

// doors and lamps (doorbehaviours.cpp)
int32_t ClickOpenDoor(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter& p);
int32_t ClickCloseDoor(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter& p);
void DoorActivated(ActionServer& a, int x, int y, bool on);
void LampActivated(ActionServer& a, int x, int y, bool on);
// The door at (x, y) opens (closes); false when it could not.
bool OpenDoor(ActionServer& a, int x, int y);
bool CloseDoor(ActionServer& a, int x, int y);

// beds, cakes and sleeping blocks (playerbehaviours.cpp)
int32_t ClickBed(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter& p);
int32_t ClickCake(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter& p);
int32_t ClickWakeSnowQueen(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter& p);

// trees (treebehaviours.cpp)
void TreeDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);
// portal doors (portalbehaviour.cpp)
int32_t ClickPortalDoor(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter& p);

// TNT (tntbehaviours.cpp)
void TNTDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);
void TNTActivated(ActionServer& a, int x, int y, bool on);
// The TNT at the origin unit goes without a drop and a "tnt" projectile of no one takes its place,
// burning for fuse ticks before it blows.
void LightTnt(ActionServer& a, int x, int y, int32_t fuse);

// switches, trapped chests and shooters fired by signals (signalbehaviours.cpp)
int32_t ClickSwitch(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter& p);
int32_t ClickTrappedStorage(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter& p);
void ShooterActivated(ActionServer& a, int x, int y, bool on);
// electric machines and cables (electricbehaviours.cpp)
void ElectricMachinePlaced(ActionServer& a, int x, int y, const PlaceParameter& p);
void ElectricMachineDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);
void CablePlaced(ActionServer& a, int x, int y, const PlaceParameter& p);
void CableDestroy(ActionServer& a, int x, int y, const DestroyParameter& p);
int32_t ClickElectricMachine(ActionServer& a, int x, int y, PlayerNS::Entity& player, const ClickParameter& p);

// sponges (spongebehaviour.cpp)
void SpongeTouchLiquid(ActionServer& a, int x, int y, int nx, int ny);

} // namespace Behaviours
} // namespace BlockNS
