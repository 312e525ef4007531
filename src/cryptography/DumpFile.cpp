/*
 * Reads and replaces one whole file and keeps writers in other processes apart through a companion
 * lock file. tryLock() makes one attempt, lock() repeats it until the timeout, and writeFile()
 * takes the lock only when locking is on and the caller does not hold it already. m_LockHandle is
 * the state they share: 0 or more means held.
 */
#include "cryptography/DumpFile.h"

#include <QElapsedTimer>
#include <QThread>
#include <cerrno>

#include "cryptography/CAtomicFile.h"
#include "cryptography/CSError.h"
#include "system/platform/CPlatformAtomicFile.h"
#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileLock.h"
#include "threading/logging/CLogStream.h"

namespace {

constexpr int LockRetryMs = 20;

QByteArray utf8(const CPath &path)
{
    return path.toString().toUtf8();
}

} // namespace

DumpFile::~DumpFile()
{
    unlock();
}

CPath DumpFile::lockPath() const
{
    return CPath(m_Path.toString() + QStringLiteral(".lock"));
}

bool DumpFile::readFile(CSVarchar &contents, CSError &error)
{
    QByteArray data;
    QString errorText;
    // An empty path is not opened and counts as file not found; it is tested first because the
    // platform's last error would then belong to some earlier call.
    if (m_Path.isEmpty() || !CAtomicFile::read(m_Path, data, &errorText)) {
        if (m_Path.isEmpty() || CPlatformError::last() == ENOENT)
            error.setFileNotFound();
        else
            error.set(CSError::eFailed, "Failed to open WOLQ.Key file for reading: %s (%s)",
                      utf8(m_Path).constData(), errorText.toUtf8().constData());
        return false;
    }
    if (!contents.assign(data.constData(), data.size())) {
        error.setOutOfMemory("DumpFile::readFile");
        return false;
    }
    return true;
}

bool DumpFile::writeFile(const CSVarbin &data, CSError &error)
{
    if (m_Path.isEmpty()) {
        error.set(CSError::eFailed, "Failed to open WOLQ.Key file for writing: %s", "");
        return false;
    }
    // Only a lock taken by this call is given back below; one the caller took with lock() outlives
    // the write.
    const bool lockHere = m_UseLock && !isLocked();
    if (lockHere && !lock(error))
        return false;
    QString errorText;
    const bool written = CAtomicFile::write(m_Path, data.data(), data.length(),
                                            QFileDevice::ReadOwner | QFileDevice::WriteOwner, &errorText);
    if (lockHere)
        unlock();
    if (!written) {
        error.set(CSError::eFailed, "Failed to write WOLQ.Key file: %s (%s)", utf8(m_Path).constData(),
                  errorText.toUtf8().constData());
        return false;
    }
    return true;
}

bool DumpFile::tryLock()
{
    if (isLocked())
        return true;
    const QString path = lockPath().toString();
    if (!CPlatformAtomicFile::ensureFile(path, 0600))
        return false;
    m_LockHandle = CPlatformFileLock::lock(path, true);
    return isLocked();
}

bool DumpFile::lock(CSError &error)
{
    QElapsedTimer waited;
    waited.start();
    while (!tryLock()) {
        // Read at once, before another call can change it. Only EWOULDBLOCK is worth waiting for;
        // other reasons fail immediately. The timeout is tested after an attempt, so 0 means a
        // single try.
        const int reason = CPlatformError::last();
        if (reason != EWOULDBLOCK || waited.elapsed() >= m_LockTimeoutMs) {
            const QString text = reason == EWOULDBLOCK
                ? QStringLiteral("locked by another writer for %1 ms").arg(waited.elapsed())
                : CPlatformError::text(reason);
            ZQ_WARNING << "Cannot lock the key store for writing:" << lockPath().toString() << text;
            error.set(CSError::eFailed, "Failed to open WOLQ.Key file for writing: %s (%s)",
                      utf8(m_Path).constData(), text.toUtf8().constData());
            return false;
        }
        QThread::msleep(LockRetryMs);
    }
    return true;
}

void DumpFile::unlock()
{
    if (!isLocked())
        return;
    CPlatformFileLock::unlock(m_LockHandle);
    m_LockHandle = -1;
}

void DumpFile::removeStaleTemporaries()
{
    // A lock already held by this object also ends the call, since the unlock() below would take
    // it away from its holder.
    if (m_Path.isEmpty() || isLocked() || !tryLock())
        return;
    CAtomicFile::removeStaleTemporaries(m_Path);
    unlock();
}
