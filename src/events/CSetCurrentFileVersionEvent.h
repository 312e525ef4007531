/*
 * Declares a typed view that keeps no attribute data itself: its accessors work on the event
 * handed to the constructor.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 10.
class CSetCurrentFileVersionEvent : public ClassWrapper<CEvent>
{
public:
    // Only stores the pointer; accepts() is not consulted, so an event of another type is not
    // refused here.
    explicit CSetCurrentFileVersionEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setVersionNo(uint value);
    uint getVersionNo() const;
    void setConflictedVersionNos(const QList<uint> &numbers);
    QList<uint> getConflictedVersionNos() const;
    QByteArray getVersionGlobalID() const;
    QList<QByteArray> getConflictedVersionGlobalIDs() const;
    QDateTime getTimeStamp() const;
    QString getLocalPath() const;
    QString getLocalName() const;
};
