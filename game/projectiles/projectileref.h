#pragma once
// ModProjectileEntityRef: a record naming a projectile by its key, which scripts keep in place of
// a pointer. It holds no pointer, so it stays safe to keep after the projectile has gone; whoever
// reads it resolves the key on its own side (the server's projectile, or the client's copy) and
// finds nothing once the projectile has been removed, even when its slot holds a new one.
#include "entities/uniqueentity.h"
#include "projectiles/projectile.h"

struct ModProjectileEntityRef {
    UNIQUE_ENTITY handle;
    bool valid = false;

    // The projectile's key as its side names it (a client copy keeps the server's id), refreshing
    // its own cached key; null clears the reference.
    void SetRef(ProjectileNS::Entity* projectile)
    {
        if (projectile == nullptr) {
            *this = ModProjectileEntityRef();
            return;
        }
        handle = projectile->GetKey();
        valid = true;
    }
};
