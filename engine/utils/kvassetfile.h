#pragma once
// AssetFile: one file of the asset index and the place where its bytes lie -- an object of the
// hashed store (named by its MD5), a byte range inside a mod pack, or a loose file on disk.
#include <cstdint>

#include "type/kvstring.h"
#include "utils/kvbytes.h"

namespace Kelvane {

class AssetPack;
class Json;

class AssetFile {
public:
    enum Kind : int {
        Stored = 0, // an object of the store
        Packed = 1, // inside a mod pack
        Loose = 2,  // a file of its own on disk
    };

    AssetFile() = default;
    // Derives the name without extension and the extension from name; an uncompressed file's
    // stored size is its size; a stored object's path is the objects folder joined with hash
    // (left empty for a hash that is not 32 lowercase hexadecimal digits).
    AssetFile(int kind, IString name, IString hash, uint32_t size, bool compressed, uint32_t storedSize);

    // The file's bytes, whole or count bytes at offset. A missing object or a range outside the
    // file throws "Cannot read bytes form file: %s"; a compressed object read in part past its
    // end gives empty bytes; damaged compressed data throws "Cannot decompress asset file: %s".
    Bytes Read(bool partial, unsigned offset, unsigned count) const;

    // The index file's form: {"name", "hash", "size"} and "comsize" when stored compressed.
    Json ToJson() const;
    // A stored object read from that form; "comsize" alone marks it compressed.
    static AssetFile FromJson(const Json& json);

    int kind = Stored;
    IString name;
    IString nameWithoutExtension;
    IString extension;
    IString hash;
    IString path;                // the file on disk (stored and loose files)
    const AssetPack* pack = nullptr; // the pack holding a packed file; owned by the pack list
    uint32_t offset = 0;         // a packed file's offset in the pack's data section
    uint32_t size = 0;           // content size
    uint32_t storedSize = 0;     // bytes on disk
    bool compressed = false;     // stored as a zlib stream
};

} // namespace Kelvane
