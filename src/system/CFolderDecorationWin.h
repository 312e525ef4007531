#pragma once

#include <QStringList>
#include <memory>

#include "misc/CPath.h"

// Gives a folder its own icon. The design's Windows form (a hidden
// desktop.ini naming the icon file and the system attribute on the folder)
// is replaced on Linux by what Linux file managers read, through the
// platform shell: a ".directory" file (KDE) naming the icon by its theme
// name, and the GIO icon attribute (GNOME) naming its file. The icons are
// installed into the theme "hicolor" below the user's data folder
// ($XDG_DATA_HOME/icons) from the program's "data" folder, so a decoration
// never names a file of the program's own folder. A desktop.ini the program
// wrote before is removed, from the folder of the Spaces too when one of
// its Spaces is decorated. Space folders use kind 1 (or 3 when the Space is
// not in normal mode), the folder of the Spaces kind 5.
class CFolderDecorationWin
{
public:
    enum Kind { SpaceFolder = 1, ReadOnlySpaceFolder = 2, MetaSpaceFolder = 3, MetaSpaceFolder2 = 4,
                SpacesFolder = 5 };

    CFolderDecorationWin();
    virtual ~CFolderDecorationWin();

    bool setDecoration(const CPath &folderPath, int kind);
    bool resetDecoration(const CPath &folderPath);

    // The Windows icon file of a kind (path variables expanded); empty for
    // a kind without icon. Decorations of earlier versions named it.
    static CPath iconPath(int kind);
    // The theme name of a kind's icon ("korvalink-folder"); empty for a
    // kind without icon.
    static QString iconName(int kind);
    // The icon as the program ships it, and where it is installed for the
    // user's icon theme.
    static CPath themeIconSource(int kind);
    static CPath installedThemeIcon(int kind);
    static QString desktopIniName();

private:
    // Copies the kind's icon into the user's theme unless it is there; the
    // installed file, empty when it could not be installed.
    static CPath installThemeIcon(int kind);
    // The names and files of every kind's icon, and the icon files that
    // earlier versions named.
    static QStringList allIcons();
    static bool isOwnDesktopIni(const CPath &desktopIniPath);
    // False only when such a file could not be removed.
    static bool removeOwnDesktopIni(const CPath &folderPath);
};

using CFolderDecorationHolder = std::unique_ptr<CFolderDecorationWin>;
