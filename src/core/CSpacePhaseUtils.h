#pragma once

#include <QString>

#include "misc/CPath.h"

class CSpace;
struct CSpaceClosingState;

// Helpers of the Space life cycle that the phase task, the creation and
// restore of Spaces and the archive manager share: undecorating a Space
// folder, moving folders and files aside under backup names, deleting a
// Space folder. Removals never follow symbolic links.
class CSpacePhaseUtils
{
public:
    // Removes the folder's decoration; a failure is only logged.
    static void resetFolderDecoration(const CPath &folder);
    // Removes the decoration of a Space root and, for a root outside the
    // Spaces folder, the shortcut folder of its name in the Spaces folder.
    static bool disconnectSpaceFolder(const CPath &root);
    // Moves a folder (disconnected first) or a file out of the way. isFolder
    // null: look at the disk. Nothing at path is done and leaves newPath.
    static bool moveAside(const bool *isFolder, const CPath &path, CPath &newPath);
    static bool renameFolderToBackup(const CPath &folder, CPath &newPath);
    // "<base>_copy_<n>[.<suffix>]" with n from 2 upwards.
    static bool renameFileToBackup(const CPath &file, CPath &newPath);
    // A free name beside the folder: "<name>_<tag>", and while that exists
    // "<name>_<tag>_2", "<name>_<tag>_3" and so on. Anything of that name
    // counts as taken, a dangling link included.
    static CPath makeUniqueFolderPath(const CPath &folder, const QString &tag);

    // Moves the Space root aside and records it as the previous root (and as
    // the backup root when the Space has none yet), in one transaction.
    static bool backupSpaceFolder(CSpace &space);
    // Clears the backup and previous roots, then removes the root folder;
    // a failed removal counts an attempt and is retried by the caller. A root
    // that is not the Space's own folder alone (a reserved folder, or one at,
    // inside or above another live Space) is kept, with a [Critical] line.
    static bool deleteSpaceInFS(CSpace &space, CSpaceClosingState &state);
    // Removes the Space's download and upload work folders.
    static bool removeTransferFolders(CSpace &space, CSpaceClosingState &state);
};
