/*
 * Queues failures for chosen SQL statements and hands them out as QSqlError values. Rules wait in
 * one list; take() counts down those that match a statement and removes the ones that fall due.
 */
#include "db/CDBFaultInjection.h"

#include <sqlite3.h>

void CDBFaultInjection::add(Stage stage, const QString &fragment, int occurrence, int code)
{
    // A count of 0 or less adds nothing; setCountdown(0) relies on this to cancel without queuing
    // anew.
    if (occurrence > 0)
        m_Rules.append({ stage, fragment, occurrence, code });
}

void CDBFaultInjection::failExecution(const QString &fragment, int occurrence, int code)
{
    add(ST_Execute, fragment, occurrence, code);
}

void CDBFaultInjection::failRowFetch(const QString &fragment, int occurrence, int code)
{
    add(ST_FetchRow, fragment, occurrence, code);
}

void CDBFaultInjection::setCountdown(int countdown)
{
    // Runs backwards so that removeAt() shifts no index still to be visited.
    for (int i = m_Rules.size() - 1; i >= 0; --i) {
        const Rule &rule = m_Rules.at(i);
        if (rule.stage == ST_Execute && rule.fragment.isEmpty())
            m_Rules.removeAt(i);
    }
    failExecution(QString(), countdown);
}

void CDBFaultInjection::clear()
{
    m_Rules.clear();
}

QSqlError CDBFaultInjection::take(Stage stage, const QString &statement)
{
    int code = 0;
    for (int i = 0; i < m_Rules.size();) {
        Rule &rule = m_Rules[i];
        if (rule.stage != stage || !statement.contains(rule.fragment)) {
            ++i;
            continue;
        }
        if (--rule.remaining > 0) {
            ++i;
            continue;
        }
        // When several rules fall due on one statement, the earliest added gives the code and the
        // others are used up too.
        if (code == 0)
            code = rule.code;
        m_Rules.removeAt(i);
    }
    return code == 0 ? QSqlError() : makeError(code);
}

QSqlError CDBFaultInjection::makeError(int code)
{
    return QSqlError(QStringLiteral("injected failure"), QString::fromUtf8(sqlite3_errstr(code)),
                     QSqlError::StatementError, QString::number(code));
}
