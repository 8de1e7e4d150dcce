#pragma once
// A header of a game folder the layer table does not know: the check must refuse it.
#include "content/mod.h"
