#pragma once

#include <memory>

#include "misc/CPath.h"

// Gives a folder its own icon the way the Windows shell expects: a hidden
// desktop.ini naming the icon file, the system attribute on the folder, and
// a note to the shell. Space folders use kind 1 (or 3 when the Space is not
// in normal mode), the folder of the Spaces kind 5.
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
};

using CFolderDecorationHolder = std::unique_ptr<CFolderDecorationWin>;
