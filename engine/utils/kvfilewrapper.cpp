/*
 * Reads from the asset bundle when m_bundle is set and from the file system otherwise, reporting a
 * failed read as false. The text overload goes through the Bytes one, so both share that choice.
 */
#include "utils/kvfilewrapper.h"

#include <exception>

#include "core/kvscriptnotify.h"
#include "utils/kvassetbundle.h"
#include "utils/kvfile.h"
#include "utils/kvpath.h"

namespace Kelvane {

bool FileWrapper::Open(const IString& path, IString& text) const
{
    Bytes data;
    // On failure text keeps its old value, unlike data in the Bytes overload.
    if (!Open(path, data)) return false;
    text = IString::FromBytes(data.Data(), static_cast<size_t>(data.Count()));
    return true;
}

bool FileWrapper::Open(const IString& path, Bytes& data) const
{
    data.Clear();
    if (m_bundle == nullptr) return File::Open(path, data);
    try {
        // A missing entry is an expected failure here, not a script error.
        IgnoreScriptExceptionScope quiet;
        m_bundle->GetFileData(path, data);
        return true;
    } catch (const std::exception&) {
        // Drops whatever was filled in before the throw.
        data.Clear();
        return false;
    }
}

bool FileWrapper::IsFileExist(const IString& path) const
{
    if (m_bundle != nullptr) return m_bundle->TryGetFileInfo(path) != nullptr;
    return File::IsPathExist(Path::FixFileSystemPath(path));
}

} // namespace Kelvane
