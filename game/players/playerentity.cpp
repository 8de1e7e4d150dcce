#include "players/playerentity.h"

namespace PlayerNS {

void Entity::ResetMovementProperties()
{
    // The same values as the fields' initialisers.
    defaultMaxSpeed = 3.0;
    speedRate = 1.0;
    defaultJumpTime = 19;
    jumpRate = 1.0;
    defaultJumpSpeed = 5.3;
    jumpSpeedRate = 1.0;
    defaultFallSpeed = 12.0;
    fallSpeedRate = 1.0;
    digSpeedRate = 1.0;
}

void Entity::Reset()
{
    EntityNS::Active::Reset();
    static_cast<EntityFields&>(*this) = EntityFields();
    width = WIDTH;
    height = HEIGHT;
    SetControl(EntityNS::CONTROL_CHECK_BLOCK, true);
    // A fresh player has nothing to send until something changes.
    StoreSentState(*this);
}

} // namespace PlayerNS
