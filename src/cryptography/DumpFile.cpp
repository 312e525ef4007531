#include "cryptography/DumpFile.h"

#include <QFile>
#include <QThread>

#include "cryptography/CAtomicFile.h"

#include "cryptography/CSError.h"
#include "fs/CFSLock.h"

namespace {

constexpr int LockAttempts = 10;

// Writers of the same file in other processes are kept apart by a lock on a
// companion file; the data itself is replaced atomically.
bool lockCompanion(CFSLock &lock, const QString &path)
{
    QFile companion(path);
    if (!companion.exists()) {
        if (!companion.open(QIODevice::WriteOnly | QIODevice::Append))
            return false;
        companion.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        companion.close();
    }
    for (int attempt = 0; attempt < LockAttempts; ++attempt) {
        if (lock.lockExclusive())
            return true;
        QThread::msleep(50);
    }
    return false;
}

} // namespace

bool DumpFile::readFile(CSVarchar &contents, CSError &error)
{
    const QString path = m_Path.toString();
    QFile file(path);
    if (m_Path.isEmpty() || !file.exists()) {
        error.setFileNotFound();
        return false;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        error.set(CSError::eFailed, "Failed to open WOLQ.Key file for reading: %s", path.toUtf8().constData());
        return false;
    }
    const QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        error.set(CSError::eFailed, "Failed to read WOLQ.Key file: %s", path.toUtf8().constData());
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
    const QString path = m_Path.toString();
    if (m_Path.isEmpty()) {
        error.set(CSError::eFailed, "Failed to open WOLQ.Key file for writing: %s", path.toUtf8().constData());
        return false;
    }
    CFSLock lock(CPath(path + QStringLiteral(".lock")));
    if (m_UseLock && !lockCompanion(lock, path + QStringLiteral(".lock"))) {
        error.set(CSError::eFailed, "Failed to open WOLQ.Key file for writing: %s", path.toUtf8().constData());
        return false;
    }
    if (!CAtomicFile::write(m_Path, data.data(), data.length(), QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
        error.set(CSError::eFailed, "Failed to write WOLQ.Key file: %s", path.toUtf8().constData());
        return false;
    }
    return true;
}
