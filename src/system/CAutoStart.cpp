/*
 * Manages the log-on entry by searching the autostart folder for desktop entries whose program
 * resolves to the running executable. Adding and removing both rest on this search and run it
 * before they change anything; it also deletes surplus entries and writes the found base name into
 * the caller's string. No state is kept, so each call reads the folder afresh.
 */
#include "system/CAutoStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "system/CShellGlobalWindows.h"
#include "system/CShellLinkWindows.h"
#include "system/platform/CDesktopEntry.h"
#include "threading/logging/CLogStream.h"

QString CAutoStart::executablePath()
{
    // Canonical, so symbolic links are resolved and two paths to one file compare equal; empty
    // when the file does not exist.
    return QFileInfo(QCoreApplication::applicationFilePath()).canonicalFilePath();
}

CPath CAutoStart::startupFolder()
{
    return CShellGlobalWindows::getShellSpecialFolderPath(CShellGlobalWindows::STARTUP);
}

bool CAutoStart::isActive(QString &name)
{
    const QString executable = executablePath();
    // Must stop here: an entry whose program is missing also resolves to an empty path and would
    // match, then be taken or deleted as ours.
    if (executable.isEmpty()) {
        ZQ_CRITICAL << "unable to get applicationFilePath";
        return false;
    }
    const CPath folder = startupFolder();
    if (folder.isEmpty())
        return false;

    const QStringList entries = QDir(folder.toString())
                                    .entryList(QStringList() << QLatin1Char('*') + entrySuffix(),
                                               QDir::Files | QDir::Hidden, QDir::Name | QDir::IgnoreCase);
    bool found = false;
    for (const QString &entryName : entries) {
        const CPath entryPath = folder + CPath(entryName);
        CDesktopEntry entry;
        if (!entry.read(entryPath.toString()))
            continue;
        if (QFileInfo(entry.program).canonicalFilePath() != executable)
            continue;
        if (!found) {
            // The first match in name order is kept; "Foo.desktop" (11 characters, suffix 8) gives
            // "Foo".
            name = entryName.left(entryName.size() - entrySuffix().size());
            found = true;
        } else if (!QFile::remove(entryPath.toString())) {
            ZQ_CRITICAL << "could not delete" << entryPath.toString();
        }
    }
    return found;
}

bool CAutoStart::add(QString &name)
{
    if (isActive(name))
        return true;
    const QString executable = executablePath();
    if (executable.isEmpty()) {
        ZQ_CRITICAL << "unable to get applicationFilePath";
        return false;
    }
    // A portable installation gets no new entry, yet reports success; an entry found above still
    // counts.
    if (sSettings()->isPortableInstallation())
        return true;
    if (!CSettings::isValidFolderName(name + entrySuffix())) {
        ZQ_CRITICAL << "invalid autostart entry name" << name;
        return false;
    }
    const CPath folder = startupFolder();
    if (folder.isEmpty())
        return false;
    if (!QDir().mkpath(folder.toString())) {
        ZQ_CRITICAL << "could not create the autostart folder" << folder.toString();
        return false;
    }

    CShellLinkWindows link;
    link.m_Arguments = QStringLiteral("autostart");
    link.m_WorkingDirectory = CSettings::getResourcePath();
    link.m_IconLocation = sSettings()->getAppIconPath();
    link.m_Target = CPath(executable);
    link.m_Description = name;
    return link.createShortCut(folder + CPath(name + entrySuffix()), false);
}

bool CAutoStart::remove(QString &name)
{
    // isActive() also returns false without a path, which would read here as nothing to remove and
    // thus as success.
    if (executablePath().isEmpty()) {
        ZQ_CRITICAL << "unable to get applicationFilePath";
        return false;
    }
    if (!isActive(name))
        return true;
    const CPath path = startupFolder() + CPath(name + entrySuffix());
    if (!QFile::remove(path.toString())) {
        ZQ_CRITICAL << "could not delete" << path.toString();
        return false;
    }
    return true;
}
