#pragma once

#include <QString>

#include "misc/CPath.h"

// A shell shortcut in memory. The caller sets the fields and calls
// createShortCut. On Linux a shortcut file is a desktop entry and a folder
// shortcut a symbolic link to the target folder.
class CShellLinkWindows
{
public:
    enum ShowCommand { eShowMaximized = 0, eShowMinimized = 1, eShowNormal = 2 };

    CShellLinkWindows() = default;
    virtual ~CShellLinkWindows() = default;

    bool createShortCut(const CPath &fileName, bool folderShortcut);

    QString m_Arguments;
    QString m_Description;
    CPath m_IconLocation;
    CPath m_Target;
    // The relative path and the show command have no counterpart in a
    // desktop entry; they are kept for callers that set them.
    CPath m_RelativePath;
    int m_ShowCommand = eShowNormal;
    CPath m_WorkingDirectory;
};
