#include "transfer/CHostTransfer.h"

#include <QRegularExpression>
#include <QStringList>

#include "threading/logging/CLogStream.h"

namespace {

struct LogPosition {
    qint64 page = -1;
    qint64 offset = -1;

    bool isValid() const { return page >= 0 && offset >= 0; }
    bool operator<(const LogPosition &other) const
    {
        return page < other.page || (page == other.page && offset < other.offset);
    }
};

// A decimal number of which the low 32 bits count, read as signed; -1 when
// the text is no number.
qint64 readComponent(const QString &text)
{
    bool ok = false;
    const qulonglong value = text.toULongLong(&ok, 10);
    if (!ok) {
        zqPrintAssert("ok", __FILE__, __LINE__);
        return -1;
    }
    return static_cast<qint32>(static_cast<quint32>(value));
}

LogPosition readPosition(const QString &text)
{
    LogPosition position;
    if (text.isEmpty()) {
        position.page = 0;
        position.offset = 0;
        return position;
    }
    static const QRegularExpression separators(QStringLiteral(":|_"));
    const QStringList parts = text.split(separators);
    position.page = readComponent(parts.at(0));
    if (parts.size() > 1)
        position.offset = readComponent(parts.at(1));
    return position;
}

} // namespace

bool CHostTransfer::isLogPositionLess(const QString &spacePosition, const QString &replyPosition)
{
    const LogPosition reply = readPosition(replyPosition);
    const LogPosition space = readPosition(spacePosition);
    if (!reply.isValid()) {
        zqPrintAssert("isValid()", __FILE__, __LINE__);
        return false;
    }
    if (!space.isValid()) {
        zqPrintAssert("other.isValid()", __FILE__, __LINE__);
        return false;
    }
    return reply < space;
}
