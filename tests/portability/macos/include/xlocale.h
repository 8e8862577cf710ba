// The SDK's extended locale header, which libc++ includes on Apple systems:
// glibc has most of it in <locale.h> and <ctype.h>; the rest is declared as
// the SDK declares it. Never linked.
#pragma once

#include <ctype.h>
#include <locale.h>
#include <stddef.h>

// glibc makes these macros that reach into its own locale structure.
#undef isdigit_l
#undef isxdigit_l

#define LC_C_LOCALE ((locale_t)0)

#ifdef __cplusplus
extern "C" {
#endif
int sscanf_l(const char* string, locale_t locale, const char* format, ...);
int snprintf_l(char* buffer, size_t size, locale_t locale, const char* format, ...);
int asprintf_l(char** result, locale_t locale, const char* format, ...);
#ifdef __cplusplus
}
#endif
