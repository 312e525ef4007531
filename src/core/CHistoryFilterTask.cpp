/*
 * Turns the view's filter into one SELECT on tbl_history and feeds the resulting rows, one at a
 * time, into the history's cache and message list. A run first loads the unfinished rows if no
 * earlier run has read them through, then copies the filter into its own members, builds the
 * statement and reads the rows. Before taking each row it compares that copy with the history's
 * present filter; a difference ends the run and schedules another. The query builders are static
 * and touch no task state, so they depend on their arguments alone.
 */
#include "core/CHistoryFilterTask.h"

#include "core/CHistory.h"
#include "core/ICoreSpaces.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "misc/CTextHelpers.h"
#include "threading/logging/CLogStream.h"

namespace {

// Indexed by the sort column number, so the order matters: 5 gives LastActiveTime. Each name
// starts with a blank because it is appended directly to "ORDER BY".
const char *const s_SortColumns[] = { " Event", " Subject", " SpaceName", " StartTime", " UserName",
                                      " LastActiveTime" };

QString numberList(const QList<int> &numbers)
{
    QStringList texts;
    for (int number : numbers)
        texts << QString::number(number);
    return texts.join(QStringLiteral(", "));
}

} // namespace

CHistoryFilterTask::CHistoryFilterTask(CHistory *history)
    : CTask(QStringLiteral("CHistoryFilterTask"), TT_HistoryFilter, QString(), -1)
    , m_History(history)
{
}

// Withdraws here because the members that performTask() uses are destroyed before the base class
// destructors run.
CHistoryFilterTask::~CHistoryFilterTask()
{
    withdraw();
}

// Filters 0, 1, 2 and 7 fall to the default and get an empty list, which adds no Event or Status
// condition; 1, 2 and 7 instead choose the columns that the text is matched against.
QList<int> CHistoryFilterTask::filterList(int filter, bool &isEvent)
{
    isEvent = false;
    switch (filter) {
    case 3: isEvent = true; return { 8, 9, 10 };
    case 4: isEvent = true; return { 4 };
    case 5: isEvent = true; return { 7 };
    case 6: isEvent = true; return { 5, 6 };
    case 8: return { 500, 510, 700, 520, 530, 710 };
    case 9: return { 500, 510, 700 };
    case 10: return { 140, 150, 160, 500, 510, 520, 530 };
    case 11: return { 100, 110, 120, 125, 130, 140, 145, 290, 300, 310, 150, 160, 170, 320, 330 };
    case 12: return { 100, 110, 120, 125, 130, 140, 145, 290, 300, 310 };
    case 13: return { 120, 125 };
    case 14: return { 160, 170, 330, 510, 530 };
    case 15: isEvent = true; return { 13, 17 };
    default: return {};
    }
}

// Joins the conditions with AND, hasCondition telling whether WHERE is already written. With
// filter 4, text "abc", column 5, order 1 and limit 250 it yields a Subject match, then Event IN
// (4), the SpaceID list, ORDER BY LastActiveTime DESC and LIMIT 250, with one pattern in values.
QString CHistoryFilterTask::buildQuery(int filter, const QString &text, int sortColumn, int sortOrder, int limit,
                                       const QList<quint32> &spaceIDs, QVariantList &values)
{
    values.clear();
    QString statement = QStringLiteral("SELECT * FROM tbl_history");
    bool hasCondition = false;
    const QString boundedText = boundFilterText(text);
    if (!boundedText.isEmpty()) {
        const QString pattern = CDBGlobal::makePattern(boundedText, CDBGlobal::MM_Contains, true, false);
        statement += QStringLiteral(" WHERE");
        if (filter == 7) {
            // One group, so that the conditions appended below restrict all three.
            statement += QStringLiteral(" (") + CDBGlobal::makeMatchCondition(QStringLiteral("Subject"), false, false)
                + QStringLiteral(" OR") + CDBGlobal::makeMatchCondition(QStringLiteral("SpaceName"), false, false)
                + QStringLiteral(" OR") + CDBGlobal::makeMatchCondition(QStringLiteral("UserName"), false, false)
                + QStringLiteral(")");
            // The same pattern is bound once for each of the three columns; values must keep the
            // order of the conditions.
            values << pattern << pattern << pattern;
        } else {
            // The kind and status filters, such as 3 or 11, also land on Subject here, so text and
            // list narrow the result together.
            const QString column = filter == 1 ? QStringLiteral("SpaceName")
                : filter == 2                 ? QStringLiteral("UserName")
                                              : QStringLiteral("Subject");
            statement += CDBGlobal::makeMatchCondition(column, false, false);
            values << pattern;
        }
        hasCondition = true;
    }
    bool isEvent = false;
    const QList<int> list = filterList(filter, isEvent);
    if (!list.isEmpty()) {
        statement += hasCondition ? QStringLiteral(" AND") : QStringLiteral(" WHERE");
        statement += (isEvent ? QStringLiteral(" Event IN (%1)") : QStringLiteral(" Status IN (%1)")).arg(numberList(list));
        hasCondition = true;
    }
    statement += hasCondition ? QStringLiteral(" AND") : QStringLiteral(" WHERE");
    statement += QStringLiteral(" SpaceID IN (%1)").arg(joinIdList(spaceIDs));
    // The range check also guards the array index. A column outside 0 to 5 leaves the order out,
    // and LIMIT then keeps rows in no defined order.
    if (sortColumn >= 0 && sortColumn <= 5) {
        statement += QStringLiteral(" ORDER BY") + QLatin1String(s_SortColumns[sortColumn]);
        if (sortOrder == 0)
            statement += QStringLiteral(" ASC");
        else if (sortOrder == 1)
            statement += QStringLiteral(" DESC");
    }
    statement += QStringLiteral(" LIMIT %1").arg(limit);
    return statement;
}

