#pragma once

#include <QList>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <atomic>

#include "core/CTask.h"
#include "kernel/CKernel.h"

class CHistory;

// Loads the rows that the history view's current filter and sort order need
// into the history's record cache. Its first run also loads every unfinished
// row, so that the in-progress counts start complete; the end of a run that
// no filter change cut short lets the history publish them.
class CHistoryFilterTask : public QObject, public CTask, public CKernel
{
    Q_OBJECT

public:
    static constexpr int FirstRunLimit = 1000;
    static constexpr int RunLimit = 250;
    // Longer filter texts are cut (with a log line): nobody types more, and
    // the pattern must stay within what SQLite accepts.
    static constexpr int MaxFilterTextLength = 1000;

    explicit CHistoryFilterTask(CHistory *history);
    ~CHistoryFilterTask() override;

    void performTask() override;

    // The statement of one run, with "?" for every value in values (the
    // user's filter text is always bound, never written into the text).
    static QString buildQuery(int filter, const QString &text, int sortColumn, int sortOrder, int limit,
                              const QList<quint32> &spaceIDs, QVariantList &values);
    // The text a filter matches: cut at the first NUL and to the longest
    // length, each with a log line.
    static QString boundFilterText(const QString &text);
    // The kind (isEvent) or status list of a filter; empty for none.
    static QList<int> filterList(int filter, bool &isEvent);

    bool isFirstRun() const { return m_FirstRun.load(); }
    // Runs that reached their end without a filter change.
    int getCompletedRuns() const { return m_CompletedRuns.load(); }

private:
    // False when the view's filter changed; a new run is then requested.
    bool filterUnchanged();
    void loadUnfinishedRecords(const QList<quint32> &spaceIDs);

    CHistory *m_History;
    std::atomic<bool> m_FirstRun { true };
    int m_Filter = 7;
    QString m_FilterText;
    int m_SortColumn = 5;
    int m_SortOrder = 1;
    std::atomic<int> m_CompletedRuns { 0 };
};
