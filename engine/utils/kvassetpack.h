#pragma once
// AssetPack: one file carrying a whole folder tree of asset files with a small header (name,
// version, where the tree is mounted, a digest, the packs it depends on). Packed files are read
// in place by byte range, never unpacked.
//
// Layout (little-endian): "KVAB", uint32 version 1, uint32 section count 3, then per section a
// uint32 offset and size from the start of the file; section 0 the header and section 1 the
// root folder (each a two-stream flat JSON document), section 2 the concatenated file bytes.
#include <cstdint>

#include "type/kvstring.h"
#include "utils/kvarray.h"
#include "utils/kvarraylist.h"
#include "utils/kvbytes.h"

namespace Kelvane {

class ByteStream;
class Json;

class AssetPack {
public:
    struct ByteArea {
        uint32_t offset = 0; // from the first byte of the file
        uint32_t size = 0;
    };

    struct Depend {
        IString name;    // another pack's name
        IString version; // the lowest version of it that serves
    };

    struct Header {
        IString name;
        IString version;
        IString assetRootPath; // the asset folder the root folder is mounted under
        IString hash;          // the root folder's digest
        ArrayList<Depend> depends;

        // Sets only the members whose keys are present; depends is replaced as a whole.
        void FromJson(const Json& json);
        Json ToJson() const;
    };

    struct PackFile {
        IString name;
        IString hash;       // MD5 of the bytes
        int32_t offset = 0; // from the start of the data section
        int32_t size = 0;

        void FromJson(const Json& json);
        Json ToJson() const;
    };

    struct PackFolder {
        PackFolder() = default;
        explicit PackFolder(const IString& folderName) : name(folderName) {}

        IString name;
        IString hash; // the folder digest of the asset index
        ArrayList<PackFolder> folders;
        ArrayList<PackFile> files;

        void FromJson(const Json& json);
        Json ToJson() const;
    };

    static constexpr uint32_t FormatVersion = 1;
    static constexpr uint32_t SectionCount = 3;
    static constexpr uint32_t TableOffset = 12;
    // Deepest folder nesting accepted from a pack.
    static constexpr int MaxDepth = 256;

    // Opens an existing pack: the fixed path, the section table and the header. A file that is
    // missing or too short throws "Cannot read bytes form file: %s"; one that does not start
    // with "KVAB", or whose table lies outside 32-bit offsets, throws "Bad asset pack: %s"; a
    // section count above 3 throws std::out_of_range.
    explicit AssetPack(const IString& packPath);

    // Packs the folder sourcePath/folderName into outputFolder/fileName. package is the
    // folder's parsed "package.json" ("id", "version", "depends").
    static void Generate(const Json& package, const IString& sourcePath, const IString& folderName,
                         const IString& outputFolder, const IString& fileName, const IString& assetRootPath);
    // Fills folder (its name already set) from the folder on disk, appending file bytes to data.
    static void CollectFolder(const IString& path, PackFolder& folder, Bytes& data);

    // A flat JSON document: structure length, structure stream, data length, data stream.
    static void WriteFlatJson(const Json& value, ByteStream& stream);
    static Json ReadFlatJson(ByteStream& stream);

    // Reads the root folder (section 1). Every name must be a plain file name and every file's
    // range must lie inside the data section; otherwise "Bad folder tree in asset pack: %s".
    PackFolder ReadFolder() const;
    // count bytes at offset of the data section; "Cannot read bytes form file: %s" when the range
    // lies outside it.
    Bytes ReadData(uint32_t offset, uint32_t count) const;

    IString path;
    Header header;
    Array<ByteArea, 3> areas;
};

} // namespace Kelvane
