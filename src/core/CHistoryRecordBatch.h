#pragma once

#include <QString>
#include <QVector>
#include <optional>

#include "core/CHistoryRecord.h"
#include "db/CDBCommitTrigger.h"
#include "db/CDBQuery.h"

class CDBConnection;
class CHistory;

// The history records written in one transaction of a connection, such as a
// scan's events stored a thousand at a time: the statement that writes their
// rows, prepared once; the Space and user names they share, read once; and
// one commit trigger that hands them to the record cache and the view after
// the commit, in the order they were written, each as a trigger of its own
// would. A rollback drops it, and the records with it.
class CHistoryRecordBatch : public CDBCommitTrigger
{
public:
    CHistoryRecordBatch(CHistory *history, CDBConnection *connection);
    ~CHistoryRecordBatch() override;
    CHistoryRecordBatch(const CHistoryRecordBatch &) = delete;
    CHistoryRecordBatch &operator=(const CHistoryRecordBatch &) = delete;

    void trigger() override;
    bool isValid() const override { return m_History != nullptr; }
    bool isEqual(const CDBCommitTrigger *) const override { return false; }

    CDBConnection *connection() const { return m_Connection; }
    // Prepared at the first use; after a failed execution the next use
    // prepares it again.
    CDBQuery &insertStatement();
    void dropInsertStatement();
    const QString &spaceName(quint32 spaceID);
    const QString &userName();
    // Published after the commit.
    void add(const CHistoryRecordPtr &record) { m_Records.append(record); }
    // The history goes first: the records are dropped with it.
    void detach() { m_History = nullptr; }

private:
    CHistory *m_History;
    CDBConnection *m_Connection;
    std::optional<CDBQuery> m_Insert;
    bool m_HasSpaceName = false;
    quint32 m_NamedSpaceID = 0;
    QString m_SpaceName;
    bool m_HasUserName = false;
    QString m_UserName;
    QVector<CHistoryRecordPtr> m_Records;
};
