// Calling conventions at the border with the host application.
//
// The exports use the standard Windows convention (the called function removes
// the arguments); the host services and the progress callback use the C
// convention (the caller removes them). On x86-64 Linux there is only one
// convention and both macros are empty.
#pragma once

#if defined(_WIN32) && !defined(_WIN64)
#define QTW_STDCALL __stdcall
#define QTW_CDECL __cdecl
#else
#define QTW_STDCALL
#define QTW_CDECL
#endif

// Marks a function as one of the library's exports. On Windows the module
// definition file names the exports; on Linux the shared library is built with
// hidden visibility and only these are seen.
#if defined(_WIN32)
#define QTW_EXPORT
#else
#define QTW_EXPORT __attribute__((visibility("default")))
#endif
