#pragma once
// SaveUnit: one save of a hosted world -- the chunks and the player files as they stood at one
// server tick -- handed to the chunk thread, which writes them all as one unit (ChunkSerializer::
// WriteUnit; the chunk files through a SaveJournal), so that after a kill the chunk files and the
// player files always hold the same moment: an item is never both in a chunk and in a player's
// inventory, nor in neither.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "utils/kvbytestream.h"
#include "world/chunkbuffer.h"
#include "world/worlddata.h"

namespace WorldNS {

struct SaveUnitFile {
    // One folder below the world folder ("players"), and the file's name there.
    std::string folder;
    std::string name;
    Kelvane::ByteStream bytes;
};

struct SaveUnitChunk {
    std::unique_ptr<ChunkBuffer> buffer;
    // The chunk left the manager: were the unit not written, its cells exist nowhere else.
    bool removed = false;
};

class SaveUnit {
public:
    // The world folder the unit's files live under.
    std::string worldFolder;
    std::vector<SaveUnitChunk> chunks;
    std::vector<SaveUnitFile> files;
    // The world's description as it stood in the unit's tick, written by the chunk thread before the
    // unit's other files (null: none to write).
    std::unique_ptr<Data> world;
    // Set by the chunk thread before it finishes the job: every file of the unit is saved.
    bool committed = false;
    // The host's mark of what it captured into the unit, handed back when the unit is done.
    uint64_t hostStamp = 0;
};

} // namespace WorldNS
