/*
 * Passes the calls on to CFSInfoPrivate, which holds the path and talks to the platform layer.
 */
#include "fs/CFSInfo.h"

#include "fs/CFSInfoPrivate.h"
#include "system/platform/CPlatformFileSystem.h"

// Attribute sets pass between the two enums as plain int without conversion, so a set such as 3
// (Hidden and ReadOnly) must mean the same on both sides; a mismatch stops the build.
static_assert(int(CFSInfo::Hidden) == int(CPlatformFileSystem::AttributeHidden), "attribute bits differ");
static_assert(int(CFSInfo::ReadOnly) == int(CPlatformFileSystem::AttributeReadOnly), "attribute bits differ");
static_assert(int(CFSInfo::System) == int(CPlatformFileSystem::AttributeSystem), "attribute bits differ");

CFSInfo::CFSInfo()
    : CFSInfo(CPath())
{
}

CFSInfo::CFSInfo(const CPath &path)
    : m_InfoPrivate(new CFSInfoPrivate(this, path))
{
}

CFSInfo::~CFSInfo() = default;

int CFSInfo::attributes() const
{
    return m_InfoPrivate->attributes();
}

bool CFSInfo::setAttributes(int attributes)
{
    return m_InfoPrivate->setAttributes(attributes);
}

bool CFSInfo::setTimeStamps(const QDateTime &created, const QDateTime &modified, const QDateTime &accessed)
{
    return m_InfoPrivate->setTimeStamps(created, modified, accessed);
}

bool CFSInfo::setTimeStamps(const QDateTime &created)
{
    // The two null times are invalid and so request no change.
    return m_InfoPrivate->setTimeStamps(created, QDateTime(), QDateTime());
}

bool CFSInfo::existsCS(bool *ok) const
{
    return m_InfoPrivate->existsCS(ok);
}

bool CFSInfo::existsCS(bool *ok, bool *isFolder) const
{
    return m_InfoPrivate->existsCS(ok, isFolder);
}

CPath CFSInfo::getInfoPath() const
{
    return m_InfoPrivate->m_FileName;
}

// Nothing is read here; later calls simply act on the new path.
void CFSInfo::setInfoPath(const CPath &path)
{
    m_InfoPrivate->m_FileName = path;
}
