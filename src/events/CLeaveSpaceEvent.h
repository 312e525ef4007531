/*
 * Read-only view of a leave event; accepts() limits it to type 2, and both getters depend on
 * bound().
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 2.
class CLeaveSpaceEvent : public ClassWrapper<CEvent>
{
public:
    explicit CLeaveSpaceEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    QByteArray getUserGlobalID() const;
    QDateTime getTimeStamp() const;
};
