#pragma once
// The engine's small value types and their text, JSON and stream forms.
#include "type/kvcolor.h"
#include "type/kvimageinfo.h"
#include "type/kvintlist.h"
#include "type/kvmatrix.h"
#include "type/kvrect.h"
#include "type/kvsize.h"
#include "type/kvtrs.h"
#include "type/kvvector.h"
