/*
 * Holds the history records of one transaction back until trigger() hands them to the history in
 * the order they were added. Meanwhile it lends out a lazily prepared insert statement and cached
 * names.
 */
#include "core/CHistoryRecordBatch.h"

#include "core/CHistory.h"
#include "db/CDBAPI.h"

CHistoryRecordBatch::CHistoryRecordBatch(CHistory *history, CDBConnection *connection)
    : m_History(history)
    , m_Connection(connection)
{
}

CHistoryRecordBatch::~CHistoryRecordBatch()
{
    // After detach() there is no history left to unregister from.
    if (m_History)
        m_History->forgetRecordBatch(this);
}

void CHistoryRecordBatch::trigger()
{
    // Records written by what runs after this commit start a batch of their own.
    m_History->forgetRecordBatch(this);
    // Emptied before publishing, so a record added meanwhile can't disturb the loop.
    const QVector<CHistoryRecordPtr> records = std::move(m_Records);
    m_Records.clear();
    for (const CHistoryRecordPtr &record : records)
        m_History->publishRecord(record);
}

CDBQuery &CHistoryRecordBatch::insertStatement()
{
    if (!m_Insert)
        m_Insert.emplace(CDBAPI::prepareHistoryInsert());
    return *m_Insert;
}

void CHistoryRecordBatch::dropInsertStatement()
{
    m_Insert.reset();
}

const QString &CHistoryRecordBatch::spaceName(quint32 spaceID)
{
    // The flag covers space 0, which equals the initial m_NamedSpaceID and would otherwise pass as
    // already read.
    if (!m_HasSpaceName || m_NamedSpaceID != spaceID) {
        m_SpaceName = m_History->spaceName(spaceID);
        m_NamedSpaceID = spaceID;
        m_HasSpaceName = true;
    }
    return m_SpaceName;
}

const QString &CHistoryRecordBatch::userName()
{
    if (!m_HasUserName) {
        m_UserName = m_History->currentUserName();
        m_HasUserName = true;
    }
    return m_UserName;
}
