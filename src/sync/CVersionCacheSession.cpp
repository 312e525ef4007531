// The version cache's write sessions: the entries of one batch of the
// archiver written into the current package, kept open between them, after
// one backup of the package in the package log.

#include "sync/CVersionCache.h"

#include <quazip.h>

#include <QDateTime>
#include <QThread>

#include "sync/CPackageFile.h"
#include "threading/logging/CLogStream.h"

// Waits until another thread's session has ended. A second call on the owning thread keeps the
// running session, and calls are not counted, so the first endWriteSession ends it.
void CVersionCache::beginWriteSession()
{
    QMutexLocker locker(&m_Mutex);
    // m_PackageFree is also woken when only the package is released, so the owner is checked again
    // after each wake.
    while (m_Session.owner && !isSessionThread())
        m_PackageFree.wait(&m_Mutex);
    if (m_Session.owner)
        return;
    m_Session = WriteSession();
    m_Session.owner = QThread::currentThread();
}

// False means that entries copyInSession reported as written are not kept in the package, so the
// caller must not commit them.
bool CVersionCache::endWriteSession()
{
    QMutexLocker locker(&m_Mutex);
    if (!isSessionThread()) {
        ZQ_ASSERT(isSessionThread());
        return false;
    }
    // The zip must be closed first: only then is its directory written and the backup no longer
    // needed. If that close fails, parkSession clears backupOf and the block below is skipped.
    parkSession();
    bool kept = !m_Session.lost;
    // Once the entries are complete the backup must go before the caller
    // commits: a start would otherwise put the package back without them.
    if (!m_Session.backupOf.isEmpty() && m_PackageLog.containsBackup) {
        m_PackageLog.containsBackup = false;
        if (!m_PackageLog.writeHeader()) {
            ZQ_CRITICAL << "the backup of the package could not be dropped; the session's entries are not kept"
                        << QString::fromLatin1(m_Session.backupOf);
            // The header could not be written, so the flag goes back to match what the log still
            // holds.
            m_PackageLog.containsBackup = true;
            kept = false;
        }
    }
    if (!kept)
        ZQ_WARNING << "package entries of a write session were lost:" << m_Session.entries;
    // Clearing the session also clears its owner, which is what lets a thread waiting in
    // beginWriteSession go on.
    m_Session = WriteSession();
    m_PackageFree.wakeAll();
    return kept;
}

bool CVersionCache::isSessionThread() const
{
    return m_Session.owner && m_Session.owner == QThread::currentThread();
}

// Called with m_Mutex held. Closes the zip and frees the package while the session itself goes on.
// After a good close backupOf stays, so opening the same package again needs no second backup.
void CVersionCache::parkSession()
{
    if (!m_Session.zip)
        return;
    QuaZip *zip = m_Session.zip;
    m_Session.zip = nullptr;
    if (!closePackage(zip)) {
        ZQ_CRITICAL << "Failed to close zip file" << getPackagePath(m_CurrentResourceID, false).toString();
        if (openLog() && m_PackageLog.containsBackup)
            restoreBackup();
        // Taken before the count is reset. With entries already written they are lost and the
        // session refuses more; with none, nothing was lost and the next write starts with a new
        // backup.
        m_Session.lost = m_Session.lost || m_Session.entries > 0;
        m_Session.backupOf.clear();
        m_Session.entries = 0;
    }
    m_PackageBusy = false;
    m_PackageFree.wakeAll();
}

// Called and left with m_Mutex held, but lets go of it around startPackage and endPackage. Another
// thread may change the current package meanwhile, so each such step starts the loop over and
// reads the id again. On true the session's zip is open.
bool CVersionCache::openSessionPackage(const CFilterItem &filter, qint64 sourceSize, QByteArray &currentID)
{
    for (;;) {
        if (m_CurrentResourceID.isEmpty()) {
            m_Mutex.unlock();
            const bool started = startPackage();
            m_Mutex.lock();
            if (!started)
                return false;
            continue;
        }
        currentID = m_CurrentResourceID;
        if (!m_Session.zip && !acquireCurrentPackage(currentID))
            continue;
        const qint64 packageSize = sessionPackageSize(currentID);
        bool rotate = packageSize > MaxPackageSize || m_CurrentFileCount > MaxPackageEntries;
        // An empty package takes an entry of any size, otherwise one larger than the limit would
        // rotate forever. The estimate is the full size at level 0 and half of it when deflating:
        // 10 MB counts as 10 or as 5.
        if (!rotate && packageSize > 0) {
            const qint64 estimate = filter.level == 0 ? sourceSize : sourceSize / 2;
            rotate = packageSize + estimate > MaxPackageSize;
        }
        if (rotate) {
            // An open zip must be closed before the package ends. Without one only the claim from
            // acquireCurrentPackage is given back.
            if (m_Session.zip) {
                parkSession();
            } else {
                m_PackageBusy = false;
                m_PackageFree.wakeAll();
            }
            m_Mutex.unlock();
            const bool rotated = endPackage(currentID, false) && startPackage();
            m_Mutex.lock();
            if (!rotated)
                return false;
            continue;
        }
        if (m_Session.zip)
            return true;
        bool corrupted = false;
        m_Session.zip = openPackage(&corrupted);
        if (m_Session.zip)
            return true;
        m_PackageBusy = false;
        m_PackageFree.wakeAll();
        if (!corrupted)
            return false;
        // Corrupted opens are counted per package, and the write fails each time. At
        // MaxOpenFailures the package is replaced, so a later write finds a new one; the count is
        // dropped only if that worked.
        const int failures = ++m_OpenFailures[currentID];
        if (failures >= MaxOpenFailures) {
            ZQ_INFO << "Starting new package";
            m_Mutex.unlock();
            const bool restarted = endPackage(currentID, true) && startPackage();
            m_Mutex.lock();
            if (restarted)
                m_OpenFailures.remove(currentID);
        }
        return false;
    }
}

