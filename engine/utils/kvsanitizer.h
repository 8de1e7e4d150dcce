#pragma once

// KV_ADDRESS_SANITIZER is 1 in an address-sanitised build. GCC names such a build with
// __SANITIZE_ADDRESS__, clang (the fuzzers' compiler) through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define KV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define KV_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef KV_ADDRESS_SANITIZER
#define KV_ADDRESS_SANITIZER 0
#endif
