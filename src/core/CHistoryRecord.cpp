/*
 * Holds one history record and guards its fields with a read-write lock picked by the record's id,
 * from the owner or from a static pool. The loaders fill it, getters copy values out under the
 * lock, and the update methods change several fields under one write lock, so that getInfo() sees
 * an update whole or not at all. The effective status is asked of the owner after the record lock
 * has been released. Dates are derived from the milliseconds and cached until the number changes.
 */
#include "core/CHistoryRecord.h"

#include <QReadLocker>
#include <QWriteLocker>

#include "core/CHistory.h"
#include "core/CHistoryMessageInfo.h"
#include "core/HistoryStates.h"
#include "db/CDBAPI.h"
#include "db/CDBGlobal.h"
#include "db/CDBQuery.h"

// Both macros declare a local of the same name, so the lock lasts to the end of the enclosing
// block. Methods that lock must not be called inside it: a thread that holds the write lock would
// wait for itself.
#define ZQ_RECORD_READ QReadLocker recordLocker(&recordLock())
#define ZQ_RECORD_WRITE QWriteLocker recordLocker(&recordLock())

namespace {

// The locks of records that belong to no history, chosen by id as the
// history does. Never destroyed: records may be released during exit.
QReadWriteLock &ownerlessLock(quint32 historyID)
{
    // Records share locks: ids 5 and 36 both give 5. Holding the locks of two records at once
    // could therefore block a thread on itself.
    static constexpr int Count = 31;
    static QReadWriteLock *const locks = new QReadWriteLock[Count];
    return locks[historyID % Count];
}

} // namespace

CHistoryRecord::CHistoryRecord(CHistory *owner)
    : m_Owner(owner)
{
}

QReadWriteLock &CHistoryRecord::recordLock() const
{
    // The id selects the lock, so a change of m_ID also changes which lock guards the record.
    return m_Owner ? m_Owner->recordLock(m_ID) : ownerlessLock(m_ID);
}

int CHistoryRecord::effectiveStatus(const QByteArray &resourceID, int status) const
{
    return m_Owner ? m_Owner->getEffectiveStatus(resourceID, status) : status;
}

CHistoryRecordPtr CHistoryRecord::create(CHistory *owner)
{
    return CHistoryRecordPtr(new CHistoryRecord(owner));
}

void CHistoryRecord::readFromQuery(const CDBQuery &query)
{
    // Set ahead of the lock, which is picked by it. This one write is unguarded, so a record
    // should be filled before other threads can reach it.
    m_ID = query.getUInt(QStringLiteral("ID"));
    ZQ_RECORD_WRITE;
    m_SpaceID = query.getUInt(QStringLiteral("SpaceID"));
    m_Origin = query.getInt(QStringLiteral("Origin"));
    m_Event = query.getInt(QStringLiteral("Event"));
    m_Status = query.getInt(QStringLiteral("Status"));
    // Read as signed and cast back, so a negative column value becomes the upper half of the
    // unsigned range: -1 gives 4294967295.
    m_HistFileID = static_cast<quint32>(query.getInt(QStringLiteral("HistFileID")));
    m_HistVersionID = static_cast<quint32>(query.getInt(QStringLiteral("HistVersionID")));
    storeStartTime(query.getDouble(QStringLiteral("StartTime")));
    storeLastActiveTime(query.getDouble(QStringLiteral("LastActiveTime")));
    m_Size = query.getLongLong(QStringLiteral("Size"));
    m_ResourceID = query.getByteArray(QStringLiteral("ResourceID"));
    m_SpaceName = query.getString(QStringLiteral("SpaceName"));
    m_UserName = query.getString(QStringLiteral("UserName"));
    m_Subject = query.getString(QStringLiteral("Subject"));
    m_Details = query.getString(QStringLiteral("Details"));
}

// Reads by position what readFromQuery() reads by name, so the HRC_ constants have to match the
// column order of the statement. The id comes from the caller.
void CHistoryRecord::readFromRow(quint32 id, const CDBQuery &row)
{
    m_ID = id;
    ZQ_RECORD_WRITE;
    m_SpaceID = row.value(CDBAPI::HRC_SpaceID).toUInt();
    m_Origin = row.value(CDBAPI::HRC_Origin).toInt();
    m_Event = row.value(CDBAPI::HRC_Event).toInt();
    m_Status = row.value(CDBAPI::HRC_Status).toInt();
    m_HistFileID = static_cast<quint32>(row.value(CDBAPI::HRC_HistFileID).toInt());
    m_HistVersionID = static_cast<quint32>(row.value(CDBAPI::HRC_HistVersionID).toInt());
    storeStartTime(row.value(CDBAPI::HRC_StartTime).toDouble());
    storeLastActiveTime(row.value(CDBAPI::HRC_LastActiveTime).toDouble());
    m_Size = row.value(CDBAPI::HRC_Size).toLongLong();
    m_ResourceID = row.value(CDBAPI::HRC_ResourceID).toByteArray();
    m_SpaceName = row.value(CDBAPI::HRC_SpaceName).toString();
    m_UserName = row.value(CDBAPI::HRC_UserName).toString();
    m_Subject = row.value(CDBAPI::HRC_Subject).toString();
    m_Details = row.value(CDBAPI::HRC_Details).toString();
}

