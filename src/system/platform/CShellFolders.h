#pragma once

#include <QString>

// The system's special folders by CSIDL value, on Linux the XDG folders (what
// SHGetSpecialFolderPath gives on Windows). Nothing is created.
class CShellFolders
{
public:
    // Empty when this system has no counterpart of the folder.
    static QString specialFolder(int csidl);

    // The XDG autostart folder of the user.
    static QString userAutostartFolder();
};
