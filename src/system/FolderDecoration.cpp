/*
 * Creates the folder decoration object and forwards calls to it, with an empty holder giving false
 * when a folder is to be decorated.
 */
#include "system/FolderDecoration.h"

#include "fs/CFileInfo.h"

CFolderDecorationHolder createFolderDecoration()
{
    return std::make_unique<CFolderDecorationWin>();
}

bool decorateFolder(const CFolderDecorationHolder &decoration, const CPath &folder, int kind)
{
    return decoration && decoration->setDecoration(folder, kind);
}

bool undecorateFolder(const CFolderDecorationHolder &decoration, const CPath &folder)
{
    // Checked before the holder, so a missing folder succeeds even with an empty holder.
    if (!CFileInfo(folder).exists())
        return true;
    return decoration && decoration->resetDecoration(folder);
}
