/*
 * Checks that a path exists and then hands it to the desktop through QDesktopServices. Both
 * methods log a warning and return false for a path that is missing, before the desktop is asked.
 */
#include "gui/CFileBrowser.h"

#include <QDesktopServices>
#include <QFileInfo>
#include <QUrl>

#include "threading/logging/CLogStream.h"

CFileBrowser::CFileBrowser(QObject *parent)
    : QObject(parent)
{
}

bool CFileBrowser::openFile(const CPath &path, bool readOnly, int showMode)
{
    Q_UNUSED(showMode)
    const QString file = path.toString();
    if (!QFileInfo::exists(file)) {
        ZQ_WARNING << file << "does not exist";
        return false;
    }
    // Clears the write bits and keeps the others, so 0644 becomes 0444. A failure is logged and
    // the file is opened all the same.
    if (readOnly && !QFile::setPermissions(file, QFile::permissions(file) & ~(QFile::WriteOwner | QFile::WriteUser
                                                                               | QFile::WriteGroup | QFile::WriteOther)))
        ZQ_WARNING << "failed to set file readonly:" << file;
    return QDesktopServices::openUrl(QUrl::fromLocalFile(file));
}

bool CFileBrowser::showInFileSystem(const CPath &path, int showMode)
{
    Q_UNUSED(showMode)
    const QFileInfo info(path.toString());
    if (!info.exists()) {
        ZQ_WARNING << path.toString() << "does not exist";
        return false;
    }
    // A folder is opened itself; for a file it is the folder around it.
    return QDesktopServices::openUrl(QUrl::fromLocalFile(info.isDir() ? info.filePath() : info.absolutePath()));
}
