#pragma once
// Passwords at rest: salted Argon2id hashes in libsodium's self-describing text form
// ("$argon2id$v=19$m=...,t=...,p=...$salt$hash"), so the cost can change without breaking what
// was stored.
#include <string>

namespace WorldNS {

// Whether a stored value is a hash (anything else is an old plain-text password).
bool IsPasswordHash(const std::string& stored);
// A fresh salted hash of the password. Throws std::runtime_error when hashing fails (out of memory).
std::string HashPassword(const std::string& password);
// True when the password matches the stored hash. A stored value that is not a hash never matches.
bool VerifyPasswordHash(const std::string& stored, const std::string& password);

} // namespace WorldNS
