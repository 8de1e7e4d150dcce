#pragma once
// FileWrapper: a small file source that lets one loader read either from the disk or from an
// asset bundle. Reads never throw: a file that cannot be read gives false.
#include "type/kvstring.h"
#include "utils/kvbytes.h"

namespace Kelvane {

class AssetBundle;

class FileWrapper {
public:
    // The file system.
    FileWrapper() = default;
    // The bundle; null means the file system.
    explicit FileWrapper(const AssetBundle* bundle) : m_bundle(bundle) {}
    FileWrapper(const FileWrapper&) = default;
    FileWrapper& operator=(const FileWrapper&) = default;

    bool Open(const IString& path, IString& text) const;
    bool Open(const IString& path, Bytes& data) const;
    bool IsFileExist(const IString& path) const;
    bool IsAssetBundle() const { return m_bundle != nullptr; }

private:
    const AssetBundle* m_bundle = nullptr;
};

} // namespace Kelvane
