/*
 * Maps CSIDL numbers to the paths QStandardPaths gives, or to folders built from XDG_CONFIG_DIRS.
 * The paths are only computed, so a returned folder need not exist. An empty string from any step
 * passes through to the caller as "no such folder".
 */
#include "system/platform/CShellFolders.h"

#include <QStandardPaths>
#include <QStringList>

namespace {

QString writable(QStandardPaths::StandardLocation location)
{
    return QStandardPaths::writableLocation(location);
}

// The all-users configuration folder: the first of XDG_CONFIG_DIRS.
QString systemConfigFolder()
{
    const QString dirs = qEnvironmentVariable("XDG_CONFIG_DIRS");
    // Empty parts are skipped: ":/a:/b" gives "/a", while an unset variable or ":" falls back to
    // /etc/xdg.
    const QStringList list = dirs.split(QLatin1Char(':'), Qt::SkipEmptyParts);
    return list.isEmpty() ? QStringLiteral("/etc/xdg") : list.first();
}

// An empty folder stays empty; otherwise "autostart" would become "/autostart" at the root of the
// file system.
QString below(const QString &folder, const char *name)
{
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + QLatin1String(name);
}

} // namespace

QString CShellFolders::userAutostartFolder()
{
    return below(writable(QStandardPaths::GenericConfigLocation), "autostart");
}

QString CShellFolders::specialFolder(int csidl)
{
    // Documents, pictures, music, video and desktop have no separate all-users folder here, so
    // their COMMON values share the user's own. Only COMMON_APPDATA and COMMON_STARTUP lead to the
    // system-wide configuration folder.
    switch (csidl) {
    case 0x1a: // APPDATA
    case 0x1c: // LOCAL_APPDATA
        return writable(QStandardPaths::GenericDataLocation);
    case 0x23: // COMMON_APPDATA
        return systemConfigFolder();
    case 0x05: // PERSONAL, MYDOCUMENTS
    case 0x2e: // COMMON_DOCUMENTS
        return writable(QStandardPaths::DocumentsLocation);
    case 0x27: // MYPICTURES
    case 0x36: // COMMON_PICTURES
        return writable(QStandardPaths::PicturesLocation);
    case 0x0d: // MYMUSIC
    case 0x35: // COMMON_MUSIC
        return writable(QStandardPaths::MusicLocation);
    case 0x0e: // MYVIDEO
    case 0x37: // COMMON_VIDEO
        return writable(QStandardPaths::MoviesLocation);
    case 0x00: // DESKTOP
    case 0x10: // DESKTOPDIRECTORY
    case 0x19: // COMMON_DESKTOPDIRECTORY
        return writable(QStandardPaths::DesktopLocation);
    case 0x07: // STARTUP
        return userAutostartFolder();
    case 0x18: // COMMON_STARTUP
        return below(systemConfigFolder(), "autostart");
    case 0x02: // PROGRAMS
    case 0x0b: // STARTMENU
        return below(writable(QStandardPaths::GenericDataLocation), "applications");
    case 0x14: // FONTS
        return writable(QStandardPaths::FontsLocation);
    case 0x20: // INTERNET_CACHE
        return writable(QStandardPaths::GenericCacheLocation);
    case 0x28: // PROFILE
        return writable(QStandardPaths::HomeLocation);
    default:
        return QString();
    }
}
