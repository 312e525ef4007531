/*
 * Splits the text of a server path into segments and two slash flags, and builds the text from
 * them again. lastRef marks the path dirty, and normalize then parses it anew from its own text.
 * Methods that read the fields directly call normalize first, on the other path as well.
 */
#include "transfer/CTransferPath.h"

#include "threading/logging/CLogStream.h"

CTransferPath::CTransferPath(const QString &path)
{
    setPath(path);
}

CTransferPath::CTransferPath(const char *path)
{
    setPath(QString::fromUtf8(path));
}

// The dirty flag is copied too, so that normalize parses the copy; the source stays as it was.
CTransferPath::CTransferPath(const CTransferPath &other)
    : m_Path(other.m_Path)
    , m_TrailingSlash(other.m_TrailingSlash)
    , m_LeadingSlash(other.m_LeadingSlash)
    , m_Dirty(other.m_Dirty)
{
    normalize();
}

CTransferPath &CTransferPath::operator=(const CTransferPath &other)
{
    if (this == &other)
        return *this;
    // The other path is parsed first: a pending change of its last segment
    // would otherwise arrive here as a segment holding a slash.
    other.normalize();
    m_Path = other.m_Path;
    m_TrailingSlash = other.m_TrailingSlash;
    m_LeadingSlash = other.m_LeadingSlash;
    m_Dirty = false;
    return *this;
}

// Empty parts vanish: "/store//space1/" gives two segments and both flags, and "/" gives no
// segments and both flags.
void CTransferPath::setPath(const QString &path)
{
    m_Dirty = false;
    if (path.isEmpty()) {
        m_Path.clear();
        m_TrailingSlash = false;
        m_LeadingSlash = false;
        return;
    }
    // Server paths written with backslashes parse like their slash form.
    QString text = path;
    text.replace(QLatin1Char('\\'), QLatin1Char('/'));
    m_Path = text.split(QLatin1Char('/'), Qt::SkipEmptyParts);
    m_TrailingSlash = text.endsWith(QLatin1Char('/'));
    m_LeadingSlash = text.startsWith(QLatin1Char('/'));
}

void CTransferPath::normalize() const
{
    if (!m_Dirty)
        return;
    // text() is used because toString() would call normalize again without end.
    const_cast<CTransferPath *>(this)->setPath(text());
}

QString CTransferPath::text() const
{
    QString result;
    if (m_LeadingSlash)
        result += QLatin1Char('/');
    result += m_Path.join(QLatin1Char('/'));
    if (m_TrailingSlash && !result.endsWith(QLatin1Char('/')))
        result += QLatin1Char('/');
    return result;
}

QString CTransferPath::toString() const
{
    normalize();
    return text();
}

bool CTransferPath::isEmpty() const
{
    return toString().isEmpty();
}

bool CTransferPath::endsWithSlash() const
{
    normalize();
    return m_TrailingSlash;
}

bool CTransferPath::beginsWithSlash() const
{
    normalize();
    return m_LeadingSlash;
}

int CTransferPath::segmentCount() const
{
    normalize();
    return m_Path.size();
}

CTransferPath CTransferPath::parent() const
{
    CTransferPath ret(*this);
    ZQ_ASSERT(!ret.m_Path.isEmpty());
    if (!ret.m_Path.isEmpty())
        ret.m_Path.removeLast();
    return ret;
}

QString CTransferPath::last() const
{
    normalize();
    return m_Path.isEmpty() ? QString() : m_Path.last();
}

// The reference points into the segment list. Finish the change before the path is used again,
// since the new parse replaces the list.
QString &CTransferPath::lastRef()
{
    normalize();
    if (m_Path.isEmpty())
        m_Path.append(QString());
    m_Dirty = true;
    return m_Path.last();
}

void CTransferPath::append(const CTransferPath &other)
{
    normalize();
    other.normalize();
    // Joining an empty text leaves the text as it was.
    if (other.m_Path.isEmpty() && !other.m_LeadingSlash && !other.m_TrailingSlash)
        return;
    QStringList segments = other.m_Path;
    // With no slash on either side of the seam, the two touching segments become one: "/store" +
    // "a/b" gives "storea" and "b".
    if (!m_Path.isEmpty() && !m_TrailingSlash && !other.m_LeadingSlash && !segments.isEmpty()) {
        m_Path.last() += segments.takeFirst();
    } else if (m_Path.isEmpty() && !m_TrailingSlash) {
        m_LeadingSlash = other.m_LeadingSlash;
    }
    m_Path += segments;
    // Appending "/" adds no segment but sets this flag, so "/store" becomes "/store/".
    m_TrailingSlash = other.m_TrailingSlash;
}

CTransferPath CTransferPath::operator+(const CTransferPath &other) const
{
    CTransferPath ret(*this);
    ret.append(other);
    return ret;
}

// Drops the leading segments shared with base: "/store/a/b" relative to "/store/a" is "b". The
// trailing slash is kept.
CTransferPath CTransferPath::relativeTo(const CTransferPath &base) const
{
    CTransferPath ret(*this);
    base.normalize();
    for (const QString &segment : base.m_Path) {
        if (!ret.m_Path.isEmpty() && ret.m_Path.first() == segment)
            ret.m_Path.removeFirst();
    }
    ret.m_LeadingSlash = false;
    return ret;
}
