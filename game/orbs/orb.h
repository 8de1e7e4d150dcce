#pragma once
// ExperienceNS: experience and mana orbs, the small entities NPCs release when they die. On the
// server an orb falls, is pulled toward the nearest player close by and gives that player
// experience (or mana) when it touches; it vanishes after LIFETIME ticks (MANA_LIFETIME for a
// mana orb). Clients mirror the orbs (ExperienceClient, orbclient.h), run the same motion between
// updates, let them sparkle while they move sideways and draw them with a pulsing brightness.
//
// This file holds the orb record and the manager both sides share. Positions are world pixels
// (16 a unit, the top-left corner of the 16 x 16 box), speeds pixels per tick, times ticks; the
// base record's time counter is the orb's age. Main thread only.
#include <cstdint>

#include "entities/active.h"
#include "entities/manager.h"
#include "entities/uniqueentity.h"

namespace ExperienceNS {

struct Entity : EntityNS::Active {
    // The orb's own speed, without the pull toward a player.
    double baseSpeedX = 0.0, baseSpeedY = 0.0;
    // The experience (or mana) the orb gives; 0 in client copies.
    int32_t amount = 0;
    // Steps of the current pull.
    int32_t pullTicks = 0;
    // The player pulling the orb (a handle of the side's player table); {0, 0} none.
    UNIQUE_ENTITY target;
    // Server only: target as it stood at the start of the tick (the sync compares it).
    UNIQUE_ENTITY lastTarget;
    // Set when the orb is first pulled; the server never clears it.
    bool attracted = false;
    // A player has taken the orb: nobody else takes it, and the server removes it next tick.
    bool collected = false;
    bool isMana = false;

    double CentreX() const { return x + width / 2; }
    double CentreY() const { return y + height / 2; }
};

// The manager of one side's orbs.
class Experience : public EntityNS::Manager<Entity> {
public:
    static constexpr int32_t SIZE = 16;        // the box, pixels a side
    static constexpr int32_t SPRITE_SIZE = 32;
    static constexpr int32_t LIFETIME = 2000;  // ticks an experience orb lives
    static constexpr int32_t MANA_LIFETIME = 500;
    static constexpr double GRAVITY = 0.1;
    static constexpr double MANA_GRAVITY = 0.05;
    static constexpr double MAX_FALL = 6.0;
    // A pull's step count stops growing here, at a pull of 16 pixels (a unit) a tick: a pull that
    // grew without bound would soon ask the sweep for paths it refuses, and the orb would pass
    // through the blocks.
    static constexpr int32_t MAX_PULL_TICKS = 79;

    Experience(bool isServer, EntityNS::Collider* collider) : Manager(isServer, collider) {}

    // Takes an orb from the pool into the table (live: walks see it at once, as on the client;
    // else from the next flush, as on the server) with the base set-up around the centre (x, y),
    // the speed, amount and isMana. Throws std::length_error when the table is full.
    Entity& Create(bool live, bool isMana, int32_t amount, double x, double y, double speedX, double speedY);
    // The box 16 x 16 around the centre, the sprite 32 x 32 with origin (16, 16), the speed, the
    // side bit, block collision (on the client too).
    void InitEntity(Entity& orb, double x, double y, double speedX, double speedY) const;

    // Orbs alive (added or live).
    int32_t OrbCount() const { return m_table.LiveCount(); }
    // The age past which the orb goes.
    static int32_t LifetimeOf(const Entity& orb) { return orb.isMana ? MANA_LIFETIME : LIFETIME; }

    // The standard response: position and speed from the sweep; an orb standing on flat ground
    // or touching a ceiling stops falling, one touching a wall stops sliding.
    void OnCollide(Entity& orb) override;

protected:
    // The AI pass's common tail for one orb: the sub-step count from the speed, the age.
    static void CountTick(Entity& orb);
    // The pull and the fall both sides run after the side has settled the target: player is the
    // resolved target (null: no pull this tick, the target is cleared).
    static void StepMotion(Entity& orb, const EntityNS::Active* player);
};

} // namespace ExperienceNS
