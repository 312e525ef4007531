/*
 * Keeps the records of one message in sorted order and derives from them what the history view
 * shows. Methods that read the first record call sortRecords() beforehand, which re-sorts when the
 * history's record order differs from the one the list was last put in. Ids, texts and times come
 * from the first record, while the status comes from a pass over the whole list. The key taken at
 * construction serves searches, and the static comparisons define how messages are ordered.
 */
#include "core/CHistoryMessage.h"

#include <QMutexLocker>
#include <algorithm>

#include "core/CHistory.h"
#include "core/CSelectedHistoryList.h"
#include "core/HistoryStates.h"
#include "threading/logging/CLogStream.h"

// One record is in order under either rule, so sortedByStart is taken as given and nothing is
// sorted here. A null record leaves the list empty, and isValid() then returns false.
CHistoryMessage::CHistoryMessage(quint32 messageID, bool sortedByStart, const CHistoryRecordPtr &record,
                                 CHistory *history)
    : m_History(history ? history : sHistory())
    , m_MessageID(messageID)
    , m_SortedByStart(sortedByStart)
{
    if (record) {
        m_SortedEvents.append(record);
        m_SearchKey = Key(record->getSpaceID(), record->getSubject());
    }
}

CHistoryMessage::CHistoryMessage(CHistory *history, quint32 messageID)
    : m_History(history ? history : sHistory())
{
    // Held over the whole copy, so that id, list and sort flag belong to the same moment. The
    // records themselves are shared with the kept message: a later change to one shows in the
    // snapshot too.
    QMutexLocker locker(&m_History->messageMutex());
    if (CHistoryMessage *kept = m_History->findMessage(messageID)) {
        m_MessageID = kept->m_MessageID;
        m_SortedEvents = kept->m_SortedEvents;
        m_SortedByStart = kept->m_SortedByStart;
        m_SearchKey = kept->m_SearchKey;
    }
}

CHistoryMessage::~CHistoryMessage() = default;

bool CHistoryMessage::historyOrder() const
{
    return m_History->isSortEventsByStartTime();
}

void CHistoryMessage::sortRecords()
{
    const bool byStart = historyOrder();
    // A changed time alone does not lead to a sort; addRecord() is what moves such a record to its
    // new place.
    if (byStart == m_SortedByStart)
        return;
    m_SortedByStart = byStart;
    std::stable_sort(m_SortedEvents.begin(), m_SortedEvents.end(),
                     byStart ? CSelectedHistoryList::startTimeDescending : CSelectedHistoryList::lastActiveDescending);
}

bool CHistoryMessage::addRecord(const CHistoryRecordPtr &record)
{
    const CHistoryRecord &event = *record;
    const quint32 id = event.getHistoryID();
    ZQ_ASSERT(event.getHistoryID() > 0);
    if (id == 0)
        return false;
    bool replaced = false;
    // The old entry goes before the new place is searched. It may be the same object with new
    // times, and would then break the order that lower_bound relies on.
    for (int i = 0; i < m_SortedEvents.size(); ++i) {
        if (m_SortedEvents.at(i)->getHistoryID() == id) {
            m_SortedEvents.removeAt(i);
            replaced = true;
            break;
        }
    }
    // Searches by the order the list is in now, not by the history's, which may have changed
    // since; the next sortRecords() brings the list over. The record lands ahead of those that
    // compare equal to it.
    auto position = std::lower_bound(
        m_SortedEvents.begin(), m_SortedEvents.end(), record,
        m_SortedByStart ? CSelectedHistoryList::startTimeDescending : CSelectedHistoryList::lastActiveDescending);
    m_SortedEvents.insert(position, record);
    return !replaced;
}

void CHistoryMessage::removeRecord(const CHistoryRecordPtr &record, bool &found, bool &wasLast)
{
    const quint32 id = record->getHistoryID();
    found = false;
    wasLast = false;
    // Matches ids, not pointers, so another object for the same record also finds the kept one.
    for (int i = 0; i < m_SortedEvents.size(); ++i) {
        if (m_SortedEvents.at(i)->getHistoryID() != id)
            continue;
        found = true;
        if (m_SortedEvents.size() == 1)
            wasLast = true;
        else
            m_SortedEvents.removeAt(i);
        return;
    }
}

CHistoryRecordPtr CHistoryMessage::getRecord(int index)
{
    // Sorting at index 0 alone keeps the order fixed while a caller walks the indexes upwards, so
    // a walk has to start at 0.
    if (index == 0)
        sortRecords();
    if (index < 0 || index >= m_SortedEvents.size())
        return CHistoryRecordPtr();
    return m_SortedEvents.at(index);
}

bool CHistoryMessage::isValid()
{
    sortRecords();
    return m_MessageID != 0 && !m_SortedEvents.isEmpty() && m_SortedEvents.first()->getHistoryID() != 0;
}

