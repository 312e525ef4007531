#pragma once

#include <QDateTime>
#include <QString>
#include <QtGlobal>

// The summary of one history message (or of one record) that the history
// view reads: the message status with its kind and origin, and the ids,
// texts and times of the first record.
class CHistoryMessageInfo
{
public:
    int getStatus() const { return m_Status; }
    int getKind() const { return m_Kind; }
    int getOrigin() const { return m_Origin; }
    quint32 getHistoryID() const { return m_HistoryID; }
    quint32 getSpaceID() const { return m_SpaceID; }
    QString getSubject() const { return m_Subject; }
    QString getDetails() const { return m_Details; }
    QString getSpaceName() const { return m_SpaceName; }
    QString getUserName() const { return m_UserName; }
    double getStartTimeMs() const { return m_StartTimeMs; }
    double getLastActiveTimeMs() const { return m_LastActiveTimeMs; }
    // Built from the milliseconds on first use (0 gives 1970-01-01 UTC).
    QDateTime getStartTime() const;
    QDateTime getLastActiveTime() const;

    // Whether the summary passes a filter of the history view (ids 0 to 15);
    // an empty text matches every field.
    bool matchesFilter(int filter, const QString &text) const;

    int m_Status = 0;
    int m_Kind = 0;
    int m_Origin = 0;
    quint32 m_HistoryID = 0;
    quint32 m_SpaceID = 0;
    QString m_Subject;
    QString m_Details;
    QString m_SpaceName;
    QString m_UserName;
    double m_StartTimeMs = 0.0;
    double m_LastActiveTimeMs = 0.0;
    mutable QDateTime m_StartTime = QDateTime(QDate(), QTime(), Qt::UTC);
    mutable QDateTime m_LastActiveTime = QDateTime(QDate(), QTime(), Qt::UTC);
};
