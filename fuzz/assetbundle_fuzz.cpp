// The asset-bundle stream reader under arbitrary bytes. Whatever it accepts must hold together:
// every file reads (or reports damaged data), listings work, and writing what was read, reading
// that and writing it again gives the same bytes.
#include <cstddef>
#include <cstdint>
#include <exception>

#include "utils/kvassetbundle.h"
#include "utils/kvbytestream.h"

using namespace Kelvane;

namespace {

void ReadEverything(const AssetBundle& bundle)
{
    for (const IString& path : bundle.GetAllFiles("", "", false, true, true)) {
        try {
            const Bytes bytes = bundle.GetFileBytes(path);
            (void)bytes;
        } catch (const std::exception&) {
        }
    }
    bundle.GetAllSubFolders("", true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 20)) return 0;
    ByteStream stream;
    if (size) stream.AddBatch(data, static_cast<unsigned>(size));
    AssetBundle bundle;
    try {
        bundle.ReadFromByteStream(stream);
    } catch (const std::exception&) {
        // A refused stream leaves the bundle empty.
        if (bundle.GetSlots().Count() != 0 || !bundle.GetRoot().files.empty() || !bundle.GetRoot().subDirectories.empty())
            __builtin_trap();
        return 0;
    }
    ReadEverything(bundle);

    ByteStream first;
    bundle.WriteToByteStream(first);
    AssetBundle again;
    again.ReadFromByteStream(first); // what a bundle writes always reads back
    ByteStream second;
    again.WriteToByteStream(second);
    if (first.Buffer() != second.Buffer()) __builtin_trap();

    // Editing what was read keeps it consistent.
    try {
        again.AddFileData("fuzz/added.bin", IString("added"));
    } catch (const std::exception&) {
    }
    for (const IString& path : again.GetAllFiles("", "", false, true, false)) again.RemoveFileData(path);
    ByteStream third;
    again.WriteToByteStream(third);
    AssetBundle last;
    last.ReadFromByteStream(third);
    ReadEverything(last);
    return 0;
}
