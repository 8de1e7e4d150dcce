#pragma once
// The engine scene: the entity-component store, transforms, cameras, game objects, systems and
// the game framework.
#include "ecs/kvcamera.h"
#include "ecs/kvecsarchetype.h"
#include "ecs/kvecscommandbuffer.h"
#include "ecs/kvecscomponents.h"
#include "ecs/kvecsentitymanager.h"
#include "ecs/kvecstypes.h"
#include "ecs/kvgameframework.h"
#include "ecs/kvgameobject.h"
#include "ecs/kvsystemwrapper.h"
#include "ecs/kvtransform.h"
#include "ecs/kvtransformlocator.h"
