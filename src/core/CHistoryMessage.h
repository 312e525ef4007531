#pragma once

#include <QList>
#include <QPair>
#include <QString>

#include "core/CHistoryMessageInfo.h"
#include "core/CHistoryRecord.h"
#include "kernel/CKernel.h"

class CHistory;

// One line of the history view: the records of one Space whose Subjects are
// equal ignoring letter case. The first record (in the history's current
// record order) represents the message. No lock of its own: kept messages
// are used under the history's message mutex, snapshots by their holder.
class CHistoryMessage : public CKernel
{
public:
    typedef QPair<quint32, QString> Key;

    // A message with one record. history null: the process-wide history,
    // whose record order the message follows.
    CHistoryMessage(quint32 messageID, bool sortedByStart, const CHistoryRecordPtr &record,
                    CHistory *history = nullptr);
    // A snapshot of the message the history keeps under that id; empty
    // (id 0, no records) when there is none.
    CHistoryMessage(CHistory *history, quint32 messageID);
    virtual ~CHistoryMessage();

    // True when the record was new; false when it replaced a record of the
    // same id or has id 0.
    bool addRecord(const CHistoryRecordPtr &record);
    // Never removes the only record (wasLast): the owner deletes the message.
    void removeRecord(const CHistoryRecordPtr &record, bool &found, bool &wasLast);

    CHistoryRecordPtr getRecord(int index);
    int getRecordCount() const { return m_SortedEvents.size(); }
    quint32 getMessageID() const { return m_MessageID; }
    bool isValid();
    quint32 getSpaceID();
    QString getSubject();
    quint32 getHistFileID();
    Key getKey();
    // The key the history files the message under: the SpaceID and Subject
    // of the record it was made with. Its records share them (Subjects equal
    // ignoring letter case), so it compares as getKey() does, without a
    // record lock or a sort.
    const Key &searchKey() const { return m_SearchKey; }
    int getStatus(int &kind, int &origin);
    CHistoryMessageInfo getInfo();
    bool matchesFilter(int filter, const QString &text);
    bool lessThan(CHistoryMessage &other);
    void sortRecords();

    // SpaceID ascending, then Subject ignoring letter case.
    static int compareKeys(const Key &a, const Key &b);
    // The order and equality of QString::compare ignoring letter case (its
    // sign; the value may differ).
    static int compareFolded(const QString &a, const QString &b);

private:
    bool historyOrder() const;

    CHistory *m_History;
    quint32 m_MessageID = 0;
    QList<CHistoryRecordPtr> m_SortedEvents;
    bool m_SortedByStart = false;
    Key m_SearchKey;
};
