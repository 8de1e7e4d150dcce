#include "startup/contentdigest.h"

#include <cstring>

#include "utils/kvmd5.h"

char g_currentDigest[33];

std::string ContentMd5(const std::string& text)
{
    return Kelvane::MD5::ToHex(Kelvane::MD5::Of(text.data(), text.size())).Str();
}

void FoldContentDigest(const std::string& fileDigest)
{
    const std::string folded = ContentMd5(std::string(g_currentDigest) + fileDigest);
    std::memcpy(g_currentDigest, folded.data(), 32);
    g_currentDigest[32] = '\0';
}
