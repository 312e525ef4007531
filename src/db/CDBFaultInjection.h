#pragma once

#include <QList>
#include <QSqlError>
#include <QString>

// Test seam of one connection: failures that its statements meet as if
// SQLite had reported them. A connection without one pays a null check per
// statement; the program itself never installs one.
//
// Every rule counts the statements it matches from the moment it is added and
// fires once, at the chosen occurrence: the statement then fails with the
// given SQLite result code. A statement matches when its text contains the
// fragment (an empty fragment matches every statement).
class CDBFaultInjection
{
public:
    enum Stage {
        // Executing the statement: it does not run at all.
        ST_Execute = 0,
        // Reading the rows of a SELECT that ran: the walk over its rows meets
        // a read error, as a damaged page or a failing disk gives.
        ST_FetchRow = 1
    };

    // SQLite result codes for the injected errors.
    static constexpr int IOError = 10;   // "disk I/O error"
    static constexpr int Corrupt = 11;   // "database disk image is malformed"

    void failExecution(const QString &fragment, int occurrence = 1, int code = IOError);
    void failRowFetch(const QString &fragment, int occurrence = 1, int code = Corrupt);
    // The countdown-th statement from now fails to execute; 0 drops every
    // pending countdown.
    void setCountdown(int countdown);
    void clear();
    bool isEmpty() const { return m_Rules.isEmpty(); }

    // The error a statement meets at the stage; an invalid error when it goes
    // on normally. Counts the statement for every matching rule.
    QSqlError take(Stage stage, const QString &statement);

    static QSqlError makeError(int code);

private:
    struct Rule
    {
        Stage stage;
        QString fragment;
        int remaining;
        int code;
    };

    void add(Stage stage, const QString &fragment, int occurrence, int code);

    QList<Rule> m_Rules;
};