quint32 CHistoryMessage::getSpaceID()
{
    sortRecords();
    return m_SortedEvents.isEmpty() ? 0 : m_SortedEvents.first()->getSpaceID();
}

QString CHistoryMessage::getSubject()
{
    sortRecords();
    return m_SortedEvents.isEmpty() ? QString() : m_SortedEvents.first()->getSubject();
}

quint32 CHistoryMessage::getHistFileID()
{
    sortRecords();
    return m_SortedEvents.isEmpty() ? 0 : m_SortedEvents.first()->getHistFileID();
}

CHistoryMessage::Key CHistoryMessage::getKey()
{
    sortRecords();
    ZQ_ASSERT(!m_SortedEvents.isEmpty());
    if (m_SortedEvents.isEmpty())
        return Key(0, QString());
    // The Subject may differ in letter case from the one in searchKey(); compareKeys() treats the
    // two as equal.
    const CHistoryRecordPtr &first = m_SortedEvents.first();
    return Key(first->getSpaceID(), first->getSubject());
}

int CHistoryMessage::getStatus(int &kind, int &origin)
{
    sortRecords();
    kind = 0;
    origin = 0;
    if (m_SortedEvents.isEmpty())
        return 0;
    const CHistoryRecordPtr &first = m_SortedEvents.first();
    int status = first->getEffectiveStatus();
    kind = first->getEvent();
    origin = first->getOrigin();
    // The first record gives the starting status, transfer or not. A later one replaces it if it
    // is a transfer with a lower number, and brings its kind and origin along: 530 followed by
    // transfers at 500 and -4 ends at -4.
    for (int i = 1; i < m_SortedEvents.size(); ++i) {
        const CHistoryRecordPtr &record = m_SortedEvents.at(i);
        const int effective = record->getEffectiveStatus();
        if (History::transferDirection(effective) != History::TD_None && effective < status) {
            status = effective;
            kind = record->getEvent();
            origin = record->getOrigin();
        }
    }
    return status;
}

CHistoryMessageInfo CHistoryMessage::getInfo()
{
    CHistoryMessageInfo info;
    // Has to come first, as it sorts the list that the lines below read. Status, kind and origin
    // may stem from another record than the texts.
    info.m_Status = getStatus(info.m_Kind, info.m_Origin);
    if (m_SortedEvents.isEmpty())
        return info;
    const CHistoryRecordPtr &first = m_SortedEvents.first();
    info.m_HistoryID = first->getHistoryID();
    info.m_SpaceID = first->getSpaceID();
    info.m_Subject = first->getSubject();
    info.m_Details = first->getDetails();
    info.m_SpaceName = first->getSpaceName();
    info.m_UserName = first->getUserName();
    info.m_StartTimeMs = first->getStartTimeMs();
    info.m_LastActiveTimeMs = first->getLastActiveTimeMs();
    info.m_StartTime = first->getStartTime();
    info.m_LastActiveTime = first->getLastActiveTime();
    return info;
}

bool CHistoryMessage::matchesFilter(int filter, const QString &text)
{
    return getInfo().matchesFilter(filter, text);
}

// Orders as QString::compare(a, b, Qt::CaseInsensitive): ASCII units fold
// here (only A-Z change); from the first other unit in either text on, Qt
// folds the rest. The units before it are ASCII, so no surrogate pair is
// split and the rest folds as it would in place.
int CHistoryMessage::compareFolded(const QString &a, const QString &b)
{
    const int common = qMin(a.size(), b.size());
    const QChar *left = a.constData();
    const QChar *right = b.constData();
    for (int i = 0; i < common; ++i) {
        uint l = left[i].unicode();
        uint r = right[i].unicode();
        if ((l | r) >= 0x80)
            return QStringView(a).mid(i).compare(QStringView(b).mid(i), Qt::CaseInsensitive);
        if (l == r)
            continue;
        // The unsigned subtraction wraps for units below 'A', so one comparison tests both ends:
        // 'Z' gives 25 and folds, '[' gives 26 and stays, '0' wraps to a huge number and stays.
        if (l - 'A' < 26u)
            l += 'a' - 'A';
        if (r - 'A' < 26u)
            r += 'a' - 'A';
        // Folding to lower case matters for the signs between the two letter ranges: 'A' becomes
        // 97 and sorts after '_' at 95.
        if (l != r)
            return l < r ? -1 : 1;
    }
    // One text is a prefix of the other, or they are equal; "ab" sorts before "ABC".
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int CHistoryMessage::compareKeys(const Key &a, const Key &b)
{
    if (a.first != b.first)
        return a.first < b.first ? -1 : 1;
    return compareFolded(a.second, b.second);
}

bool CHistoryMessage::lessThan(CHistoryMessage &other)
{
    return compareKeys(getKey(), other.getKey()) < 0;
}
