/*
 * Checks the path, translates Qt permissions into a Unix mode and leaves the file work to
 * CPlatformAtomicFile. Failures end in atomicFileFailed(), which turns the platform's last error
 * into text for the caller.
 */
#include "cryptography/CAtomicFile.h"

#include "system/platform/CPlatformAtomicFile.h"
#include "system/platform/CPlatformError.h"
#include "threading/logging/CLogStream.h"

namespace {

unsigned modeOf(QFileDevice::Permissions permissions)
{
    // No permissions given means owner read and write, not an inaccessible file.
    if (permissions == 0)
        return 0600;
    unsigned mode = 0;
    // Qt has separate Owner and User flags; either one sets the owner bit. ReadOwner, WriteOwner
    // and ReadGroup together give 0400 | 0200 | 0040 = 0640.
    if (permissions & (QFileDevice::ReadOwner | QFileDevice::ReadUser))
        mode |= 0400;
    if (permissions & (QFileDevice::WriteOwner | QFileDevice::WriteUser))
        mode |= 0200;
    if (permissions & (QFileDevice::ExeOwner | QFileDevice::ExeUser))
        mode |= 0100;
    if (permissions & QFileDevice::ReadGroup)
        mode |= 0040;
    if (permissions & QFileDevice::WriteGroup)
        mode |= 0020;
    if (permissions & QFileDevice::ExeGroup)
        mode |= 0010;
    if (permissions & QFileDevice::ReadOther)
        mode |= 0004;
    if (permissions & QFileDevice::WriteOther)
        mode |= 0002;
    if (permissions & QFileDevice::ExeOther)
        mode |= 0001;
    return mode;
}

// Always returns false, so callers can return its result directly. Call it right after the
// failure, before another call can replace the last error.
bool atomicFileFailed(QString *errorText)
{
    if (errorText)
        *errorText = CPlatformError::lastText();
    return false;
}

} // namespace

bool CAtomicFile::write(const CPath &path, const QByteArray &data, QFileDevice::Permissions permissions,
                        QString *errorText)
{
    return write(path, data.constData(), data.size(), permissions, errorText);
}

bool CAtomicFile::write(const CPath &path, const char *data, qint64 length, QFileDevice::Permissions permissions,
                        QString *errorText)
{
    if (path.isEmpty()) {
        // No system call has failed here, so the error is set by hand for lastText() to report.
        CPlatformError::set(EINVAL);
        return atomicFileFailed(errorText);
    }
    if (!CPlatformAtomicFile::write(path.toString(), data, length, modeOf(permissions)))
        return atomicFileFailed(errorText);
    return true;
}

bool CAtomicFile::read(const CPath &path, QByteArray &contents, QString *errorText)
{
    if (path.isEmpty()) {
        CPlatformError::set(EINVAL);
        return atomicFileFailed(errorText);
    }
    // The helper runs only when the read failed, and its false becomes the result.
    return CPlatformAtomicFile::read(path.toString(), contents) || atomicFileFailed(errorText);
}

int CAtomicFile::removeStaleTemporaries(const CPath &path)
{
    if (path.isEmpty())
        return 0;
    const int removed = CPlatformAtomicFile::removeStaleTemporaries(path.toString());
    if (removed > 0) {
        ZQ_INFO << "Removed" << removed << "temporary copies left by an interrupted write of" << path.toString();
    }
    return removed;
}
