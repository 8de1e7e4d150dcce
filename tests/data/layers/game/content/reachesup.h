#pragma once
// A content header reaching up to the program: the layer check must refuse it.
#include "content/mod.h"
#include "startup/gamemain.h"
