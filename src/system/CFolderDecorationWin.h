#pragma once

#include <QStringList>
#include <memory>

#include "misc/CPath.h"

// Gives a folder its own icon. The design's Windows form (a hidden
// desktop.ini naming the icon file and the system attribute on the folder)
// is replaced on Linux by what Linux file managers read, through the
// platform shell: a ".directory" file (KDE) and the GIO icon attribute
// (GNOME). A desktop.ini the program wrote before is removed. Space folders
// use kind 1 (or 3 when the Space is not in normal mode), the folder of the
// Spaces kind 5.
class CFolderDecorationWin
{
public:
    enum Kind { SpaceFolder = 1, ReadOnlySpaceFolder = 2, MetaSpaceFolder = 3, MetaSpaceFolder2 = 4,
                SpacesFolder = 5 };

    CFolderDecorationWin();
    virtual ~CFolderDecorationWin();

    bool setDecoration(const CPath &folderPath, int kind);
    bool resetDecoration(const CPath &folderPath);

    // The icon file of a kind (path variables expanded); empty for a kind
    // without icon.
    static CPath iconPath(int kind);
    static QString desktopIniName();

private:
    // The icon files of every kind.
    static QStringList allIconPaths();
    static bool isOwnDesktopIni(const CPath &desktopIniPath);
    // False only when such a file could not be removed.
    static bool removeOwnDesktopIni(const CPath &folderPath);
};

using CFolderDecorationHolder = std::unique_ptr<CFolderDecorationWin>;
