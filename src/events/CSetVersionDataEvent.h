/*
 * Declares a view that narrows accepts() to one event type and offers no attribute accessors.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 12.
class CSetVersionDataEvent : public ClassWrapper<CEvent>
{
public:
    explicit CSetVersionDataEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;
};
