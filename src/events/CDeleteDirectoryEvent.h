/*
 * Declares a read-only view of a directory deletion, offering its path and name.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

// A declaration avoids a circular include with CEvent.h.
class CEvent;

// View of an event of type 15.
class CDeleteDirectoryEvent : public ClassWrapper<CEvent>
{
public:
    explicit CDeleteDirectoryEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    QString getFilePath() const;
    QString getFileName() const;
};
