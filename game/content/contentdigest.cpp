#include "content/contentdigest.h"

#include <cstring>

#include "utils/kvmd5.h"

char g_currentDigest[33];

std::string ContentMd5(const std::string& text) { return ContentMd5(text.data(), text.size()); }

std::string ContentMd5(const char* text, size_t size)
{
    // Every data file a mod lacks is folded as an empty text: dozens for each mod, so the digest
    // of nothing is written down rather than worked out each time.
    if (size == 0) return "d41d8cd98f00b204e9800998ecf8427e";
    return Kelvane::MD5::ToHex(Kelvane::MD5::Of(text, size)).Str();
}

void FoldContentDigest(const std::string& fileDigest)
{
    const std::string folded = ContentMd5(std::string(g_currentDigest) + fileDigest);
    std::memcpy(g_currentDigest, folded.data(), 32);
    g_currentDigest[32] = '\0';
}

void FoldContentText(const std::string& text) { FoldContentDigest(ContentMd5(text)); }
void FoldContentMd5(const std::string& md5) { FoldContentDigest(md5); }
void ResetContentDigest() { std::memset(g_currentDigest, 0, sizeof g_currentDigest); }
void LoadContentDigest(const char* from) { std::memcpy(g_currentDigest, from, sizeof g_currentDigest); }
void StoreContentDigest(char* to) { std::memcpy(to, g_currentDigest, sizeof g_currentDigest); }
