/*
 * Collects the helpers that put values into SQL and take them out again: error texts, LIKE and
 * GLOB patterns with their conditions, time conversions and identifier quoting. A pattern and its
 * condition belong together, so both must be made with the same caseSensitive value. Times are
 * milliseconds since 1970 in UTC, and 0 mostly stands for no time.
 */
#include "db/CDBGlobal.h"

#include <cmath>

#include "misc/CClock.h"
#include "threading/logging/CLogStream.h"

namespace {

QString errorTypeName(QSqlError::ErrorType type)
{
    switch (type) {
    case QSqlError::ConnectionError:
        return QStringLiteral("ConnectionError");
    case QSqlError::StatementError:
        return QStringLiteral("StatementError");
    case QSqlError::TransactionError:
        return QStringLiteral("TransactionError");
    default:
        return QStringLiteral("UnknownError");
    }
}

} // namespace

QString CDBGlobal::sqlErrorToString(const QSqlError &error)
{
    return errorTypeName(error.type())
        + QStringLiteral(": [%1] %2").arg(error.nativeErrorCode(), error.text());
}

bool CDBGlobal::checkSqlError(const QSqlError &error)
{
    // An error object of type NoError is not valid, which here means success.
    if (!error.isValid())
        return true;
    ZQ_CRITICAL << sqlErrorToString(error);
    return false;
}

QString CDBGlobal::applyMatchMode(const QString &text, int matchMode, QChar wildcard)
{
    // Expects text that is already escaped; the wildcard added here must stay unescaped to work as
    // one.
    switch (matchMode) {
    case MM_Exact:
        return text;
    case MM_Prefix:
        return text + wildcard;
    case MM_Suffix:
        return wildcard + text;
    case MM_Contains:
        return wildcard + text + wildcard;
    default:
        ZQ_ASSERT(false);
        return text;
    }
}

QString CDBGlobal::escapeLike(const QString &pattern, int matchMode, bool bound)
{
    QString text = pattern;
    // The escape character is doubled first. Done last, it would also double the ^ put before %
    // and _, and "a%" would end as "a^^%". In full, "5%_^" with MM_Prefix becomes "5^%^_^^%".
    text.replace(QLatin1Char('^'), QLatin1String("^^"));
    // Quotes are doubled for text placed inside an SQL literal; a bound value is taken as it is,
    // and doubling would change what it matches.
    if (!bound)
        text.replace(QLatin1Char('\''), QLatin1String("''"));
    text.replace(QLatin1Char('%'), QLatin1String("^%"));
    text.replace(QLatin1Char('_'), QLatin1String("^_"));
    return applyMatchMode(text, matchMode, QLatin1Char('%'));
}

QString CDBGlobal::escapeGlob(const QString &pattern, int matchMode, bool bound)
{
    // GLOB knows no escape character: each special character becomes a class
    // of its own, and a backslash is an ordinary character.
    QString text;
    text.reserve(pattern.size() + 8);
    // For example, "a*[1]" with MM_Prefix becomes "a[*][[]1[]]*", where just the last star is a
    // wildcard.
    for (const QChar c : pattern) {
        switch (c.unicode()) {
        case '*':
            text += QLatin1String("[*]");
            break;
        case '?':
            text += QLatin1String("[?]");
            break;
        case '[':
            text += QLatin1String("[[]");
            break;
        case ']':
            text += QLatin1String("[]]");
            break;
        case '\'':
            text += bound ? QLatin1String("'") : QLatin1String("''");
            break;
        default:
            text += c;
        }
    }
    return applyMatchMode(text, matchMode, QLatin1Char('*'));
}

QString CDBGlobal::makePattern(const QString &pattern, int matchMode, bool bound, bool caseSensitive)
{
    return caseSensitive ? escapeGlob(pattern, matchMode, bound) : escapeLike(pattern, matchMode, bound);
}

