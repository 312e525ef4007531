#include "system/platform/CPlatformShell.h"

bool CPlatformShell::usesVistaIcons()
{
    return true;
}

void CPlatformShell::notifyFolderChanged(const QString &)
{
}
