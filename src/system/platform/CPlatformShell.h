#pragma once

#include <QString>

// What the Windows shell does for decorated folders, on Linux. File managers
// here do not read desktop.ini, so there is nothing to refresh; the file is
// still written for clients on Windows that share the folder.
class CPlatformShell
{
public:
    // The shell's icon set of Windows Vista and later applies.
    static bool usesVistaIcons();
    // Tells the shell that the attributes and icon of a folder changed.
    static void notifyFolderChanged(const QString &folder);
};
