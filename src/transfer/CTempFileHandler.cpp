/*
 * Prepares the temporary folder on construction, by emptying an existing one or making a new one,
 * and then creates files in it that belong to the caller.
 */
#include "transfer/CTempFileHandler.h"

#include <QDir>
#include <QFileInfo>

#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

namespace {

// Empties the folder without following links out of it.
bool emptyFolder(const QString &folder)
{
    bool ok = true;
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    // The removal stands before "&& ok", so one entry that cannot be removed does not keep the
    // rest from being tried.
    for (const QFileInfo &entry : entries) {
        // A link to a folder is removed as a link; removeRecursively is kept for real folders.
        if (entry.isDir() && !entry.isSymLink())
            ok = QDir(entry.filePath()).removeRecursively() && ok;
        else
            ok = QFile::remove(entry.filePath()) && ok;
    }
    return ok;
}

} // namespace

CTempFileHandler::CTempFileHandler()
    : m_Folder(sSettings()->getTransferInTempPath())
{
    const QString folder = m_Folder.toString();
    const bool ok = QFileInfo(folder).isDir() ? emptyFolder(folder) : QDir().mkpath(folder);
    ZQ_ASSERT(ok);
}

std::unique_ptr<QTemporaryFile> CTempFileHandler::createTempFile()
{
    const QString folder = m_Folder.toString();
    // Checked on each call, since the folder may have been deleted after construction.
    if (!QFileInfo(folder).isDir()) {
        const bool ok = QDir().mkpath(folder);
        ZQ_ASSERT(ok);
        if (!ok)
            return nullptr;
    }
    return std::make_unique<QTemporaryFile>(QDir(folder).filePath(QStringLiteral("zq2_protocol_temp.XXXXXX")));
}
