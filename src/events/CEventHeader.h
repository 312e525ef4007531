#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "kernel/CKernel.h"

class CEvent;

// The view of what every event has: creator, time stamp, origin and the
// local bookkeeping numbers. Embedded in every CEvent as `header`.
class CEventHeader : public CKernel
{
public:
    explicit CEventHeader(CEvent *event) : m_Event(event) {}
    virtual ~CEventHeader() = default;
    CEventHeader(const CEventHeader &) = delete;
    CEventHeader &operator=(const CEventHeader &) = delete;

    // Creator: the local device of the Space and the member owning it; time
    // stamp: now (UTC).
    void setCreator(quint32 spaceID);
    // Names another device of the local member as the creator: a join made
    // for a new device of this installation.
    void setCreatorGlobalID(const QByteArray &deviceGlobalID);
    // An invalid date-time, and the epoch itself, leave the record without a
    // time stamp (0), which is never written.
    void setTimeStamp(const QDateTime &dateTime);
    QDateTime getTimeStamp() const;

    // Whether a time stamp in milliseconds since 1970 (UTC) may stand in a
    // record: a finite number other than 0 ("not set") that gives a valid
    // date-time. Records with any other time stamp are neither written nor
    // read.
    static bool isValidTimeStamp(double msecs);

    QByteArray getUserGlobalID() const;
    QString getUserName() const;
    QByteArray getEventGroupGlobalID() const;
    QByteArray getLogPosition() const;

    void setHistoryID(uint historyID);
    void setFileID(uint fileID);
    void setVersionID(uint versionID);

    bool isGuiEvent() const;
    bool isFromGuiOrApi() const;
    bool isFromLog() const;
    // Read back from the Space log after this device wrote it. The creator ID
    // is written by whoever sends the event, so this is no proof of origin:
    // callers must not let it reach beyond records of the same Space and
    // resource.
    bool isOwnLogEvent(quint32 spaceID) const;

private:
    uint origin() const;

    CEvent *m_Event;
};
