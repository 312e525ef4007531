/*
 * Decides whether an entry's local copy belongs in the Space folder, and keeps permission values
 * within a fixed accepted set. The presence checks narrow step by step: the row's validity,
 * visibility and flags come first, then the phase and mode of the Space, and for restoring also
 * the disk space flag. Both permission overloads go through one correction helper, so rows and
 * disk records get the same replacement for the same refused value.
 */
#include <QMetaEnum>

#include "core/CSpace.h"
#include "db/CDBFileFlag.h"
#include "sync/CFSDBOperations.h"
#include "sync/CFileRecord.h"
#include "threading/logging/CLogStream.h"

namespace {

const quint32 DefaultFolderPermissions = 0x7755;
const quint32 DefaultFilePermissions = 0x6644;

bool isAcceptedForBoth(quint32 permissions)
{
    switch (permissions) {
    case 0:
    case 0x7700:
    case 0x7711:
    case 0x7750:
    case 0x7755:
    case 0x7770:
    case 0x7775:
    case 0x7777:
        return true;
    default:
        return false;
    }
}

// The kind matters for the rest: 0x7733 passes for a folder, but on a file it is refused and
// correctedPermissions turns it into 0x6644. In the same way 0x6644 on a folder becomes 0x7755.
bool isAccepted(quint32 permissions, bool isDirectory)
{
    if (isAcceptedForBoth(permissions))
        return true;
    if (isDirectory)
        return permissions == 0x7733 || permissions == 0x7773;
    switch (permissions) {
    case 0x6600:
    case 0x6640:
    case 0x6644:
    case 0x6660:
    case 0x6664:
    case 0x6666:
        return true;
    default:
        return false;
    }
}

// The accepted value of the kind; a refused value is replaced with a warning.
quint32 correctedPermissions(quint32 permissions, bool isDirectory)
{
    if (isAccepted(permissions, isDirectory))
        return permissions;
    const quint32 corrected = isDirectory ? DefaultFolderPermissions : DefaultFilePermissions;
    ZQ_WARNING << QStringLiteral("unsupported permissions received/found: %1, defaulting to: %2")
                      .arg(permissions, 4, 16, QLatin1Char(' '))
                      .arg(corrected, 4, 16, QLatin1Char(' '));
    return corrected;
}

bool hasNone(const CDBFile &file, quint32 flags)
{
    return (file.getFlags() & flags) == 0;
}

} // namespace

bool CFSDBOperations::spaceKeepsLocalFiles(const CDBFile &file, bool metaToo) const
{
    if (!ACTIVE_OR_UNPURGING_PHASE(m_Space->getPhase()))
        return false;
    switch (m_Space->getMode()) {
    case CSpace::M_Normal:
        return true;
    case CSpace::M_Meta:
        // With metaToo false, a row passes in this mode only while it still records a version on
        // disk, so an ID of 0 gives false.
        return metaToo || file.getCurrentVersionIDInFS() != 0;
    default:
        return false;
    }
}

bool CFSDBOperations::shouldBeInFS(const CDBFile &file, bool metaToo) const
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    return file.isValid() && file.isVisible()
        && hasNone(file, CDBFileFlag::Trashed | CDBFileFlag::Virtual | CDBFileFlag::InvalidPathName)
        && spaceKeepsLocalFiles(file, metaToo);
}

bool CFSDBOperations::shouldBeInFSOrVirtual(const CDBFile &file, bool metaToo) const
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    // Virtual is left out of the refused flags on purpose of the purge handlers: a row turned
    // virtual may still have a copy to take out.
    return file.isValid() && file.isVisible() && hasNone(file, CDBFileFlag::Trashed | CDBFileFlag::InvalidPathName)
        && spaceKeepsLocalFiles(file, metaToo);
}

bool CFSDBOperations::canRestoreInFS(const CDBFile &file, bool metaToo) const
{
    if (!m_Space) {
        ZQ_ASSERT(m_Space);
        return false;
    }
    // Only restoring looks at this flag; purging must go on when the disk is full, as it frees
    // space.
    return shouldBeInFS(file, metaToo) && (m_Space->getStatusFlags() & CSpace::SF_NoDiskFreeSpace) == 0;
}

void CFSDBOperations::checkAndCorrectPermissions(CDBFile &file)
{
    const quint32 permissions = quint32(file.getPermissions());
    const quint32 corrected = correctedPermissions(permissions, file.isDirectory());
    if (corrected != permissions)
        file.setPermissions(qint32(corrected));
}

void CFSDBOperations::checkAndCorrectPermissions(CFileRecord &record)
{
    const quint32 permissions = record.getPermissions();
    const quint32 corrected = correctedPermissions(permissions, record.isDirectory());
    if (corrected != permissions)
        record.setPermissions(corrected);
}

QString CFSDBOperations::statusToString(Status status)
{
    const QMetaEnum metaEnum = QMetaEnum::fromType<Status>();
    QString name = QString::fromLatin1(metaEnum.valueToKey(int(status)));
    // valueToKey gives null for a value outside the enum, and the number then stands in for the
    // name.
    if (name.isEmpty())
        name = QString::number(int(status));
    return QStringLiteral("%1::%2 (%3)").arg(QStringLiteral("CFSDBOperations"), QStringLiteral("Status"), name);
}
