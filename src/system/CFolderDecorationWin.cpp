#include "system/CFolderDecorationWin.h"

#include <QDir>

#include "core/CGlobal.h"
#include "fs/CFSInfo.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "system/CDesktopIniFileWindows.h"
#include "system/platform/CPlatformError.h"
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

QStringList CFolderDecorationWin::allIconPaths()
{
    QStringList paths;
    for (int kind = SpaceFolder; kind <= SpacesFolder; ++kind) {
        const QString path = iconPath(kind).toString();
        if (!path.isEmpty() && !paths.contains(path))
            paths.append(path);
    }
    return paths;
}

// A desktop.ini exactly as the program wrote it before Linux folders were
// decorated the Linux way: the one section with its three keys, naming one
// of the program's icon files (of this or an earlier installation).
bool CFolderDecorationWin::isOwnDesktopIni(const CPath &desktopIniPath)
{
    CDesktopIniFileWindows existing;
    if (!existing.load(desktopIniPath))
        return false;
    const QString section = QLatin1String(ShellClassInfo);
    // Written with the separators of the system that wrote it.
    const QString icon = existing.value(QStringLiteral("IconFile"), section).replace(QLatin1Char('\\'), QLatin1Char('/'));
    static const QStringList ownIcons{ QStringLiteral("/vista/folder.ico"), QStringLiteral("/vista/folderMeta.ico"),
                                       QStringLiteral("/vista/folderReadOnly.ico"), QStringLiteral("/xp/folder.ico"),
                                       QStringLiteral("/xp/folderMeta.ico"), QStringLiteral("/xp/folderReadOnly.ico"),
                                       QStringLiteral("/defaultSpacesFolder.ico") };
    bool ownIcon = false;
    for (const QString &own : ownIcons)
        ownIcon = ownIcon || icon.endsWith(own);
    CDesktopIniFileWindows own;
    own.setValue(QStringLiteral("ConfirmFileOp"), QStringLiteral("0"), section);
    own.setValue(QStringLiteral("IconFile"), existing.value(QStringLiteral("IconFile"), section), section);
    own.setValue(QStringLiteral("IconIndex"), QStringLiteral("0"), section);
    return ownIcon && existing == own;
}

bool CFolderDecorationWin::removeOwnDesktopIni(const CPath &folderPath)
{
    const CPath desktopIniPath = folderPath + CPath(desktopIniName());
    if (!CFileInfo(desktopIniPath).isFile() || !isOwnDesktopIni(desktopIniPath))
        return true;
    CFSInfo desktopIni(desktopIniPath);
    if (!desktopIni.setAttributes(0))
        ZQ_CRITICAL << "failed to reset attributes" << desktopIniPath.toString();
    if (!CFile::remove(desktopIniPath)) {
        ZQ_CRITICAL << "failed to delete" << desktopIniPath.toString();
        return false;
    }
    CFSInfo folder(folderPath);
    if (!folder.setAttributes(folder.attributes() & ~CFSInfo::System)) {
        ZQ_CRITICAL << "Error removing system attribute for" << folderPath.toString();
        return false;
    }
    return true;
}

bool CFolderDecorationWin::setDecoration(const CPath &folderPath, int kind)
{
    ZQ_ASSERT(!folderPath.isEmpty());
    if (folderPath.isEmpty())
        return false;
    if (!CFileInfo(folderPath).isDir()) {
        ZQ_CRITICAL << "path does not exist, nothing to decorate ..." << folderPath.toString();
        return false;
    }

    const CPath iconPath = CFolderDecorationWin::iconPath(kind);
    ZQ_ASSERT(CFile(iconPath).exists());
    if (iconPath.isEmpty() || !CFile(iconPath).exists())
        return false;

    // Linux file managers read no desktop.ini: one the program wrote before
    // only shows the user a stray file.
    removeOwnDesktopIni(folderPath);
    if (!CPlatformShell::setFolderIcon(folderPath.toString(), iconPath.toString())) {
        ZQ_CRITICAL << "failed to save" << (folderPath + CPath(CPlatformShell::directoryFileName())).toString()
                    << CPlatformError::lastText();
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

    if (!removeOwnDesktopIni(folderPath))
        return false;
    if (!CPlatformShell::clearFolderIcon(folderPath.toString(), allIconPaths())) {
        ZQ_CRITICAL << "failed to delete" << (folderPath + CPath(CPlatformShell::directoryFileName())).toString()
                    << CPlatformError::lastText();
        return false;
    }
    CFSInfo folder(folderPath);
    if (!folder.setAttributes(folder.attributes() & ~CFSInfo::System)) {
        ZQ_CRITICAL << "Error removing system attribute for" << folderPath.toString();
        return false;
    }
    CPlatformShell::notifyFolderChanged(QDir::toNativeSeparators(folderPath.toString()));
    return true;
}
