// The kernel library's atomic counters, as far as wx's headers use them.
#pragma once
#include <stdint.h>
#ifdef __cplusplus
extern "C" {
#endif
int32_t OSAtomicIncrement32(volatile int32_t* value);
int32_t OSAtomicDecrement32(volatile int32_t* value);
#ifdef __cplusplus
}
#endif