void CHistoryRecord::setAllFields(quint32 id, quint32 spaceID, int origin, int event, int status, double startTime,
                                  double lastActiveTime, qint64 size, const QByteArray &resourceID,
                                  const QString &spaceName, const QString &userName, const QString &subject,
                                  const QString &details, quint32 histFileID, quint32 histVersionID)
{
    m_ID = id;
    ZQ_RECORD_WRITE;
    m_SpaceID = spaceID;
    m_Origin = origin;
    m_Event = event;
    m_Status = status;
    // Goes through the store method and not a plain assignment, so that a date cached from the old
    // value is dropped.
    storeStartTime(startTime);
    storeLastActiveTime(lastActiveTime);
    m_Size = size;
    m_ResourceID = resourceID;
    m_SpaceName = spaceName;
    m_UserName = userName;
    m_Subject = subject;
    m_Details = details;
    m_HistFileID = histFileID;
    m_HistVersionID = histVersionID;
}

quint32 CHistoryRecord::getHistoryID() const
{
    ZQ_RECORD_READ;
    return m_ID;
}

quint32 CHistoryRecord::getSpaceID() const
{
    ZQ_RECORD_READ;
    return m_SpaceID;
}

int CHistoryRecord::getOrigin() const
{
    ZQ_RECORD_READ;
    return m_Origin;
}

int CHistoryRecord::getEvent() const
{
    ZQ_RECORD_READ;
    return m_Event;
}

int CHistoryRecord::getStatus() const
{
    ZQ_RECORD_READ;
    return m_Status;
}

qint64 CHistoryRecord::getSize() const
{
    ZQ_RECORD_READ;
    return m_Size;
}

QByteArray CHistoryRecord::getResourceID() const
{
    ZQ_RECORD_READ;
    return m_ResourceID;
}

QString CHistoryRecord::getSpaceName() const
{
    ZQ_RECORD_READ;
    return m_SpaceName;
}

QString CHistoryRecord::getUserName() const
{
    ZQ_RECORD_READ;
    return m_UserName;
}

QString CHistoryRecord::getSubject() const
{
    ZQ_RECORD_READ;
    return m_Subject;
}

QString CHistoryRecord::getDetails() const
{
    ZQ_RECORD_READ;
    return m_Details;
}

quint32 CHistoryRecord::getHistFileID() const
{
    ZQ_RECORD_READ;
    return m_HistFileID;
}

quint32 CHistoryRecord::getHistVersionID() const
{
    ZQ_RECORD_READ;
    return m_HistVersionID;
}

double CHistoryRecord::getStartTimeMs() const
{
    ZQ_RECORD_READ;
    return m_StartTime;
}

double CHistoryRecord::getLastActiveTimeMs() const
{
    ZQ_RECORD_READ;
    return m_LastActiveTime;
}

// The date caches are built under the write lock, so two readers never
// build one at the same time.
QDateTime CHistoryRecord::getStartTime() const
{
    ZQ_RECORD_WRITE;
    if (m_StartDate.isNull())
        m_StartDate = CDBGlobal::doubleToDateTime(m_StartTime, false);
    return m_StartDate;
}

QDateTime CHistoryRecord::getLastActiveTime() const
{
    ZQ_RECORD_WRITE;
    if (m_LastActiveDate.isNull())
        m_LastActiveDate = CDBGlobal::doubleToDateTime(m_LastActiveTime, false);
    return m_LastActiveDate;
}

quint32 CHistoryRecord::getUpdateSequence() const
{
    ZQ_RECORD_READ;
    return m_UpdateSequence;
}

// updateMessageList() passes the history's update counter here, and trimRecordCache() spares
// records whose number is recent.
void CHistoryRecord::setUpdateSequence(quint32 sequence)
{
    ZQ_RECORD_WRITE;
    m_UpdateSequence = sequence;
}

int CHistoryRecord::getEffectiveStatus() const
{
    QByteArray resourceID;
    int status;
    {
        // Resource id and status are copied under one lock so that they belong together. The block
        // then ends the lock, and no record lock is held during the call to the owner.
        ZQ_RECORD_READ;
        resourceID = m_ResourceID;
        status = m_Status;
    }
    return effectiveStatus(resourceID, status);
}

int CHistoryRecord::getFinalStatus() const
{
    // Starts from the stored status, not from the effective one that getStatusText() uses.
    return History::finalStatus(getStatus());
}

QString CHistoryRecord::getStatusText() const
{
    // Status and event are read under separate locks, so an update in between can pair values of
    // two moments.
    return CHistory::statusText(getEffectiveStatus(), getEvent());
}

QString CHistoryRecord::getEventText() const
{
    return CHistory::eventText(getEvent(), getDetails());
}

QString CHistoryRecord::getDetailValue(const QString &name, const QString &defaultValue) const
{
    return CHistory::getDetail(getDetails(), name, defaultValue);
}

