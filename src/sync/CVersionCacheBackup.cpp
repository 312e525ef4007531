// The version cache's package log: the current package copied into it
// before it is written, put back from it after a write cut short, and what
// a damaged log leaves behind.

#include "sync/CVersionCache.h"

#include <QDir>
#include <QFileInfo>

#include "core/CSpace.h"
#include "db/CDBAPI.h"
#include "fs/CFile.h"
#include "misc/GlobalIDName.h"
#include "sync/CArchiveManager.h"
#include "threading/logging/CLogStream.h"

bool CVersionCache::openLog()
{
    const bool wasOpen = m_PackageLog.logFile.isOpen();
    if (!m_PackageLog.openPackageLog(archivePath(), m_CacheSpace->getGlobalID()))
        return false;
    if (m_PackageLog.damaged) {
        // The package the damaged log names stays exactly as it is.
        if (!m_PackageLog.setAside()
            || !m_PackageLog.openPackageLog(archivePath(), m_CacheSpace->getGlobalID()))
            return false;
    }
    // A log read from disk that names no package (made again, emptied or
    // cut by a power cut, set aside as damaged, or ended before its row was
    // committed) may have lost the package being filled: the packages that
    // lack their row are looked for before the next package is started.
    if (!wasOpen && m_PackageLog.resourceID.isEmpty())
        m_LookForUnlistedPackages = true;
    return true;
}

void CVersionCache::registerUnlistedPackagesIfLost()
{
    if (!m_LookForUnlistedPackages)
        return;
    m_LookForUnlistedPackages = false;
    registerUnlistedPackages();
}

void CVersionCache::registerUnlistedPackages()
{
    // The package a lost or damaged log named was being filled: it is no
    // longer current and has no row, yet it may hold versions that exist
    // nowhere else. Every such package that versions name is ended here, so
    // that it is uploaded and no cleanup takes it for junk. The package
    // being filled now is not one of them.
    const quint32 spaceID = m_CacheSpace->getSpaceID();
    const QFileInfoList folders =
        QDir(getSpaceDir().toString()).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &folder : folders) {
        if (folder.isSymLink())
            continue;
        const QFileInfoList files = QDir(folder.filePath()).entryInfoList(QDir::Files | QDir::Hidden | QDir::System);
        for (const QFileInfo &file : files) {
            const QString name = file.fileName();
            if (file.isSymLink() || !isGlobalIDName(name) || canonicalGlobalID(name) != name
                || name.left(2) != folder.fileName())
                continue;
            const QByteArray resourceID = name.toLatin1();
            if (resourceID == m_CurrentResourceID)
                continue;
            CDBAPI api;
            CDBQuery row = api.getPackage(resourceID);
            if (!row.isActive() || row.next() || api.getVersionIDsByResourceID(resourceID).isEmpty())
                continue;
            if (!api.insertPackage(spaceID, resourceID, file.size(), S_NEW)) {
                ZQ_CRITICAL << "a package that versions name could not be registered:" << file.filePath();
                continue;
            }
            ZQ_WARNING << "a package without a row that versions name is ended:" << file.filePath();
            archiveManager()->addToCacheSize(file.size());
        }
    }
}

