#pragma once

#include "misc/CPath.h"

// The shell's special folders. Kinds number the folders in the alphabetical
// order of their CSIDL names; each kind maps to its CSIDL value, which the
// platform layer turns into a folder of this system (XDG folders on Linux).
class CShellGlobalWindows
{
public:
    enum Kind {
        ADMINTOOLS = 0, ALTSTARTUP, APPDATA, BITBUCKET, CDBURN_AREA, COMMON_ADMINTOOLS, COMMON_ALTSTARTUP,
        COMMON_APPDATA, COMMON_DESKTOPDIRECTORY, COMMON_DOCUMENTS, COMMON_FAVORITES, COMMON_MUSIC,
        COMMON_OEM_LINKS, COMMON_PICTURES, COMMON_PROGRAMS, COMMON_STARTMENU, COMMON_STARTUP, COMMON_TEMPLATES,
        COMMON_VIDEO, COMPUTERSNEARME, CONNECTIONS, CONTROLS, COOKIES, DESKTOP, DESKTOPDIRECTORY, DRIVES,
        FAVORITES, FONTS, HISTORY, INTERNET, INTERNET_CACHE, LOCAL_APPDATA, MYDOCUMENTS, MYMUSIC, MYPICTURES,
        MYVIDEO, NETHOOD, NETWORK, PERSONAL, PRINTERS, PRINTHOOD, PROFILE, PROGRAM_FILES, PROGRAM_FILESX86,
        PROGRAM_FILES_COMMON, PROGRAM_FILES_COMMONX86, PROGRAMS, RECENT, RESOURCES, RESOURCES_LOCALIZED, SENDTO,
        STARTMENU, STARTUP, SYSTEM, SYSTEMX86, TEMPLATES, WINDOWS,
        KindCount
    };

    // The CSIDL value of a kind; 0 (and a critical log line) for an unknown kind.
    static int getCSIDL(int kind);
    // The folder of a kind, without creating it; empty (and a critical log
    // line) when this system has no such folder.
    static CPath getShellSpecialFolderPath(int kind);
};
