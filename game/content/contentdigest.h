#pragma once
// Content digests: a running MD5 over the texts of a mod's package file and data files, so two
// instances that loaded identical mod files can tell so. D(0) is empty and
// D(k) = MD5hex(D(k-1) followed by MD5hex(text k)).
//
// Hashing a mod's data files costs about as much as parsing them: where a file is a plain object
// of the asset store, the index's MD5 of it is folded instead (DataFilePrefetch); other texts are
// hashed by the loader's read-ahead workers beside their parse, and the loading thread folds the
// hash.
#include <cstddef>
#include <string>

// The digest being extended: 32 lowercase hexadecimal characters and a zero byte, or empty.
// Used only on the loading thread, one mod and one step at a time.
extern char g_currentDigest[33];

// Folds the hexadecimal MD5 of one file's text into g_currentDigest.
void FoldContentDigest(const std::string& fileDigest);
// 32 lowercase hexadecimal digits of the MD5 of all bytes of the text.
std::string ContentMd5(const std::string& text);
std::string ContentMd5(const char* text, size_t size);

// The loading code's steps on g_currentDigest.
// Folds the MD5 of the text.
void FoldContentText(const std::string& text);
// Folds a text's MD5 (ContentMd5) worked out beforehand.
void FoldContentMd5(const std::string& md5);
// Empties the running digest.
void ResetContentDigest();
// Sets the running digest to a mod's (33 bytes).
void LoadContentDigest(const char* from);
// Copies the running digest into a mod's (33 bytes).
void StoreContentDigest(char* to);
