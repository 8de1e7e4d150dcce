#pragma once
// Item: the shared, read-only record of one item type, built from its ItemTypeData row once every
// mod is read; and the well-known items native code refers to.
#include <cstdint>
#include <string>

#include "graphics/texture.h"
#include "type/kvvector.h"
#include "utils/kvarraylist.h"

class Mod;

struct BaseAttack {
    int32_t attack = 0;
    int32_t knockBack = 0;
    int32_t crit = 0;
};

namespace BuffNS {
struct Entity {
    int32_t id = 0;
    int32_t time = 0;
};
} // namespace BuffNS

namespace EnchantmentNS {
struct Entity {
    int32_t id = 0;
    uint8_t level = 0;
};
} // namespace EnchantmentNS

struct Item {
    std::string idName;
    int32_t maxStackSize = 0;
    Kelvane::TextureLocation iconTextureLocation;
    Kelvane::TextureLocation entityTextureLocation;
    uint32_t iconColor = 0, iconColor2 = 0, iconColor3 = 0, iconColor4 = 0, iconColor5 = 0, iconColor6 = 0;
    double speed = 0.0, deviation = 0.0, noConsumeChance = 0.0;
    float efficiency = 0.0f;
    int32_t type = 0;
    int32_t shootTimes = 0;
    int32_t maxDurable = 0;
    int32_t coldTime = 0;
    int32_t entityWidth = 0, entityHeight = 0, entityOffsetX = 0, entityOffsetY = 0;
    int32_t handX = 0, handY = 0;
    int32_t blockID = 0;
    int32_t wireID = 0;
    int32_t toolGrade = 0;
    int32_t usePosture = 0;
    int32_t ammoID = 0, ammoLevel = 0;
    int32_t shootProjectileID = 0, projectileID = 0;
    int32_t fuelTime = 0, fuelReturnItemID = 0;
    int32_t useSoundID = 0, useSoundGroupID = 0;
    BaseAttack baseAttack;
    int32_t defense = 0;
    int32_t addHealth = 0, addMagic = 0, addMaxMagic = 0;
    int32_t food = 0, foodSaturation = 0;
    // What eating leaves behind (a bowl, a bottle), 0 nothing.
    int32_t eatReturnID = 0;
    int32_t damage = 0, knockBack = 0, crit = 0;
    int32_t consumeMana = 0;
    bool antiLava = false;
    bool hasEntity = false;
    bool isBlock = false, isTool = false, isMaterial = false, isProjectile = false, isWire = false;
    bool twoHands = false, shootable = false, showHair = false, eatable = false, canThrow = false, isSeed = false;
    std::string toolGradeName;
    // The tool type as the data wrote it, even a name that is no tool type.
    std::string toolType;
    Kelvane::ArrayList<BuffNS::Entity> buffs;
    Kelvane::ArrayList<EnchantmentNS::Entity> enchantments;
    Kelvane::ArrayList<int> oreDictionaryIDs;
    Kelvane::ArrayList<Kelvane::Vector2T<double>> firePoints;
    int32_t groupID = 0;
    Mod* pMod = nullptr;
    int32_t id = 0;
};

// The well-known items native code refers to by id; 0 until bound, read-only afterwards.
struct WellKnownItemIds {
    int32_t grassSword = 0, grassAxe = 0, grassPickaxe = 0, bowl = 0, glassBottle = 0, bucketEmpty = 0;
    int32_t bucketMilk = 0, bucketLava = 0, bucketWater = 0, boneMeal = 0, blazePowder = 0, book = 0;
    int32_t enderPearl = 0, enchantedBook = 0, cakePiece = 0, seed = 0, mushroomStew = 0, woolWhite = 0;
    int32_t redWire = 0, greenWire = 0, blueWire = 0, yellowWire = 0, manaPiece = 0;
};
extern WellKnownItemIds g_wellKnownItems;

// Resolves the 55 item names the base content must define, in a fixed order, storing 23 of them;
// the first name no mod registered throws "Cannot get id from key: \"%s\"\n".
void WellKnownItemNames();
void ClearWellKnownItemNames();
// The wool item of a dye colour 0..15 ("wool_" + the colour's name); any other index gives white
// wool's id. An absent wool item throws.
int32_t GetWoolItemID(int colourIndex);
