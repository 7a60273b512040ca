// Version and file name of the plug-in DLL, written once here and used by the
// resource script (plugin.rc); plain macros so both the resource compiler and
// C++ code can include this file.
#ifndef QTW_IN_VESK_VERSION_H
#define QTW_IN_VESK_VERSION_H

#define QTW_VERSION_MAJOR 1
#define QTW_VERSION_MINOR 0
#define QTW_VERSION_PATCH 0
#define QTW_VERSION_BUILD 1

// Comma-separated form for FILEVERSION / PRODUCTVERSION.
#define QTW_VERSION_NUMBERS 1,0,0,1
// Text form for the version strings.
#define QTW_VERSION_TEXT "1.0.0.1"

#define QTW_FILE_NAME "QTW.In.Vesk.dll"
#define QTW_FILE_DESCRIPTION "Vesk recording import plug-in"

#endif
