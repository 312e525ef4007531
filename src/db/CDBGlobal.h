#pragma once

#include <QDateTime>
#include <QSqlError>
#include <QString>

// Stateless helpers of the database layer: SQL error checks, LIKE/GLOB
// patterns and the conversions between QDateTime and stored times
// (milliseconds since 1970-01-01 UTC, as doubles or 64-bit integers).
class CDBGlobal
{
public:
    // Match modes of the pattern builders.
    enum MatchMode { MM_Exact = 0, MM_Prefix = 1, MM_Suffix = 2, MM_Contains = 3 };

    // True when the error holds no error; otherwise logs it "[Critical]".
    static bool checkSqlError(const QSqlError &error);
    // "<ErrorType>: [<number>] <text>" of an error.
    static QString sqlErrorToString(const QSqlError &error);

    // Patterns for "LIKE ... ESCAPE '^'" and for GLOB. With bound false the
    // pattern is written into the statement text and apostrophes are doubled.
    static QString escapeLike(const QString &pattern, int matchMode, bool bound);
    static QString escapeGlob(const QString &pattern, int matchMode, bool bound);
    static QString makePattern(const QString &pattern, int matchMode, bool bound, bool caseSensitive);
    // " col LIKE ? ESCAPE '^' " or " col GLOB ? "; the caller binds makePattern(..., true, ...).
    static QString makeMatchCondition(const QString &column, bool negate, bool caseSensitive);
    // The same with the pattern written in. Only for patterns that are not user input.
    static QString makeMatchConditionLiteral(const QString &column, bool negate, int matchMode,
                                             const QString &pattern, bool caseSensitive);

    static QDateTime doubleToDateTime(double value, bool nullIfZero);
    static QDateTime msecsToDateTime(qint64 value);
    static double dateTimeToDouble(const QDateTime &dateTime);
    static qint64 dateTimeToMSecs(const QDateTime &dateTime);
    static QDateTime truncateDateTime(const QDateTime &dateTime);
    static qint64 currentMSecs();
    static double currentTimeAsDouble();
    static double currentMSecsAsDouble();

    // An SQL identifier in double quotes, inner quotes doubled.
    static QString quoteIdentifier(const QString &name);

private:
    static QString applyMatchMode(const QString &text, int matchMode, QChar wildcard);
};
