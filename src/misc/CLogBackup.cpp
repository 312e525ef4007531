#include "misc/CLogBackup.h"

#include <QFile>
#include <QFileInfo>
#include <JlCompress.h>

bool CLogBackup::backupLog(const CPath &logFolder, const CPath &logFile)
{
    const QString source = logFile.toString();
    const QFileInfo info(source);
    if (!info.isFile())
        return false;
    const CPath folder = logFolder.isEmpty() ? logFile.getParent() : logFolder;
    const QString zipName = (folder + CPath(logFile.getBaseName() + QStringLiteral(".zip"))).toString();
    if (QFileInfo::exists(zipName))
        return false;
    if (!JlCompress::compressFile(zipName, source)) {
        QFile::remove(zipName);
        return false;
    }
    return QFile::remove(source);
}
