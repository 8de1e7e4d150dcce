#include "world/passwordhash.h"

#include <sodium.h>

#include <cstdio>
#include <cstring>
#include <stdexcept>

namespace WorldNS {

namespace {

void EnsureSodium()
{
    // sodium_init is safe to call from several threads and more than once.
    static const int ready = sodium_init();
    if (ready < 0) throw std::runtime_error("The password library cannot start.");
}

constexpr const char* HASH_PREFIX = "$argon2id$";

// The stored text names its own cost; a value read from a file may not ask for more than a few
// times ours, or checking one password could take the machine's memory or minutes of work.
bool HasBoundedCost(const std::string& stored)
{
    unsigned version = 0, memoryKiB = 0, passes = 0, lanes = 0;
    if (std::sscanf(stored.c_str(), "$argon2id$v=%u$m=%u,t=%u,p=%u$", &version, &memoryKiB, &passes, &lanes) != 4)
        return false;
    const unsigned long long maxMemoryKiB = 4ull * crypto_pwhash_MEMLIMIT_INTERACTIVE / 1024;
    return memoryKiB <= maxMemoryKiB && passes >= 1 && passes <= 4u * crypto_pwhash_OPSLIMIT_INTERACTIVE && lanes == 1;
}

} // namespace

bool IsPasswordHash(const std::string& stored)
{
    return stored.compare(0, std::strlen(HASH_PREFIX), HASH_PREFIX) == 0 && stored.size() < crypto_pwhash_STRBYTES;
}

std::string HashPassword(const std::string& password)
{
    EnsureSodium();
    char out[crypto_pwhash_STRBYTES];
    if (crypto_pwhash_str_alg(out, password.data(), password.size(), crypto_pwhash_OPSLIMIT_INTERACTIVE,
                              crypto_pwhash_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2ID13) != 0)
        throw std::runtime_error("A password cannot be hashed: out of memory.");
    return std::string(out);
}

bool VerifyPasswordHash(const std::string& stored, const std::string& password)
{
    if (!IsPasswordHash(stored) || !HasBoundedCost(stored)) return false;
    EnsureSodium();
    // The stored text comes from a file: it is verified only in its zero-terminated form.
    return crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) == 0;
}

} // namespace WorldNS