QString CHistoryFilterTask::boundFilterText(const QString &text)
{
    QString bounded = text;
    // SQLite ends a LIKE pattern at a NUL: the rest would silently widen the
    // match to every row.
    const int nul = bounded.indexOf(QChar(0));
    // A NUL in first place leaves an empty text, and buildQuery() then adds no text condition.
    if (nul >= 0) {
        ZQ_WARNING << "History filter text cut at a NUL character after" << nul << "characters";
        bounded.truncate(nul);
    }
    if (bounded.size() > MaxFilterTextLength) {
        ZQ_WARNING << "History filter text of" << bounded.size() << "characters cut to the first"
                   << MaxFilterTextLength;
        bounded.truncate(MaxFilterTextLength);
    }
    return bounded;
}

// An interrupted read leaves m_FirstRun set, so the next run starts again from the first row.
void CHistoryFilterTask::loadUnfinishedRecords(const QList<quint32> &spaceIDs)
{
    CDBAPI api;
    CDBQuery query = api.getHistoryOfSpaces(spaceIDs);
    bool complete = true;
    while (query.isActive() && query.next()) {
        if (!canContinue(false, true)) {
            complete = false;
            break;
        }
        CHistoryRecordPtr record = CHistoryRecord::create(m_History);
        record->readFromQuery(query);
        m_History->updateMessageList(record, false);
        // Trimming after each row, not after the loop, keeps a long result from piling up in the
        // cache.
        m_History->trimRecordCache();
    }
    // Counts stay incomplete until the whole unfinished set was read once.
    if (complete)
        m_FirstRun.store(false);
}

bool CHistoryFilterTask::filterUnchanged()
{
    const CHistory::Filter now = m_History->getFilter();
    if (now.m_Filter == m_Filter && now.m_Text == m_FilterText && now.m_SortColumn == m_SortColumn
        && now.m_SortOrder == m_SortOrder)
        return true;
    // The new run copies the changed filter itself, so nothing is handed over here.
    scheduleAsap(0, false);
    return false;
}

void CHistoryFilterTask::performTask()
{
    int limit = RunLimit;
    if (m_FirstRun.load()) {
        loadUnfinishedRecords(ICoreSpaces::current() ? ICoreSpaces::current()->getSpaceIDs() : QList<quint32>());
        // Still set means the read above was cut short; leaving now keeps setCountsReady() from
        // being reached with partial counts.
        if (m_FirstRun.load())
            return;
        limit = FirstRunLimit;
    }
    // One copy serves both the statement and the later comparisons, so the rows read belong to the
    // filter being checked.
    const CHistory::Filter filter = m_History->getFilter();
    m_Filter = filter.m_Filter;
    m_FilterText = filter.m_Text;
    m_SortColumn = filter.m_SortColumn;
    m_SortOrder = filter.m_SortOrder;

    const QList<quint32> spaceIDs = ICoreSpaces::current() ? ICoreSpaces::current()->getSpaceIDs() : QList<quint32>();
    QVariantList values;
    const QString statement = buildQuery(m_Filter, m_FilterText, m_SortColumn, m_SortOrder, limit, spaceIDs, values);
    CDBAPI api;
    CDBQuery query = api.runHistoryQuery(statement, values);
    while (query.isActive() && canContinue(false, true) && query.next()) {
        // Leaving here skips setCountsReady() and the run counter. If this was the first run,
        // m_FirstRun is already cleared, so the rerun uses the limit of 250 and does not load the
        // unfinished rows again.
        if (!filterUnchanged())
            return;
        CHistoryRecordPtr record = CHistoryRecord::create(m_History);
        record->readFromQuery(query);
        m_History->updateMessageList(record, m_SortColumn == 5);
        m_History->trimRecordCache();
    }
    m_History->setCountsReady();
    m_CompletedRuns.fetch_add(1);
}
