#pragma once
// AssetManager: the one door through which the engine and the game read their data by asset
// path. It starts the asset system (the index of the hashed object store, generation from
// source folders, mod packs, the atlas folder) and answers every read, existence test and
// listing from the index; in development mode raw source folders shadow the index.
//
// Asset paths are relative, "/"-separated, fixed with Path::Fix and compared byte for byte: a
// leading or trailing "/" and backslashes are accepted, an empty part ("a//b") names nothing.
// A missing asset reads as empty data, not as an error. Listings come back sorted bytewise.
// After Init the index is only read, from any number of threads at once.
#include <cstdint>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "type/kvstring.h"
#include "utils/kvarraylist.h"
#include "utils/kvassetfolder.h"
#include "utils/kvassetpack.h"
#include "utils/kvbytes.h"
#include "utils/kvcheckedpath.h"
#include "utils/kvdatetime.h"

namespace Kelvane {

class ByteStream;
class Json;

// The root of the asset index; written only while the asset system starts.
extern AssetFolder g_assetRoot;
// Every mod pack mounted into the index, in mount order; kept for the life of the process
// because packed files read from them.
extern ArrayList<std::shared_ptr<AssetPack>> g_assetPacks;

class AssetManager {
public:
    // (source folder, mapping path) pairs.
    using SourceList = ArrayList<std::pair<IString, IString>>;
    using HashTable = AssetFolder::HashTable;
    // The objects folder as a store generation sees it.
    struct StoredObjects {
        std::unordered_set<std::string> present; // objects on disk that need no write
        size_t written = 0;                      // objects this run has written
    };

    // Reads "devMode" and the asset options of the debug configuration and starts the asset
    // system; in development mode then builds the source-mapping table.
    static void Init();
    static void StartAssetSystem();

    // Each reading and testing function also takes a FixedPath (utils/kvcheckedpath.h), which
    // it looks up as it is: a path checked where it entered is not fixed again.

    // The asset's bytes, whole or count bytes at offset; empty when the path names no file.
    static Bytes ReadAsBytes(const IString& path, bool partial = false, unsigned offset = 0, unsigned count = 0);
    static Bytes ReadAsBytes(const FixedPath& path, bool partial = false, unsigned offset = 0, unsigned count = 0);
    // The whole asset, its bytes taken as they are; empty when the path names no file.
    static IString ReadAsString(const IString& path);
    static IString ReadAsString(const FixedPath& path);
    // As ReadAsString where that reads the asset plainly from a file of its own, or finds no
    // asset: quiet, and safe on any thread while the index and source mappings stay unchanged.
    // False where ReadAsString would do more or fail (a packed or compressed asset, a failed
    // read): the caller then calls ReadAsString itself.
    static bool TryReadAsString(const IString& path, std::string& out);
    static bool TryReadAsString(const FixedPath& path, std::string& out);
    // As TryReadAsString, into the first size bytes of buffer, which only ever grows (see
    // File::ReadQuietlyInto). Where the bytes read are a plain object of the store, which the
    // index names by their MD5 and whose size it gives, digest receives that hash (digests are
    // taken when the store is made: a loader that folds files' digests need not hash them again);
    // otherwise (a source file in development mode, a loose file, another size) digest is left
    // empty, for the caller to hash the bytes where it needs a digest.
    static bool TryReadInto(const FixedPath& path, std::string& buffer, size_t& size, AssetHash& digest);
    // Where the asset's bytes lie plainly in a file of their own on disk (a stored object not
    // compressed, a loose file, in development mode its source file): true, with the file's path
    // and the size the index gives it (kAnySize where no index sizes it). False for a packed or
    // compressed asset and for a path that names none; the caller reads it with ReadAsBytes then.
    static constexpr size_t kAnySize = SIZE_MAX;
    static bool FindPlainFile(const IString& path, IString& diskPath, size_t& size);
    // Empties the stream and appends what ReadAsBytes returns.
    static void ReadToByteStream(const IString& path, ByteStream& stream, bool partial = false, unsigned offset = 0,
                                 unsigned count = 0);
    // A file or folder of the index; in development mode also a raw source file or folder.
    static bool IsPathExist(const IString& path);
    static bool IsPathExist(const FixedPath& path);
    static ArrayList<IString> GetAllSubFolders(const IString& path, bool fullPath);
    static ArrayList<IString> GetAllFiles(const IString& path, const IString& extension, bool withoutExtension,
                                          bool fullPath, bool recursive);
    // In development mode the raw source file's last write time; otherwise 0.
    static FileTimeType GetLastWriteTime(const IString& path);

