/*
 * Parses, prints and compares program versions. Text that does not parse yields the program's own
 * version instead of an invalid object, so only the ok flag tells the two cases apart. Ordering
 * looks at the major version first and then at the build.
 */
#include "misc/CClientVersion.h"

#include <QFile>
#include <QStringList>

#include "core/CGlobal.h"
#include "kernel/CSettings.h"
#include "threading/logging/CLogStream.h"

namespace {
// These numbers are what the default constructor, and so each fallback below, returns.
const quint32 OwnMajor = 3;
const quint32 OwnMinor = 1;
const quint32 OwnBuild = 323;
}

CClientVersion::CClientVersion()
    : CClientVersion(OwnMajor, OwnMinor, QStringLiteral("0"), OwnBuild)
{
}

CClientVersion::CClientVersion(quint32 major, quint32 minor, const QString &patch, quint32 build)
    : m_Major(major)
    , m_Minor(minor)
    , m_Patch(patch)
    , m_Build(build)
{
}

CClientVersion CClientVersion::fromString(const QString &text, bool *ok)
{
    if (ok)
        *ok = false;
    const QStringList parts = text.split(QLatin1Char('.'));
    if (parts.size() != 3)
        return CClientVersion();
    bool okMajor = false;
    bool okMinor = false;
    bool okBuild = false;
    // Base 10 reads back the zero padding that toShortString adds, so "005" gives 5.
    const quint32 major = parts.at(0).toUInt(&okMajor, 10);
    const quint32 minor = parts.at(1).toUInt(&okMinor, 10);
    const quint32 build = parts.at(2).toUInt(&okBuild, 10);
    if (!okMajor || !okMinor || !okBuild)
        return CClientVersion();
    if (ok)
        *ok = true;
    return CClientVersion(major, minor, QStringLiteral("0"), build);
}

CClientVersion CClientVersion::readFromFile()
{
    const CPath path = sSettings()->getLastVersionPath();
    QFile file(path.toString());
    // A file that cannot be opened falls back silently; the warning below is for one whose text
    // does not parse.
    if (!file.open(QIODevice::ReadOnly))
        return CClientVersion();
    bool ok = false;
    const CClientVersion version = fromString(QString::fromUtf8(file.readAll()).trimmed(), &ok);
    if (!ok) {
        ZQ_WARNING << "No version text in" << path.toString() << "- taking the program's own version";
    }
    return version;
}

QString CClientVersion::toString() const
{
    return QStringLiteral("%1.%2.%3 (Build: %4)").arg(m_Major).arg(m_Minor).arg(m_Patch).arg(m_Build);
}

QString CClientVersion::toShortString() const
{
    // Padding only widens: build 7 gives "3.1.007", and build 1234 stays whole.
    return QStringLiteral("%1.%2.%3").arg(m_Major).arg(m_Minor).arg(m_Build, 3, 10, QLatin1Char('0'));
}

bool CClientVersion::isOlderVersion(const CClientVersion &other) const
{
    // Different majors decide alone, so 2.9.500 is older than 3.1.323 despite its higher build. If
    // either major is 0 the builds decide, and 0.0.400 is then newer than 3.1.323.
    if (m_Major != 0 && other.m_Major != 0 && m_Major != other.m_Major)
        return m_Major < other.m_Major;
    return m_Build < other.m_Build;
}

bool CClientVersion::operator==(const CClientVersion &other) const
{
    return m_Build == other.m_Build;
}

bool CClientVersion::operator>(const CClientVersion &other) const
{
    return !(*this == other) && !isOlderVersion(other);
}

bool CClientVersion::operator>=(const CClientVersion &other) const
{
    return *this == other || *this > other;
}
