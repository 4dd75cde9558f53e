#pragma once

// Whether this program is built with AddressSanitizer (gcc says so with
// __SANITIZE_ADDRESS__, clang through __has_feature). Its shadow memory and
// quarantine of freed blocks change what memory figures mean, and its checks
// make everything slower; tests that hold code to such figures ask here. The
// shop's tests and the client's share it (the client's through the shop's
// launcher library).
#if defined(__SANITIZE_ADDRESS__)
#define VESKARO_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define VESKARO_ADDRESS_SANITIZER 1
#endif
#endif
#ifndef VESKARO_ADDRESS_SANITIZER
#define VESKARO_ADDRESS_SANITIZER 0
#endif

constexpr bool UnderAddressSanitizer = VESKARO_ADDRESS_SANITIZER == 1;
