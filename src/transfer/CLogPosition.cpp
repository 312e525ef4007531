/*
 * Converts log positions between text and numbers and orders them by page, then offset. Bad input
 * raises an assertion and yields a fallback value, so callers check isValid() before they rely on
 * a parsed position.
 */
#include "transfer/CLogPosition.h"

#include <QRegularExpression>
#include <QStringList>

#include "threading/logging/CLogStream.h"

namespace {

qint64 readComponent(const QString &text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok) {
        zqPrintAssert("ok", __FILE__, __LINE__);
        return -1;
    }
    // Keeps the low 32 bits as signed: 4294967295 becomes -1 and 4294967296 becomes 0.
    return static_cast<qint32>(static_cast<quint32>(value));
}

} // namespace

CLogPosition::CLogPosition(qint64 page, qint64 offset, qint64 length)
    : m_Page(page)
    , m_Offset(offset)
    , m_Length(length == 0 ? -1 : length)
{
}

CLogPosition CLogPosition::fromString(const QString &text)
{
    CLogPosition position;
    if (text.isEmpty())
        return position;
    static const QRegularExpression separators(QStringLiteral(":|_"));
    // "3_120:45" gives page 3, offset 120 and length 45. A lone "7" sets only the page, so the
    // offset stays -1 and the position is invalid; parts after the third are ignored.
    const QStringList parts = text.split(separators);
    position.m_Page = readComponent(parts.at(0));
    if (parts.size() > 1)
        position.m_Offset = readComponent(parts.at(1));
    if (parts.size() > 2)
        position.m_Length = readComponent(parts.at(2));
    return position;
}

QString CLogPosition::toString() const
{
    if (!isValid()) {
        zqPrintAssert("isValid()", __FILE__, __LINE__);
        return QStringLiteral("0_0");
    }
    // The length is written only when known: "3_120" or "3_120:45", both of which fromString reads
    // back.
    QString text = QStringLiteral("%1_%2").arg(m_Page).arg(m_Offset);
    if (m_Length >= 0)
        text += QStringLiteral(":%1").arg(m_Length);
    return text;
}

bool CLogPosition::operator<(const CLogPosition &other) const
{
    if (!isValid()) {
        zqPrintAssert("isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!other.isValid()) {
        zqPrintAssert("other.isValid()", __FILE__, __LINE__);
        return false;
    }
    return m_Page < other.m_Page || (m_Page == other.m_Page && m_Offset < other.m_Offset);
}