bool CVersionCache::backupPackage(const QByteArray &givenResourceID)
{
    const QByteArray resourceID = canonicalGlobalID(givenResourceID);
    QMutexLocker locker(&m_Mutex);
    CFile package;
    auto fail = [&] {
        package.close();
        m_PackageLog.close();
        return false;
    };
    if (!openLog())
        return fail();
    // An empty id is a log made again after it was removed as idle.
    if (!m_PackageLog.resourceID.isEmpty() && m_PackageLog.resourceID != resourceID)
        zqPrintAssert("m_PackageLog.resourceID == resource_id", __FILE__, __LINE__);
    // A failed write whose undo failed too (a full disk) is undone first.
    if (m_PackageLog.containsBackup) {
        restoreBackup();
        if (m_PackageLog.containsBackup) {
            ZQ_CRITICAL << "Backup: the package log still holds an earlier package" << m_PackageLog.logPath.toString();
            return fail();
        }
    }
    m_PackageLog.resourceID = resourceID;
    m_PackageLog.containsBackup = false;

    const CPath packagePath = getPackagePath(resourceID, true);
    if (packagePath.isEmpty())
        return fail();
    package.setFileName(packagePath);
    if (!package.open(QIODevice::ReadOnly)) {
        ZQ_CRITICAL << "Backup: unable to open for rading" << packagePath.toString() << package.errorString();
        return fail();
    }
    m_PackageLog.backupSize = package.size();

    CFile &log = m_PackageLog.logFile;
    if (!log.seek(m_PackageLog.headerSize > 0 ? m_PackageLog.headerSize : PackageLog::DefaultHeaderSize)) {
        ZQ_CRITICAL << "Backup: failed to seek package log" << m_PackageLog.logPath.toString() << log.errorString();
        return fail();
    }
    QByteArray block;
    qint64 remaining = m_PackageLog.backupSize;
    while (remaining > 0) {
        block = package.read(qMin(remaining, BackupBlockSize));
        if (block.isEmpty()) {
            ZQ_CRITICAL << "Backup: unable to read package" << packagePath.toString() << remaining;
            return fail();
        }
        if (log.write(block) != block.size()) {
            ZQ_CRITICAL << "Backup: unable write package log" << m_PackageLog.logPath.toString() << log.errorString()
                        << remaining;
            return fail();
        }
        remaining -= block.size();
    }
    package.close();
    if (!m_PackageLog.writeHeader())
        return fail();
    m_PackageLog.containsBackup = true;
    if (!m_PackageLog.writeHeader()) {
        ZQ_WARNING << "Failed to remove contains Backup bit";
        m_PackageLog.containsBackup = false;
        return fail();
    }
    return true;
}

void CVersionCache::setContainsBackup()
{
    QMutexLocker locker(&m_Mutex);
    m_PackageLog.containsBackup = false;
    if (!m_PackageLog.writeHeader())
        ZQ_WARNING << "Failed to set the contains backup flag to zero!!";
}

void CVersionCache::recoverPackage()
{
    QMutexLocker locker(&m_Mutex);
    if (!openLog() || !m_PackageLog.containsBackup)
        return;
    restoreBackup();
}

void CVersionCache::restoreBackup()
{
    const CPath packagePath = getPackagePath(m_PackageLog.resourceID, true);
    if (packagePath.isEmpty())
        return;
    CFile package(packagePath);
    if (!package.open(QIODevice::WriteOnly)) {
        ZQ_CRITICAL << "Recovery: unable to open for writing" << packagePath.toString() << package.errorString();
        return;
    }
    CFile &log = m_PackageLog.logFile;
    if (!log.seek(m_PackageLog.headerSize)) {
        ZQ_CRITICAL << "Failed to seek package backup" << m_PackageLog.logPath.toString() << log.errorString();
        return;
    }
    if (!package.resize(0)) {
        ZQ_CRITICAL << "Recovery: unable set package size to 0" << packagePath.toString() << package.errorString();
        return;
    }
    qint64 remaining = m_PackageLog.backupSize;
    while (remaining > 0) {
        const QByteArray block = log.read(qMin(remaining, BackupBlockSize));
        if (block.isEmpty()) {
            ZQ_CRITICAL << "Unable to read package backup" << m_PackageLog.logPath.toString() << remaining
                        << m_PackageLog.backupSize;
            return;
        }
        if (package.write(block) != block.size()) {
            ZQ_CRITICAL << "Recovery: unable write package" << packagePath.toString() << package.errorString()
                        << remaining << m_PackageLog.backupSize;
            return;
        }
        remaining -= block.size();
    }
    if (!package.flush()) {
        ZQ_CRITICAL << "Recovery: failed to flush package" << packagePath.toString() << package.errorString();
        return;
    }
    m_PackageLog.containsBackup = false;
    m_PackageLog.backupSize = 0;
    m_PackageLog.writeHeader();
}
