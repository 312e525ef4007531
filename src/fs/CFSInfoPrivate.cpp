/*
 * Carries out the attribute, time stamp and exact-case queries on m_FileName through
 * CPlatformFileSystem and turns their outcomes into plain return values. Each operation first
 * rejects an empty path with an assertion. The path is read afresh on every call and no result is
 * cached, so a changed path takes effect at once.
 */
#include "fs/CFSInfoPrivate.h"

#include <QFileInfo>

#include <cerrno>

#include "system/platform/CPlatformError.h"
#include "system/platform/CPlatformFileSystem.h"
#include "threading/logging/CLogStream.h"

CFSInfoPrivate::CFSInfoPrivate(CFSInfo *owner, const CPath &path)
    : m_Owner(owner)
    , m_FileName(path)
{
}

CFSInfoPrivate::~CFSInfoPrivate() = default;

int CFSInfoPrivate::attributes() const
{
    if (m_FileName.isEmpty()) {
        ZQ_ASSERT(!m_FileName.isEmpty());
        return 0;
    }
    // A path with no attribute set also gives 0, so the caller cannot tell that from a failure;
    // only the log shows the difference.
    int result = 0;
    if (!CPlatformFileSystem::attributes(m_FileName.toString(), &result)) {
        ZQ_CRITICAL << CPlatformError::lastText() << m_FileName.toString();
        return 0;
    }
    return result;
}

bool CFSInfoPrivate::setAttributes(int attributes)
{
    if (m_FileName.isEmpty()) {
        ZQ_ASSERT(!m_FileName.isEmpty());
        return false;
    }
    if (!CPlatformFileSystem::setAttributes(m_FileName.toString(), attributes)) {
        ZQ_CRITICAL << CPlatformError::lastText() << m_FileName.toString();
        return false;
    }
    return true;
}

bool CFSInfoPrivate::setTimeStamps(const QDateTime &created, const QDateTime &modified, const QDateTime &accessed)
{
    if (m_FileName.isEmpty()) {
        ZQ_ASSERT(!m_FileName.isEmpty());
        return false;
    }
    // With no valid time there is nothing to set: the answer is false, without a system call or a
    // log entry.
    if (!created.isValid() && !modified.isValid() && !accessed.isValid())
        return false;
    if (!CPlatformFileSystem::setTimes(m_FileName.toString(), created, modified, accessed)) {
        // ENOTSUP counts as the creation time's failure only when one was asked for; otherwise the
        // plain error text is logged.
        if (created.isValid() && CPlatformError::last() == ENOTSUP) {
            ZQ_CRITICAL << CPlatformError::lastText() << "(the creation time cannot be set)" << m_FileName.toString();
        } else {
            ZQ_CRITICAL << CPlatformError::lastText() << m_FileName.toString();
        }
        return false;
    }
    return true;
}

bool CFSInfoPrivate::existsCS(bool *ok, bool *isFolder) const
{
    if (m_FileName.isEmpty()) {
        ZQ_ASSERT(!m_FileName.isEmpty());
        return false;
    }
    CPlatformFileSystem::Kind kind = CPlatformFileSystem::KindOther;
    const CPlatformFileSystem::ExactCase answer = CPlatformFileSystem::existsExactCase(m_FileName.toString(), &kind);
    // Filled before the answer is looked at, so it is set for a missing or uncertain path too;
    // kind starts as KindOther, which gives false.
    if (isFolder) {
        // A link counts as what it points to.
        *isFolder = kind == CPlatformFileSystem::KindLink ? QFileInfo(m_FileName.toString()).isDir()
                                                          : kind == CPlatformFileSystem::KindFolder;
    }
    switch (answer) {
    case CPlatformFileSystem::ExactCaseMissing:
        *ok = true;
        return false;
    case CPlatformFileSystem::ExactCaseExists:
        *ok = true;
        return true;
    // Uncertain is no error and is not logged; the false result means nothing while *ok is false.
    case CPlatformFileSystem::ExactCaseUncertain:
        *ok = false;
        return false;
    // Leaves the switch for the logging below, the one outcome here that reports a system error.
    case CPlatformFileSystem::ExactCaseFailed:
        break;
    }
    ZQ_CRITICAL << CPlatformError::lastText() << m_FileName.toString();
    *ok = false;
    return false;
}
