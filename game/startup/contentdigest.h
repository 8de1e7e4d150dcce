#pragma once
// Content digests: a running MD5 over the texts of a mod's package file and data files, so two
// instances that loaded identical mod files can tell so. D(0) is empty and
// D(k) = MD5hex(D(k-1) followed by MD5hex(text k)).
#include <string>

// The digest being extended: 32 lowercase hexadecimal characters and a zero byte, or empty.
// Used only on the loading thread, one mod and one step at a time.
extern char g_currentDigest[33];

// Folds the hexadecimal MD5 of one file's text into g_currentDigest.
void FoldContentDigest(const std::string& fileDigest);
// 32 lowercase hexadecimal digits of the MD5 of all bytes of the text.
std::string ContentMd5(const std::string& text);