QString CDBGlobal::makeMatchCondition(const QString &column, bool negate, bool caseSensitive)
{
    // GLOB compares case-sensitively and takes no ESCAPE clause. The LIKE form must name ^, the
    // character escapeLike() uses. The ? expects a pattern made with bound set to true.
    if (caseSensitive)
        return QStringLiteral(" %1 %2 ? ").arg(column, negate ? QStringLiteral("NOT GLOB") : QStringLiteral("GLOB"));
    return QStringLiteral(" %1 %2 ? ESCAPE '^' ")
        .arg(column, negate ? QStringLiteral("NOT LIKE") : QStringLiteral("LIKE"));
}

QString CDBGlobal::makeMatchConditionLiteral(const QString &column, bool negate, int matchMode,
                                             const QString &pattern, bool caseSensitive)
{
    // The pattern ends up between quotes, hence bound is false. All texts go into a single arg()
    // call, because a pattern may itself contain something like %1, which a chained call would
    // replace.
    if (caseSensitive)
        return QStringLiteral(" %1 %2 '%3' ")
            .arg(column, negate ? QStringLiteral("NOT GLOB") : QStringLiteral("GLOB"),
                 escapeGlob(pattern, matchMode, false));
    return QStringLiteral(" %1 %2 '%3' ESCAPE '^' ")
        .arg(column, negate ? QStringLiteral("NOT LIKE") : QStringLiteral("LIKE"),
             escapeLike(pattern, matchMode, false));
}

QDateTime CDBGlobal::doubleToDateTime(double value, bool nullIfZero)
{
    if (nullIfZero && value == 0.0)
        return QDateTime();
    // A damaged value (NaN, out of the 64-bit range) gives no time at all:
    // converting it would be undefined.
    constexpr double limit = 9.2e18;
    // The limit lies just under 2^63, about 9.22e18. Within it the cast drops any fraction of a
    // millisecond.
    if (!std::isfinite(value) || value > limit || value < -limit)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(static_cast<qint64>(value), Qt::UTC);
}

QDateTime CDBGlobal::msecsToDateTime(qint64 value)
{
    // Here 0 has no other reading than "no time", unlike in doubleToDateTime(), where the caller
    // chooses.
    if (value == 0)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(value, Qt::UTC);
}

double CDBGlobal::dateTimeToDouble(const QDateTime &dateTime)
{
    return static_cast<double>(dateTimeToMSecs(dateTime));
}

qint64 CDBGlobal::dateTimeToMSecs(const QDateTime &dateTime)
{
    // Null and invalid times become 0, which msecsToDateTime() turns back into a null one.
    if (dateTime.isNull() || !dateTime.isValid())
        return 0;
    return dateTime.toMSecsSinceEpoch();
}

QDateTime CDBGlobal::truncateDateTime(const QDateTime &dateTime)
{
    const qint64 msecs = dateTimeToMSecs(dateTime);
    // Cuts to whole hundredths of a second: 1234567 becomes 1234560. Results under 10, including
    // those from a null time or one before 1970, come back as null.
    const qint64 truncated = msecs - msecs % 10;
    if (truncated < 10)
        return QDateTime();
    return QDateTime::fromMSecsSinceEpoch(truncated, Qt::UTC);
}

// Stored times read the injectable clock, so that cut-offs computed from them
// and from the clock agree.
qint64 CDBGlobal::currentMSecs()
{
    return CClock::nowMSecsSinceEpoch();
}

double CDBGlobal::currentTimeAsDouble()
{
    // Gives the same number as currentMSecsAsDouble(), by way of a QDateTime.
    return dateTimeToDouble(QDateTime::fromMSecsSinceEpoch(CClock::nowMSecsSinceEpoch(), Qt::UTC));
}

double CDBGlobal::currentMSecsAsDouble()
{
    return static_cast<double>(CClock::nowMSecsSinceEpoch());
}

QString CDBGlobal::quoteIdentifier(const QString &name)
{
    QString quoted = name;
    // A double quote inside the name is doubled so that it does not end the identifier: a"b
    // becomes "a""b".
    quoted.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}
