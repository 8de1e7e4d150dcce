#pragma once
// A foundation header reaching up to the script host: the layer check must refuse it.
#include "script/luavirtualmachine.h"
#include "utils/kvarray.h"
