#pragma once
// The fixed order of content kinds in which a mod's names are registered (second phase) and its
// data read (third phase), one row a kind with the stage-1 percent range it reports. A kind's
// subsystem supplies its operations; a row may leave one out (the buildings are read in their
// first row and registered in their second).
#include <exception>
#include <functional>
#include <string>
#include <vector>

#include "utils/kvjson.h"

class Mod;

using KindOperation = std::function<void(Mod& mod)>;

struct ContentKindRow {
    const char* kind;
    int from;
    int to;
    // Gives ids to the kind's names from its data files and containers; null: nothing to register
    // in this row.
    KindOperation registerIds;
    // Reads the kind's records; null: nothing to read in this row.
    KindOperation initialize;
    // The data files each operation reads through ReadModDataFile or its strict form, in the
    // order it reads them (a file read twice is named twice): the loader has them read ahead on
    // worker threads. A file left out is read when asked for, so these only decide the speed.
    std::vector<const char*> registerFiles = {};
    std::vector<const char*> initializeFiles = {};
};
using ContentKindTable = std::vector<ContentKindRow>;

// The files the rows' operations of one pass read, row after row.
std::vector<const char*> KindFiles(const ContentKindTable& kinds, std::vector<const char*> ContentKindRow::*files);

// For kind operations: a data file of the mod, read with its text folded into the digest and
// parsed; a missing file reads as null.
Kelvane::Json ReadModDataFile(Mod& mod, const char* file);
// The same for the data files whose content a kind reads, read (and folded into the digest) only
// when the mod has the file: a text that does not parse whole throws
// std::runtime_error "Cannot parse <file>: <the parser's first message>", so a broken file is never
// taken for an empty one.
Kelvane::Json ReadModDataFileStrict(Mod& mod, const char* file);
// A reader's failure, worded "<file> Register Error:\n<message>" (or Initialize).
[[noreturn]] void ThrowReaderError(const std::string& file, const char* phase, const std::exception& cause);