CHistoryMessageInfo CHistoryRecord::getInfo() const
{
    CHistoryMessageInfo info;
    int status;
    QByteArray resourceID;
    {
        // The summary's dates stay null here; CHistoryMessageInfo builds them from the
        // milliseconds if they are asked for. A read lock is enough for that reason, while
        // getStartTime() needs the write lock.
        ZQ_RECORD_READ;
        resourceID = m_ResourceID;
        info.m_Kind = m_Event;
        info.m_Origin = m_Origin;
        info.m_HistoryID = m_ID;
        info.m_SpaceID = m_SpaceID;
        info.m_Subject = m_Subject;
        info.m_Details = m_Details;
        info.m_SpaceName = m_SpaceName;
        info.m_UserName = m_UserName;
        info.m_StartTimeMs = m_StartTime;
        info.m_LastActiveTimeMs = m_LastActiveTime;
        status = m_Status;
    }
    info.m_Status = effectiveStatus(resourceID, status);
    return info;
}

void CHistoryRecord::copyFieldsFrom(const CHistoryRecord &other)
{
    // The local copy avoids holding both locks together. The two records may share one lock, or
    // two threads may copy in opposite directions, and either could block.
    CHistoryRecord copy(other.m_Owner);
    {
        QReadLocker otherLocker(&other.recordLock());
        copy = other;
    }
    ZQ_RECORD_WRITE;
    // Fields are taken over one by one so that this record keeps its own id, owner and update
    // sequence.
    m_SpaceID = copy.m_SpaceID;
    m_Origin = copy.m_Origin;
    m_Event = copy.m_Event;
    m_Status = copy.m_Status;
    storeStartTime(copy.m_StartTime);
    storeLastActiveTime(copy.m_LastActiveTime);
    m_Size = copy.m_Size;
    m_ResourceID = copy.m_ResourceID;
    m_SpaceName = copy.m_SpaceName;
    m_UserName = copy.m_UserName;
    m_Subject = copy.m_Subject;
    m_Details = copy.m_Details;
    m_HistFileID = copy.m_HistFileID;
    m_HistVersionID = copy.m_HistVersionID;
}

void CHistoryRecord::setStartTime(double ms)
{
    ZQ_RECORD_WRITE;
    storeStartTime(ms);
}

void CHistoryRecord::setLastActiveTime(double ms)
{
    ZQ_RECORD_WRITE;
    storeLastActiveTime(ms);
}

void CHistoryRecord::touchLastActiveTime(double ms)
{
    ZQ_RECORD_WRITE;
    raiseLastActiveTime(ms);
}

void CHistoryRecord::updateStatus(int status, double ms, quint32 histFileID, quint32 histVersionID,
                                  const QString &details, const QString &subject)
{
    ZQ_RECORD_WRITE;
    m_Status = status;
    // An earlier time is ignored, so a late report cannot move the last activity back.
    raiseLastActiveTime(ms);
    if (histFileID != 0)
        m_HistFileID = histFileID;
    if (histVersionID != 0)
        m_HistVersionID = histVersionID;
    // Null means "keep", while an empty string that is not null does replace the text. The ids
    // above use 0 in the same way.
    if (!details.isNull())
        m_Details = details;
    if (!subject.isNull())
        m_Subject = subject;
}

void CHistoryRecord::updateTransfer(int status, double ms, double startTime, qint64 size,
                                    const QByteArray &resourceID, quint32 histFileID, quint32 histVersionID)
{
    ZQ_RECORD_WRITE;
    m_Status = status;
    raiseLastActiveTime(ms);
    // Unlike updateStatus(), this takes the start time, size and ids as given, zeros included;
    // only the last activity is protected from going back.
    storeStartTime(startTime);
    m_Size = size;
    m_ResourceID = resourceID;
    m_HistFileID = histFileID;
    m_HistVersionID = histVersionID;
}

void CHistoryRecord::updateDetails(int status, double ms, const QString &details)
{
    ZQ_RECORD_WRITE;
    m_Status = status;
    raiseLastActiveTime(ms);
    // Replaces the details even with a null string, where updateStatus() would keep them.
    m_Details = details;
}

void CHistoryRecord::storeStartTime(double ms)
{
    // An equal value leaves the cached date in place, so repeated updates with the same time cost
    // no new conversion. The caller already holds the write lock.
    if (ms == m_StartTime)
        return;
    m_StartTime = ms;
    m_StartDate = QDateTime();
}

void CHistoryRecord::storeLastActiveTime(double ms)
{
    if (ms == m_LastActiveTime)
        return;
    m_LastActiveTime = ms;
    // A null date makes the next getLastActiveTime() build it again.
    m_LastActiveDate = QDateTime();
}

void CHistoryRecord::raiseLastActiveTime(double ms)
{
    // With 2000 stored, 1500 changes nothing, while 2500 is stored and drops the cached date.
    // Takes no lock itself, since its callers hold the write lock.
    if (ms > m_LastActiveTime)
        storeLastActiveTime(ms);
}
