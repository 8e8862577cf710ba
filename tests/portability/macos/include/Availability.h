// The SDK's version bounds as a build for macOS 11 and later with a recent
// SDK has them.
#pragma once
#define __MAC_10_13 101300
#define __MAC_10_15 101500
#define __MAC_11_0 110000
#define __MAC_14_0 140000
#define __MAC_15_0 150000
#define __MAC_OS_X_VERSION_MIN_REQUIRED __MAC_11_0
#define __MAC_OS_X_VERSION_MAX_ALLOWED __MAC_15_0
#define MAC_OS_X_VERSION_MIN_REQUIRED __MAC_OS_X_VERSION_MIN_REQUIRED
#define MAC_OS_X_VERSION_MAX_ALLOWED __MAC_OS_X_VERSION_MAX_ALLOWED
#define API_AVAILABLE(...)
#define API_DEPRECATED(...)
#define API_UNAVAILABLE(...)
#define NS_AVAILABLE_MAC(...)
#define __AVAILABILITY_INTERNAL_DEPRECATED __attribute__((deprecated))
