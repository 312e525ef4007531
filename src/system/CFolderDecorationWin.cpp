/*
 * Decorates a folder in three steps: the icon of the kind is copied from the program's data folder
 * into the user's icon theme, a desktop.ini in the program's own form is removed, and the platform
 * shell is asked to set the icon. Resetting clears the folder's icon and its system attribute, but
 * leaves the installed icon in the theme, where other folders may use it. The class keeps no state
 * of its own; what was done before is read from the disk each time, and a desktop.ini that does
 * not match exactly stays untouched.
 */
#include "system/CFolderDecorationWin.h"

#include <QDir>
#include <QSaveFile>
#include <QStandardPaths>

#include "core/CGlobal.h"
#include "fs/CFSInfo.h"
#include "fs/CFile.h"
#include "fs/CFileInfo.h"
#include "kernel/CSettings.h"
#include "kernel/SettingData.h"
#include "system/CDesktopIniFileWindows.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformShell.h"
#include "threading/logging/CLogStream.h"

namespace {

const char ShellClassInfo[] = ".ShellClassInfo";
// Where the folder icons lie in the theme "hicolor", below the program's
// data folder and below the user's.
const char ThemePlaces[] = "icons/hicolor/32x32/places/";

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
    // Chooses between the two icon sets; the folder of the Spaces has one icon for both.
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

QString CFolderDecorationWin::iconName(int kind)
{
    switch (kind) {
    case SpaceFolder:
        return QStringLiteral("korvalink-folder");
    case ReadOnlySpaceFolder:
        return QStringLiteral("korvalink-folder-readonly");
    case MetaSpaceFolder:
    case MetaSpaceFolder2:
        return QStringLiteral("korvalink-folder-meta");
    case SpacesFolder:
        return QStringLiteral("korvalink-spaces-folder");
    default:
        return QString();
    }
}

CPath CFolderDecorationWin::themeIconSource(int kind)
{
    const QString name = iconName(kind);
    if (name.isEmpty())
        return CPath();
    return CSettings::getResourceDataPath() + CPath(QLatin1String(ThemePlaces) + name + QStringLiteral(".png"));
}

CPath CFolderDecorationWin::installedThemeIcon(int kind)
{
    const QString name = iconName(kind);
    const QString dataFolder = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    if (name.isEmpty() || dataFolder.isEmpty())
        return CPath();
    return CPath(dataFolder) + CPath(QLatin1String(ThemePlaces) + name + QStringLiteral(".png"));
}

CPath CFolderDecorationWin::installThemeIcon(int kind)
{
    const CPath source = themeIconSource(kind);
    const CPath target = installedThemeIcon(kind);
    if (source.isEmpty() || target.isEmpty())
        return CPath();
    QFile shipped(source.toString());
    QFile installed(target.toString());
    if (!shipped.open(QIODevice::ReadOnly))
        return CPath();
    const QByteArray content = shipped.readAll();
    // Comparing contents rather than mere existence lets a changed shipped icon replace the
    // installed one, while an equal one is not written again.
    if (installed.open(QIODevice::ReadOnly) && installed.readAll() == content)
        return target;
    installed.close();
    // Written beside and renamed, so a file manager never reads half an icon.
    if (!QDir().mkpath(QFileInfo(target.toString()).path()))
        return CPath();
    QSaveFile copy(target.toString());
    // Without commit() QSaveFile drops its temporary file, so after a failure an earlier installed
    // icon is still whole.
    if (!copy.open(QIODevice::WriteOnly) || copy.write(content) != content.size() || !copy.commit())
        return CPath();
    return target;
}

QStringList CFolderDecorationWin::allIcons()
{
    QStringList icons;
    // Relies on the kinds being consecutive, 1 to 5; a kind added after SpacesFolder would be left
    // out. Kinds 3 and 4 share their icons, and contains() keeps these from being listed twice.
    for (int kind = SpaceFolder; kind <= SpacesFolder; ++kind) {
        for (const QString &icon :
             { iconName(kind), installedThemeIcon(kind).toString(), iconPath(kind).toString() }) {
            if (!icon.isEmpty() && !icons.contains(icon))
                icons.append(icon);
        }
    }
    return icons;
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
    // The leading slash ties the match to whole path parts: "C:\App\vista\folder.ico" becomes
    // "C:/App/vista/folder.ico" and ends with "/vista/folder.ico".
    static const QStringList ownIcons{ QStringLiteral("/vista/folder.ico"), QStringLiteral("/vista/folderMeta.ico"),
                                       QStringLiteral("/vista/folderReadOnly.ico"), QStringLiteral("/xp/folder.ico"),
                                       QStringLiteral("/xp/folderMeta.ico"), QStringLiteral("/xp/folderReadOnly.ico"),
                                       QStringLiteral("/defaultSpacesFolder.ico") };
    bool ownIcon = false;
    for (const QString &own : ownIcons)
        ownIcon = ownIcon || icon.endsWith(own);
    // The expected file is rebuilt with the icon path taken over as found, so the comparison tests
    // the rest: a further section or key, or another value of ConfirmFileOp or IconIndex, makes
    // the file count as the user's and keeps it from deletion.
    CDesktopIniFileWindows own;
    own.setValue(QStringLiteral("ConfirmFileOp"), QStringLiteral("0"), section);
    own.setValue(QStringLiteral("IconFile"), existing.value(QStringLiteral("IconFile"), section), section);
    own.setValue(QStringLiteral("IconIndex"), QStringLiteral("0"), section);
    return ownIcon && existing == own;
}

bool CFolderDecorationWin::removeOwnDesktopIni(const CPath &folderPath)
{
    const CPath desktopIniPath = folderPath + CPath(desktopIniName());
    // No such file, or one with other content, counts as success, since nothing has to go.
    if (!CFileInfo(desktopIniPath).isFile() || !isOwnDesktopIni(desktopIniPath))
        return true;
    CFSInfo desktopIni(desktopIniPath);
    // Clears the file's attributes before the deletion; a failure is only logged and the deletion
    // is still tried.
    if (!desktopIni.setAttributes(0))
        ZQ_CRITICAL << "failed to reset attributes" << desktopIniPath.toString();
    if (!CFile::remove(desktopIniPath)) {
        ZQ_CRITICAL << "failed to delete" << desktopIniPath.toString();
        return false;
    }
    // Reached only after a deletion, so the system bit of a folder without such a desktop.ini
    // stays as it is; the folder's other bits are kept. False from here means that the file is
    // already gone.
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

    // The shipped theme image, not the result of the method iconPath(), whose name the variable
    // hides. It is checked before anything on the disk changes.
    const CPath iconPath = themeIconSource(kind);
    ZQ_ASSERT(CFile(iconPath).exists());
    if (iconPath.isEmpty() || !CFile(iconPath).exists())
        return false;
    const CPath installed = installThemeIcon(kind);
    if (installed.isEmpty()) {
        ZQ_CRITICAL << "failed to install the folder icon" << installedThemeIcon(kind).toString();
        return false;
    }

    // Linux file managers read no desktop.ini: one the program wrote before
    // only shows the user a stray file, in the folder of the Spaces too.
    removeOwnDesktopIni(folderPath);
    // Neither removal's result is used: a desktop.ini that stays behind does not stop the
    // decoration. For SpacesFolder the call above has already treated the folder of the Spaces
    // itself.
    if (kind != SpacesFolder && folderPath.getParent() == sSettings()->getPath(SettingID::SpacesPath))
        removeOwnDesktopIni(folderPath.getParent());
    if (!CPlatformShell::setFolderIcon(folderPath.toString(), iconName(kind), installed.toString())) {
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
    // A folder that is gone has no decoration left to reset, so this is success, unlike in
    // setDecoration().
    if (!CFileInfo(folderPath).isDir())
        return true;

    if (!removeOwnDesktopIni(folderPath))
        return false;
    // The icons of all kinds are passed because the kind the folder was given is not known here.
    if (!CPlatformShell::clearFolderIcon(folderPath.toString(), allIcons())) {
        ZQ_CRITICAL << "failed to delete" << (folderPath + CPath(CPlatformShell::directoryFileName())).toString()
                    << CPlatformError::lastText();
        return false;
    }
    // Needed besides the removal above, which clears the bit only when it deleted a desktop.ini.
    CFSInfo folder(folderPath);
    if (!folder.setAttributes(folder.attributes() & ~CFSInfo::System)) {
        ZQ_CRITICAL << "Error removing system attribute for" << folderPath.toString();
        return false;
    }
    CPlatformShell::notifyFolderChanged(QDir::toNativeSeparators(folderPath.toString()));
    return true;
}
