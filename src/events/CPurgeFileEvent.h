/*
 * Typed view of a file purge event, which names the file by its global ID instead of by path and
 * name.
 */
#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

#include "events/ClassWrapper.h"

class CEvent;

// View of an event of type 10001.
class CPurgeFileEvent : public ClassWrapper<CEvent>
{
public:
    explicit CPurgeFileEvent(CEvent *event) : ClassWrapper<CEvent>(event) {}

    bool accepts(const CEvent *event) const override;

    void setFileGlobalID(const QByteArray &value);
    QByteArray getFileGlobalID() const;
};
