// wx's own macOS settings, with what a configure run on a 64-bit Mac would
// add, and off what has no backend outside a Mac (the file-system watcher
// on FSEvents, web requests on NSURLSession).
#pragma once
#define SIZEOF_INT 4
#define SIZEOF_LONG 8
#define SIZEOF_LONG_LONG 8
#define SIZEOF_SIZE_T 8
#define SIZEOF_VOID_P 8
#define SIZEOF_WCHAR_T 4
#define wxSIZE_T_IS_ULONG 1
#define HAVE_SSIZE_T 1
#include <wx/osx/setup.h>
#undef wxUSE_FSWATCHER
#define wxUSE_FSWATCHER 0
#undef wxUSE_WEBREQUEST
#define wxUSE_WEBREQUEST 0
