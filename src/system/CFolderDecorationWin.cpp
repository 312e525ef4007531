#include "system/CFolderDecorationWin.h"

#include <QDir>

#include "core/CGlobal.h"
#include "fs/CFSInfo.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "system/CDesktopIniFileWindows.h"
#include "system/platform/CPlatformShell.h"
#include "threading/logging/CLogStream.h"

namespace {

const char ShellClassInfo[] = ".ShellClassInfo";

} // namespace

CFolderDecorationWin::CFolderDecorationWin() = default;

CFolderDecorationWin::~CFolderDecorationWin() = default;

QString CFolderDecorationWin::desktopIniName()
{
    return QStringLiteral("desktop.ini");
}

CPath CFolderDecorationWin::iconPath(int kind)
{
    const CSettings *settings = sSettings();
    const bool vista = CPlatformShell::usesVistaIcons();
    switch (kind) {
    case SpaceFolder:
        return vista ? settings->getVistaFolderIconPath() : settings->getXPFolderIconPath();
    case ReadOnlySpaceFolder:
        return vista ? settings->getVistaReadOnlyFolderIconPath() : settings->getXPReadOnlyFolderIconPath();
    case MetaSpaceFolder:
    case MetaSpaceFolder2:
        return vista ? settings->getVistaMetaFolderIconPath() : settings->getXPMetaFolderIconPath();
    case SpacesFolder:
        return settings->getDefaultSpacesFolderIconPath();
    default:
        return CPath();
    }
}

bool CFolderDecorationWin::setDecoration(const CPath &folderPath, int kind)
{
    ZQ_ASSERT(!folderPath.isEmpty());
    if (folderPath.isEmpty())
        return false;
    const CPath desktopIniPath = folderPath + CPath(desktopIniName());
    if (!CFileInfo(folderPath).isDir()) {
        ZQ_CRITICAL << "path does not exist, nothing to decorate ..." << folderPath.toString();
        return false;
    }

    const CPath iconPath = CFolderDecorationWin::iconPath(kind);
    ZQ_ASSERT(CFile(iconPath).exists());
    if (iconPath.isEmpty() || !CFile(iconPath).exists())
        return false;

    CDesktopIniFileWindows content;
    const QString section = QLatin1String(ShellClassInfo);
    content.addSection(section);
    content.setValue(QStringLiteral("ConfirmFileOp"), QStringLiteral("0"), section);
    content.setValue(QStringLiteral("IconFile"), QDir::toNativeSeparators(iconPath.toString()), section);
    content.setValue(QStringLiteral("IconIndex"), QStringLiteral("0"), section);

    if (CFileInfo(desktopIniPath).isFile()) {
        CDesktopIniFileWindows existing;
        if (existing.load(desktopIniPath) && existing == content)
            return true;
    }

    if (!content.save(desktopIniPath)) {
        ZQ_CRITICAL << "failed to save" << desktopIniPath.toString();
        return false;
    }
    CFSInfo desktopIni(desktopIniPath);
    if (!desktopIni.setAttributes(CFSInfo::Hidden)) {
        ZQ_CRITICAL << "failed to set hidden attribute to" << desktopIniPath.toString();
    }

    CFSInfo folder(folderPath);
    if (!folder.setAttributes(folder.attributes() | CFSInfo::System)) {
        ZQ_CRITICAL << "Error setting system attribute for" << folderPath.toString();
        return false;
    }
    CPlatformShell::notifyFolderChanged(QDir::toNativeSeparators(folderPath.toString()));
    return true;
}

bool CFolderDecorationWin::resetDecoration(const CPath &folderPath)
{
    ZQ_ASSERT(!folderPath.isEmpty());
    if (folderPath.isEmpty())
        return false;
    if (!CFileInfo(folderPath).isDir())
        return true;

    const CPath desktopIniPath = folderPath + CPath(desktopIniName());
    if (CFileInfo(desktopIniPath).exists()) {
        CFSInfo desktopIni(desktopIniPath);
        if (!desktopIni.setAttributes(0)) {
            ZQ_CRITICAL << "failed to reset attributes" << desktopIniPath.toString();
        }
        if (!CFile::remove(desktopIniPath)) {
            ZQ_CRITICAL << "failed to delete" << desktopIniPath.toString();
            return false;
        }
    }

    CFSInfo folder(folderPath);
    if (!folder.setAttributes(folder.attributes() & ~CFSInfo::System)) {
        ZQ_CRITICAL << "Error removing system attribute for" << folderPath.toString();
        return false;
    }
    CPlatformShell::notifyFolderChanged(QDir::toNativeSeparators(folderPath.toString()));
    return true;
}