// True means the entry was written, but it is kept only if endWriteSession returns true as well.
// entryRefused is set only after a failed write of the entry, so the caller must initialise it.
bool CVersionCache::copyInSession(const CFilterItem &filter, QIODevice &input, const CPreparedContent *prepared,
                                  const CPath &source, const QByteArray &entryName, qint64 sourceSize,
                                  QByteArray *resourceID, QByteArray *md5, bool &entryRefused)
{
    QByteArray currentID;
    bool backupNeeded = false;
    QDateTime made;
    CPath packagePath;
    {
        QMutexLocker locker(&m_Mutex);
        // A write after lost entries would only be undone again.
        if (m_Session.lost)
            return false;
        if (!openSessionPackage(filter, sourceSize, currentID))
            return false;
        // One backup serves all entries that go into the same package: three entries in a row take
        // one, and a rotation in between brings a second because the id differs.
        backupNeeded = m_Session.backupOf != currentID;
        made = sessionEntryTime();
        packagePath = sessionPackagePath(currentID);
    }
    if (backupNeeded) {
        if (!backupPackage(currentID)) {
            ZQ_CRITICAL << "Failed to backup package" << packagePath.toString();
            {
                QMutexLocker locker(&m_Mutex);
                QuaZip *zip = m_Session.zip;
                m_Session.zip = nullptr;
                closePackage(zip);
                m_PackageBusy = false;
                m_PackageFree.wakeAll();
            }
            noteFailedWrite(packagePath, sourceSize);
            return false;
        }
        QMutexLocker locker(&m_Mutex);
        m_Session.backupOf = currentID;
        // Counts from this backup on, so it is the number of entries that restoring the backup
        // would undo.
        m_Session.entries = 0;
    }
    if (backupNeeded && m_AfterBackupHook)
        m_AfterBackupHook();
    bool entryFault = false;
    // Only this thread changes the session's package while it is open.
    if (!writeEntry(m_Session.zip, input, prepared, source, packagePath, entryName, filter, sourceSize, made, md5,
                    entryFault)) {
        undoSessionWrite(packagePath);
        const bool volumeFull = noteFailedWrite(packagePath, sourceSize);
        // A full volume would fail any entry, so this one is not blamed for it.
        entryRefused = entryFault && !volumeFull;
        return false;
    }
    QMutexLocker locker(&m_Mutex);
    ++m_Session.entries;
    // Below zero the count is not known yet, and openPackage reads it from the zip.
    if (m_CurrentFileCount >= 0)
        ++m_CurrentFileCount;
    if (resourceID)
        *resourceID = currentID;
    return true;
}

CPath CVersionCache::sessionPackagePath(const QByteArray &resourceID)
{
    if (m_Session.pathOf != resourceID) {
        m_Session.packagePath = getPackagePath(resourceID, false);
        m_Session.pathOf = resourceID;
    }
    return m_Session.packagePath;
}

qint64 CVersionCache::sessionPackageSize(const QByteArray &resourceID)
{
    // The open package's file knows its size: no status read per entry.
    if (m_Session.zip) {
        if (const auto *device = qobject_cast<const CPackageFile *>(m_Session.zip->getIoDevice()))
            return device->size();
    }
    return fileSize(sessionPackagePath(resourceID));
}

QDateTime CVersionCache::sessionEntryTime()
{
    // Every conversion to local time reads the time-zone file again; the
    // offset is read once a session, which lasts one archiver batch.
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Entries of one session share this offset. At 3600 seconds an entry made at 12:00 UTC is
    // stamped 13:00.
    if (!m_Session.offsetRead) {
        m_Session.localOffset = QDateTime::fromMSecsSinceEpoch(now, Qt::LocalTime).offsetFromUtc();
        m_Session.offsetRead = true;
    }
    return QDateTime::fromMSecsSinceEpoch(now, Qt::OffsetFromUTC, m_Session.localOffset);
}

void CVersionCache::undoSessionWrite(const CPath &packagePath)
{
    QMutexLocker locker(&m_Mutex);
    QuaZip *zip = m_Session.zip;
    m_Session.zip = nullptr;
    // Closed before the restore, so that no late write of the zip reaches the restored file. The
    // result does not matter, as the file's content is replaced.
    closePackage(zip);
    // The package goes back to what the package log holds, as a restart
    // would put it back: without the session's earlier entries too.
    if (openLog() && m_PackageLog.containsBackup)
        restoreBackup();
    else
        ZQ_CRITICAL << "the package could not be put back after a failed write" << packagePath.toString();
    // The failed entry is not in the count. If it was the first, nothing else was undone and the
    // session can go on; otherwise the caller was already told of entries that are gone.
    if (m_Session.entries > 0) {
        ZQ_WARNING << "a failed write undid" << m_Session.entries << "earlier entries of its session";
        m_Session.lost = true;
    }
    m_Session.backupOf.clear();
    m_Session.entries = 0;
    m_PackageBusy = false;
    m_PackageFree.wakeAll();
}
