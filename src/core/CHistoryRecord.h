#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QReadWriteLock>
#include <QSharedPointer>
#include <QString>

class CDBQuery;
class CHistory;
class CHistoryRecord;
class CHistoryMessageInfo;

typedef QSharedPointer<CHistoryRecord> CHistoryRecordPtr;

// The in-memory form of one tbl_history row, shared by every holder. It has
// no lock of its own: each access takes the owner's read/write lock chosen by
// the record's id, so the id is set only while the record is still private
// to its creator (readFromQuery, setAllFields).
class CHistoryRecord
{
public:
    // A record without an owner (null) stands alone: it has no transfer
    // tables (its effective status is the stored one) and locks of its own;
    // it never brings the history service to life.
    static CHistoryRecordPtr create(CHistory *owner = nullptr);

    void readFromQuery(const CDBQuery &query);
    // A row of CDBAPI::getHistoryRecordRow (the columns of readFromQuery by
    // position, no id).
    void readFromRow(quint32 id, const CDBQuery &row);
    // In the column order of the table.
    void setAllFields(quint32 id, quint32 spaceID, int origin, int event, int status, double startTime,
                      double lastActiveTime, qint64 size, const QByteArray &resourceID, const QString &spaceName,
                      const QString &userName, const QString &subject, const QString &details, quint32 histFileID,
                      quint32 histVersionID);

    quint32 getHistoryID() const;
    quint32 getSpaceID() const;
    int getOrigin() const;
    int getEvent() const;
    int getStatus() const;
    qint64 getSize() const;
    QByteArray getResourceID() const;
    QString getSpaceName() const;
    QString getUserName() const;
    QString getSubject() const;
    QString getDetails() const;
    quint32 getHistFileID() const;
    quint32 getHistVersionID() const;
    double getStartTimeMs() const;
    double getLastActiveTimeMs() const;
    QDateTime getStartTime() const;
    QDateTime getLastActiveTime() const;
    quint32 getUpdateSequence() const;
    void setUpdateSequence(quint32 sequence);

    // The status shown while the resource is in a transfer table.
    int getEffectiveStatus() const;
    int getFinalStatus() const;

    // Texts of the history view.
    QString getStatusText() const;
    QString getEventText() const;
    QString getDetailValue(const QString &name, const QString &defaultValue) const;
    // The summary of a message holding only this record.
    CHistoryMessageInfo getInfo() const;

    void setStartTime(double ms);
    void setLastActiveTime(double ms);
    // Moves LastActiveTime forward only.
    void touchLastActiveTime(double ms);
    // Ids of 0 and null texts keep the stored values.
    void updateStatus(int status, double ms, quint32 histFileID, quint32 histVersionID, const QString &details,
                      const QString &subject);
    void updateTransfer(int status, double ms, double startTime, qint64 size, const QByteArray &resourceID,
                        quint32 histFileID, quint32 histVersionID);
    void updateDetails(int status, double ms, const QString &details);

    // Every stored field of a record of the same id (not the update sequence).
    void copyFieldsFrom(const CHistoryRecord &other);

    CHistory *getOwner() const { return m_Owner; }

private:
    explicit CHistoryRecord(CHistory *owner);

    QReadWriteLock &recordLock() const;
    int effectiveStatus(const QByteArray &resourceID, int status) const;

    void storeStartTime(double ms);
    void storeLastActiveTime(double ms);
    void raiseLastActiveTime(double ms);

    CHistory *m_Owner;
    quint32 m_ID = 0;
    quint32 m_SpaceID = 0;
    int m_Origin = 0;
    int m_Event = 0;
    int m_Status = 0;
    qint64 m_Size = 0;
    QByteArray m_ResourceID;
    QString m_SpaceName;
    QString m_UserName;
    QString m_Subject;
    QString m_Details;
    quint32 m_HistFileID = 0;
    quint32 m_HistVersionID = 0;
    quint32 m_UpdateSequence = 0;
    double m_StartTime = 0.0;
    double m_LastActiveTime = 0.0;
    mutable QDateTime m_StartDate;
    mutable QDateTime m_LastActiveDate;
};
