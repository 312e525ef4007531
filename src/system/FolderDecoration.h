#pragma once

#include "system/CFolderDecorationWin.h"

// The entry points of the Space code and the settings panel.
CFolderDecorationHolder createFolderDecoration();
// True when the holder holds an object and the folder was decorated.
bool decorateFolder(const CFolderDecorationHolder &decoration, const CPath &folder, int kind);
// A folder that does not exist needs nothing: true without action.
bool undecorateFolder(const CFolderDecorationHolder &decoration, const CPath &folder);
