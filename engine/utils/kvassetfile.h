#pragma once
// AssetFile: one file of the asset index and the place where its bytes lie -- an object of the
// hashed store (named by its MD5), a byte range inside a mod pack, or a loose file on disk.
#include <cstdint>
#include <memory>
#include <string_view>

#include "type/kvstring.h"
#include "utils/kvassethash.h"
#include "utils/kvbytes.h"

namespace Kelvane {

class AssetPack;
class Json;

// A loose file's path on disk. Nearly every file of an index is an object of the store and has
// none, so the path is held apart: a missing one costs a pointer, not a string.
class LooseFilePath {
public:
    LooseFilePath() = default;
    LooseFilePath(const LooseFilePath& other) { *this = other; }
    LooseFilePath(LooseFilePath&&) noexcept = default;
    LooseFilePath& operator=(const LooseFilePath& other)
    {
        if (this != &other) m_path = other.m_path ? std::make_unique<IString>(*other.m_path) : nullptr;
        return *this;
    }
    LooseFilePath& operator=(LooseFilePath&&) noexcept = default;
    LooseFilePath& operator=(IString path)
    {
        if (path.Empty()) m_path.reset();
        else m_path = std::make_unique<IString>(std::move(path));
        return *this;
    }
    // The path, empty when there is none.
    IString Get() const { return m_path ? *m_path : IString(); }

private:
    std::unique_ptr<IString> m_path;
};

class AssetFile {
public:
    enum Kind : int {
        Stored = 0, // an object of the store
        Packed = 1, // inside a mod pack
        Loose = 2,  // a file of its own on disk
    };

    AssetFile() = default;
    // An uncompressed file's stored size is its size.
    AssetFile(int kind, IString name, IString hash, uint32_t size, bool compressed, uint32_t storedSize);

    // The name up to its last "." (the whole name when it has none), and the name from its last
    // "." on, "." included ("" when it has none). Derived from name when asked: an index holds
    // tens of thousands of files and lists them rarely.
    std::string_view NameWithoutExtension() const;
    std::string_view Extension() const;

    // The file on disk: for a stored object the objects folder joined with its hash (empty for a
    // hash that is not 32 lowercase hexadecimal digits), made when asked, so that an index of
    // many objects holds no copy of the folder's name per file; for a loose file, path.
    IString DiskPath() const;

    // The file's bytes, whole or count bytes at offset. A missing object or a range outside the
    // file throws "Cannot read bytes form file: %s"; a compressed object read in part past its
    // end gives empty bytes; damaged compressed data throws "Cannot decompress asset file: %s".
    Bytes Read(bool partial, unsigned offset, unsigned count) const;

    // The index file's form: {"name", "hash", "size"} and "comsize" when stored compressed.
    Json ToJson() const;
    // Reads a stored object from that form into file, a new one (filled in place: an index holds
    // tens of thousands); "comsize" alone marks it compressed. False when a size there is not one
    // (see SizeFromJson); a missing size reads as 0.
    static bool FromJson(const Json& json, AssetFile& file);
    // A size of an index: a number from 0 up to 2^32-1, a fraction cut off. False for anything
    // else (a negative or larger number, or no number at all), which must not wrap into a size.
    static bool SizeFromJson(const Json& value, uint32_t& size);

    IString name;
    AssetHash hash;
    LooseFilePath path;          // a loose file's file on disk (see DiskPath)
    const AssetPack* pack = nullptr; // the pack holding a packed file; owned by the pack list
    int kind = Stored;
    uint32_t offset = 0;         // a packed file's offset in the pack's data section
    uint32_t size = 0;           // content size
    uint32_t storedSize = 0;     // bytes on disk
    bool compressed = false;     // stored as a zlib stream
};

} // namespace Kelvane