    // The fixed folders: data folder + "objects", per-user data folder + "mods",
    // per-user data folder + "atlas_res".
    static const IString& GetObjectsPath();
    static const IString& GetModsPath();
    static const IString& GetAtlasResPath();
    static const IString& GetIndexFilePath();
    static const IString& GetDevModsPath();

    // Whether development mode is on (set by Init).
    static bool IsDevMode();

    // ---- object store ---------------------------------------------------------------------
    // Reads a stored object or a loose file: plain, or a zlib stream inflating to size bytes.
    static Bytes ReadStoredFile(const IString& file, bool compressed, unsigned size, bool partial, unsigned offset,
                                unsigned count);
    // Mounts the atlas folder's listing as the sub-folder name of root.
    static void LoadAtlasCache(const Json& cache, const IString& atlasFolder, const IString& name, AssetFolder& root);
    static void LoadCacheFolder(const Json& folder, const IString& base, AssetFolder& target);

    // ---- atlas resources -------------------------------------------------------------------
    // The builder of the atlas folder (it packs images, so it lives with the graphics code and
    // installs itself when the engine loads). It runs on the index root at every start, before
    // the atlas folder is mounted; whatever it throws is logged and start-up goes on.
    using AtlasGenerator = void (*)(AssetFolder& root, const IString& atlasFolder);
    static void SetAtlasGenerator(AtlasGenerator generator);
    static void GenerateAtlases(AssetFolder& root);

    // ---- store generation -----------------------------------------------------------------
    // Hashes every file of the sources, stores each new content as an object (and any object of
    // root that is missing or damaged on disk again), saves the new index file, then deletes the
    // objects no index names any more and what killed runs left; root becomes the new tree.
    // Killed at any moment, it leaves an index whose every object is whole. A failed object
    // write stops it ("Cannot save file path: %s") with the index and the objects as they were.
    static void GenerateAssetIndex(const SourceList& sources, AssetFolder& root);
    // Indexes one source into the new tree, below its mapping path (sources that share a
    // mapping path merge; of two files at the same asset path the first source's wins).
    static void IndexSource(const IString& sourcePath, const IString& mappingPath, AssetFolder& tree,
                            HashTable& known, StoredObjects& stored);
    static void IndexRawFolder(const IString& folder, AssetFolder& target, HashTable& known, StoredObjects& stored,
                               int depth = 0);

    // ---- asset sources ----------------------------------------------------------------------
    // Start-up steps driven by "autoGenerateAssets"/"assetsSources" and
    // "autoGeneratePacks"/"assetPacksSources".
    static void GenerateAssetsFromSources();
    static void GeneratePacksFromSources();
    // Fills the source-mapping table: "assets_sources" for every path, then the configured
    // sources by mapping path, then the source folders of the checkout the engine was built from.
    static void InitSourceMappings();
    // Appends the folder to the entry of the mapping path, adding the entry when it is missing.
    static void AddSourceFolder(const IString& mappingPath, IString sourceFolder);
    // The path on disk of an existing source file or folder for the asset path, or empty. A path
    // that a link leads out of its source folder is not found.
    static IString FindSourceFile(const IString& path);
    static IString FindSourceFile(const FixedPath& path);
    // As above; sourceFolder is the source folder it was found in (empty when not found).
    static IString FindSourceFile(const IString& path, IString& sourceFolder);
    static IString FindSourceFile(const FixedPath& path, IString& sourceFolder);
    static bool HasSourceMapping(const IString& mappingPath);
    static void AddSourceMapping(const IString& mappingPath, const ArrayList<IString>& sourceFolders);
    // Empties the table (it is only filled while the asset system starts).
    static void ClearSourceMappings();

    // ---- mod packs --------------------------------------------------------------------------
    // Packs the mod folder of that name inside sourcePath into the mods folder; the written
    // pack's path, or empty when the folder holds no "package.json" or cannot be packed.
    static IString GenPackFromSource(const IString& sourcePath, const IString& folder, const IString& mappingPath);
    static void GenerateModPacks(const SourceList& sources);
    // Loads every ".kvmod" of the mods folder, keeps the newest of each name, checks
    // dependencies, and mounts the packs in dependency order. A pack that cannot be read is
    // logged and skipped; one whose dependency is missing, refused or too old is logged with the
    // reason and refused, with the packs that depend on it; the others load.
    static void LoadModPacks();
    static int CompareVersion(const IString& a, const IString& b);
    static ArrayList<uint32_t> OrderByDependency(const ArrayList<ArrayList<uint32_t>>& graph);
    static void VisitDependency(const ArrayList<ArrayList<uint32_t>>& graph, uint32_t index,
                                std::vector<bool>& visited, ArrayList<uint32_t>& order);
    static void MountPackFolder(const AssetPack& pack, AssetFolder& target, const AssetPack::PackFolder& folder);
};

} // namespace Kelvane
