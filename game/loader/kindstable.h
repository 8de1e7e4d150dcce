#pragma once
// The game's tables of content kinds: the rows the mod loader runs for each kind whose subsystem
// is built, and the steps that bind the well-known names of those kinds.
#include <vector>

#include "content/builtinnames.h"
#include "content/contentkinds.h"

// The game's kinds, in order: buildings' initialisation first, then blocks, items, skeletons,
// NPCs, trees, sounds, projectiles, effects, buffs, enchantments, advancements, commands,
// liquids, item AIs, recipe configurations, backgrounds, biomes, buildings, skins, block
// entities, mod UIs.
const ContentKindTable& GameContentKinds();

// The game's well-known-name steps, one a kind in binding order.
const std::vector<WellKnownStep>& GameWellKnownSteps();
